// PNM: headers claiming huge, overflowing or negative sizes, maximum values
// the toolkit's reader divides by, comment runs its probe recurses through,
// plain-text files far shorter than their claim, and PNM of every kind and
// depth, with their pixels scaled to eight bits.
#include "batch/InputFiles.h"

#include <wx/mstream.h>

#include "batch/input/InputCheck.h"

using namespace quillon;
using namespace quillon::test;

namespace {

Bytes PnmClaiming(const char* size)
{
    return std::string("P6\n") + size + "\n255\n" + Bytes(30, 'x');
}

Bytes Repeated(const Bytes& text, int times)
{
    Bytes out;
    out.reserve(text.size() * size_t(times));
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Sixteen-bit samples, big-endian.
Bytes Samples16(const std::vector<unsigned>& values)
{
    Bytes out;
    for (unsigned v : values)
        out += Be16(v);
    return out;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& PnmHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"pnm_100000", [] { return PnmClaiming("100000 100000"); }},
        {"pnm_20000", [] { return PnmClaiming("20000 20000"); }},
        {"pnm_overflowing", [] { return PnmClaiming("4294967297 2"); }},
        {"pnm_negative", [] { return PnmClaiming("-5 20"); }},
        {"pnm_no_max_value", [] { return Bytes("P6\n2 1\n"); }},
        // Maximum values the toolkit's reader keeps in 16 bits and divides by:
        // a multiple of 65536 is 0 to it.
        {"pnm_max_65536_p6", [] { return Bytes("P6\n2 1\n65536\n") + Bytes(12, '\0'); }},
        {"pnm_max_131072_p5", [] { return Bytes("P5\n2 1\n131072\n") + Bytes(4, '\0'); }},
        {"pnm_max_65536_p2", [] { return Bytes("P2\n2 1\n65536\n1 2\n"); }},
        {"pnm_max_65536_p3", [] { return Bytes("P3\n1 1\n65536\n1 2 3\n"); }},
        {"pnm_max_zero", [] { return Bytes("P5\n2 1\n0\n") + Bytes(2, '\0'); }},
        // Samples above the maximum value.
        {"pnm_sample_past_max", [] { return Bytes("P5\n2 1\n100\n\x05\xc8", 13); }},
        {"pnm_plain_sample_past_max", [] { return Bytes("P2\n2 1\n100\n5 101\n"); }},
        {"pnm_16bit_sample_past_max", [] { return Bytes("P5\n1 1\n1000\n") + Samples16({1001}); }},
        // Sixteen-bit samples cut to half.
        {"pnm_16bit_short", [] { return Bytes("P6\n2 1\n65535\n") + Bytes(6, '\0'); }},
        // Comment lines without a picture: the toolkit's probe recurses once
        // for each, whatever the file's name.
        {"pnm_comment_lines_only", [] { return Repeated("#\n", 60000); }},
        // Plain-text files whose samples could never fill what they claim:
        // refused before a picture of that size is made.
        {"pnm_plain_grey_truncated", [] { return Bytes("P2\n13000 13000\n255\n1 2 3\n"); }},
        {"pnm_plain_rgb_truncated", [] { return Bytes("P3\n13000 13000\n255\n1 2 3\n"); }},
        {"pnm_plain_rgb_garbage", [] { return Bytes("P3\n2 1\n255\n1 2 x 4 5 6\n"); }},
        // Bitmaps, which the toolkit does not read, claiming a huge picture.
        {"pnm_plain_bitmap", [] { return Bytes("P1\n13000 13000\n0 1 0\n"); }},
        {"pnm_raw_bitmap", [] { return Bytes("P4\n13000 13000\n") + Bytes(100, '\0'); }},
    };
    return files;
}

const std::vector<Valid>& PnmValidFiles()
{
    static const std::vector<Valid> files = {
        {"pnm", [] { return Encode(Small(), wxBITMAP_TYPE_PNM); }, 12, 9},
        {"pnm_comments",
         [] { return Bytes("P6\n# made by hand\n2 1\n255\n\x01\x02\x03\x04\x05\x06", 32); }, 2, 1},
        // Comment lines before the magic number, as the toolkit's probe takes
        // them, and within the header.
        {"pnm_many_comments",
         [] {
             return Repeated("#\n", 60000) + "P5\n" + Repeated("# c\n", 60000) + "2 1\n255\n" +
                    Bytes("\x01\x02", 2);
         },
         2, 1},
        // Headers the toolkit's text reader parses differently, to a width of
        // 0 (it then asserts on the picture it fails to create): to
        // netpbm, and so here, a lone CR is white space and a comment runs
        // to the end of its line whatever it holds.
        {"pnm_lone_cr", [] { return Bytes("P6\r# c\n2 1\n255\n") + Bytes(6, 'x'); }, 2, 1},
        {"pnm_nul_in_comment", [] { return Bytes("P6\n# c\0d\n2 1\n255\n", 17) + Bytes(6, 'x'); },
         2, 1},
        {"pnm_16bit",
         [] {
             return Bytes("P6\n1 1\n65535\n") + Samples16({1, 2, 3});
         },
         1, 1},
        {"pnm_plain_grey", [] { return Bytes("P2\n3 2\n9\n0 1 2\n3 4 9\n"); }, 3, 2},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(PnmHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(PnmValidFiles()), CaseName<Valid>);

} // namespace quillon::test

namespace {

// Every kind the reader takes, at eight and sixteen bits: samples are
// scaled to 0..255, rounded down up to a maximum of 255 (as the toolkit's
// reader does, so eight-bit files give the toolkit's bytes) and to
// nearest above it. Grey samples fill all three channels.
TEST(PnmInput, SamplesAreScaledToEightBits)
{
    struct Case {
        const char* name;
        Bytes file;
        std::vector<unsigned> rgb;
    };
    const Case cases[] = {
        {"raw rgb, 255",
         Bytes("P6\n2 1\n255\n\x00\x10\x20\xff\x80\x01", 17),
         {0, 16, 32, 255, 128, 1}},
        {"raw rgb, 65535",
         Bytes("P6\n2 1\n65535\n") + Samples16({0, 257, 32896, 65535, 128, 129}),
         {0, 1, 128, 255, 0, 1}},
        {"raw grey, 1000",
         Bytes("P5\n3 1\n1000\n") + Samples16({0, 2, 1000}),
         {0, 0, 0, 1, 1, 1, 255, 255, 255}},
        {"raw grey, 100",
         Bytes("P5\n3 1\n100\n\x00\x01\x64", 14),
         {0, 0, 0, 2, 2, 2, 255, 255, 255}},
        {"plain grey, 300", Bytes("P2\n2 1\n300\n1 299\n"), {1, 1, 1, 254, 254, 254}},
        {"plain rgb, 15", Bytes("P3\n1 1\n15\n1 7 15\n"), {17, 119, 255}},
        {"plain rgb, 65535", Bytes("P3\n1 1\n65535\n128 129 65535\n"), {0, 1, 255}},
        // The header on one line, as netpbm writes plain files, and a
        // comment straight after a number.
        {"header on one line", Bytes("P5 2 1 255\n\x07\x08", 13), {7, 7, 7, 8, 8, 8}},
        {"comment after a number", Bytes("P5\n2# two\n1\n255\n\x07\x08", 18), {7, 7, 7, 8, 8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxMemoryInputStream stream(c.file.data(), c.file.size());
        wxImage image;
        ASSERT_TRUE(LoadInputImage(stream, image));
        const size_t bytes = size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3;
        ASSERT_EQ(bytes, c.rgb.size());
        const std::vector<unsigned> got(image.GetData(), image.GetData() + bytes);
        EXPECT_EQ(got, c.rgb);
    }
}

} // namespace
