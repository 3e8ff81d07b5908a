// PCX: corners claiming huge or inverted pictures, and the toolkit's own PCX.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

Bytes PcxClaiming(unsigned w, unsigned h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_PCX);
    PutLe16(b, 4, 0);
    PutLe16(b, 6, 0);
    PutLe16(b, 8, w - 1);
    PutLe16(b, 10, h - 1);
    PutLe16(b, 66, w);
    return b;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& PcxHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"pcx_65535", [] { return PcxClaiming(65535, 65535); }},
        {"pcx_20000", [] { return PcxClaiming(20000, 20000); }},
        {"pcx_inverted_corners",
         [] {
             Bytes b = Encode(Small(), wxBITMAP_TYPE_PCX);
             PutLe16(b, 4, 100); // xmin beyond xmax
             return b;
         }},
    };
    return files;
}

const std::vector<Valid>& PcxValidFiles()
{
    static const std::vector<Valid> files = {
        {"pcx", [] { return Encode(Small(), wxBITMAP_TYPE_PCX); }, 12, 9},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(PcxHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(PcxValidFiles()), CaseName<Valid>);

} // namespace quillon::test
