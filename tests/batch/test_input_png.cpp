// PNG: headers claiming huge pictures (with correct checksums, so libpng
// would go on to allocate them), and the toolkit's own PNG.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace quillon::test {

const std::vector<Hostile>& PngHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"png_100000", [] { return PngClaiming(100000, 100000); }},
        {"png_20000", [] { return PngClaiming(20000, 20000); }},
        // Within the budget, with the image data of a small picture.
        {"png_13000", [] { return PngClaiming(13000, 13000); }},
    };
    return files;
}

const std::vector<Valid>& PngValidFiles()
{
    static const std::vector<Valid> files = {
        {"png", [] { return Encode(Small(), wxBITMAP_TYPE_PNG); }, 12, 9},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(PngHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(PngValidFiles()), CaseName<Valid>);

} // namespace quillon::test
