// TIFF: directories claiming huge or empty pictures, and the toolkit's own
// TIFF.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

Bytes TiffClaiming(std::uint32_t w, std::uint32_t h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_TIFF);
    EXPECT_EQ(b.substr(0, 2), "II");
    const size_t ifd = GetLe32(b, 4);
    const unsigned count = std::uint8_t(b[ifd]) | std::uint8_t(b[ifd + 1]) << 8;
    for (unsigned i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const unsigned tag = std::uint8_t(b[e]) | std::uint8_t(b[e + 1]) << 8;
        if (tag == 256 || tag == 257) {
            PutLe16(b, e + 2, 4); // LONG
            PutLe32(b, e + 8, tag == 256 ? w : h);
        }
    }
    return b;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& TiffHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"tiff_100000", [] { return TiffClaiming(100000, 100000); }},
        {"tiff_20000", [] { return TiffClaiming(20000, 20000); }},
        {"tiff_zero", [] { return TiffClaiming(0, 12); }},
    };
    return files;
}

const std::vector<Valid>& TiffValidFiles()
{
    static const std::vector<Valid> files = {
        {"tiff", [] { return Encode(Small(), wxBITMAP_TYPE_TIFF); }, 12, 9},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(TiffHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(TiffValidFiles()), CaseName<Valid>);

} // namespace quillon::test
