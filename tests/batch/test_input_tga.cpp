// TGA: headers claiming huge pictures, colour-mapped pictures the loader
// cannot read safely (sixteen-bit indices, indices past the colour map,
// colour maps of another entry size), colour maps on pictures with alpha, run-length data that does
// not fill its picture, and TGA of each kind done right.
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

// A top-down TGA of `type` (1 colour-mapped, 2 RGB, 9 and 10 their
// run-length forms) with a grey colour map of `colours` entries of
// `entryBits` bits each, followed by `data`.
Bytes Tga(unsigned type, unsigned bpp, unsigned colours, unsigned w, unsigned h, const Bytes& data,
          unsigned entryBits = 24)
{
    Bytes b(18, '\0');
    b[1] = char(colours > 0 ? 1 : 0);
    b[2] = char(type);
    PutLe16(b, 5, colours);
    b[7] = char(entryBits);
    PutLe16(b, 12, w);
    PutLe16(b, 14, h);
    b[16] = char(bpp);
    b[17] = 0x20;
    for (unsigned i = 0; i < colours; ++i)
        b += Bytes(entryBits / 8, char(i * 255 / colours));
    return b + data;
}

// Run-length packets repeating `pixel`, 128 pixels at most each.
Bytes TgaRuns(unsigned pixels, const Bytes& pixel)
{
    Bytes out;
    for (unsigned left = pixels; left > 0;) {
        const unsigned n = std::min(left, 128u);
        out += char(0x80 | (n - 1));
        out += pixel;
        left -= n;
    }
    return out;
}

Bytes Indices(unsigned n, unsigned colours)
{
    Bytes out;
    for (unsigned i = 0; i < n; ++i)
        out += char(i % colours);
    return out;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& TgaHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"tga_65535", [] { return TgaClaiming(65535, 65535); }},
        {"tga_20000", [] { return TgaClaiming(20000, 20000); }},
        // Sixteen-bit colour-mapped pixels: the loader writes an alpha plane
        // it never made.
        {"tga_indexed_16bit", [] { return Tga(1, 16, 2, 4, 4, Bytes(32, '\0')); }},
        {"tga_indexed_16bit_rle", [] { return Tga(9, 16, 2, 4, 4, TgaRuns(16, Le16(1))); }},
        // Indices past a short colour map.
        {"tga_index_past_map", [] { return Tga(1, 8, 2, 4, 4, Bytes(16, char(200))); }},
        {"tga_index_past_map_rle", [] { return Tga(9, 8, 2, 4, 4, TgaRuns(16, "\x02")); }},
        // A colour map of 16-bit entries, which the loader reads as 24-bit
        // ones, and so reads its pixels from the wrong place.
        {"tga_map_16bit_entries", [] { return Tga(1, 8, 2, 4, 4, Indices(16, 2), 16); }},
        // A colour map whose first entry is not index 0: the loader stores
        // its entries that far past the start of its table.
        {"tga_map_start_past_0",
         [] {
             Bytes b = Tga(1, 8, 2, 4, 4, Indices(16, 2));
             PutLe16(b, 3, 300);
             return b;
         }},
        // A colour map on a picture that is not colour-mapped: the loader
        // makes no alpha plane for it, and then writes the alpha its 16-bit
        // grey or 16- or 32-bit colour pixels carry.
        {"tga_grey16_with_map", [] { return Tga(3, 16, 2, 4, 4, Bytes(32, '\0')); }},
        {"tga_rgb32_with_map", [] { return Tga(2, 32, 2, 4, 4, Bytes(64, '\0')); }},
        {"tga_rgb16_with_map_rle", [] { return Tga(10, 16, 2, 4, 4, TgaRuns(16, Le16(1))); }},
        {"tga_rgb_map_start_past_0",
         [] {
             Bytes b = Tga(2, 24, 2, 4, 4, Bytes(48, 'x'));
             PutLe16(b, 3, 300);
             return b;
         }},
        // Run-length data far short of its picture, and data running past
        // it.
        {"tga_rle_truncated", [] { return Tga(10, 24, 0, 13000, 13000, TgaRuns(1000, "abc")); }},
        {"tga_rle_overrun", [] { return Tga(10, 24, 0, 4, 4, TgaRuns(40, "abc")); }},
    };
    return files;
}

const std::vector<Valid>& TgaValidFiles()
{
    static const std::vector<Valid> files = {
        {"tga", [] { return Encode(Small(), wxBITMAP_TYPE_TGA); }, 12, 9},
        {"tga_indexed", [] { return Tga(1, 8, 2, 4, 4, Indices(16, 2)); }, 4, 4},
        {"tga_indexed_rle", [] { return Tga(9, 8, 3, 130, 2, TgaRuns(260, "\x02")); }, 130, 2},
        {"tga_rle", [] { return Tga(10, 24, 0, 200, 3, TgaRuns(600, "abc")); }, 200, 3},
        // A colour map the picture does not use, on pixels without alpha.
        {"tga_rgb24_with_map", [] { return Tga(2, 24, 2, 4, 4, Bytes(48, 'x')); }, 4, 4},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(TgaHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(TgaValidFiles()), CaseName<Valid>);

} // namespace quillon::test

namespace {

// The loader's alpha plane is allocated without a check: under a memory cap
// that leaves room for the picture and the raw data but not for it, the
// load must fail before it starts.
TEST(TgaInput, UnderAMemoryCapFailsAndTheNextFileLoads)
{
    ExpectRefusedUnderCapAndNextLoads(Tga(10, 32, 0, 6000, 6000, TgaRuns(36000000, "abcd")),
                                      std::uint64_t(270) << 20);
}

} // namespace
