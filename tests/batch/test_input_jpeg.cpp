// JPEG: frame headers claiming huge pictures, and the toolkit's own JPEG.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

size_t JpegFrameHeader(const Bytes& b)
{
    for (size_t at = 2; at + 4 <= b.size();) {
        const auto marker = std::uint8_t(b[at + 1]);
        if (marker == 0xC0 || marker == 0xC2)
            return at;
        at += 2 + (std::uint8_t(b[at + 2]) << 8 | std::uint8_t(b[at + 3]));
    }
    ADD_FAILURE() << "no frame header";
    return 0;
}

Bytes JpegClaiming(unsigned w, unsigned h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_JPEG);
    const size_t sof = JpegFrameHeader(b);
    PutBe16(b, sof + 5, h);
    PutBe16(b, sof + 7, w);
    return b;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& JpegHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"jpeg_65000", [] { return JpegClaiming(65000, 65000); }},
        {"jpeg_20000", [] { return JpegClaiming(20000, 20000); }},
    };
    return files;
}

const std::vector<Valid>& JpegValidFiles()
{
    static const std::vector<Valid> files = {
        {"jpeg", [] { return Encode(Small(), wxBITMAP_TYPE_JPEG); }, 12, 9},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(JpegHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(JpegValidFiles()), CaseName<Valid>);

} // namespace quillon::test
