// TGA: headers claiming huge pictures, and the toolkit's own TGA.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

Bytes TgaClaiming(unsigned w, unsigned h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_TGA);
    PutLe16(b, 12, w);
    PutLe16(b, 14, h);
    return b;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& TgaHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"tga_65535", [] { return TgaClaiming(65535, 65535); }},
        {"tga_20000", [] { return TgaClaiming(20000, 20000); }},
    };
    return files;
}

const std::vector<Valid>& TgaValidFiles()
{
    static const std::vector<Valid> files = {
        {"tga", [] { return Encode(Small(), wxBITMAP_TYPE_TGA); }, 12, 9},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(TgaHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(TgaValidFiles()), CaseName<Valid>);

} // namespace quillon::test
