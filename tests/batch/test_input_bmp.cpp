// BMP, and the DIBs inside ICO and CUR: pictures claiming huge sizes,
// run-length data that would take the loader outside its picture, palette
// indices past a short palette, and the same shapes done right.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

// An 8-bit run-length BMP with a black and white palette. `headerTail`
// lengthens the header past its 40 bytes of fields; `offset`, when given, is
// where the file header says the pixels start instead of where they do.
Bytes BmpRle8(int w, int h, const Bytes& data, const Bytes& headerTail = {},
              std::uint32_t offset = 0)
{
    const Bytes info = Le32(std::uint32_t(40 + headerTail.size())) + Le32(std::uint32_t(w)) +
                       Le32(std::uint32_t(h)) + Le16(1) + Le16(8) + Le32(1) +
                       Le32(std::uint32_t(data.size())) + Le32(2835) + Le32(2835) + Le32(2) +
                       Le32(0) + headerTail;
    const Bytes palette("\0\0\0\0\xff\xff\xff\0", 8);
    const auto start = std::uint32_t(14 + info.size() + palette.size());
    return "BM" + Le32(std::uint32_t(start + data.size())) + Le32(0) +
           Le32(offset != 0 ? offset : start) + info + palette + data;
}

// An uncompressed palette BMP.
Bytes BmpIndexed(int w, int h, int bpp, int colours, const std::vector<int>& indices)
{
    const Bytes dib = Dib(w, h, bpp, colours, indices, false);
    const std::uint32_t offset = 14 + 40 + 4 * std::uint32_t(colours);
    return "BM" + Le32(std::uint32_t(14 + dib.size())) + Le32(0) + Le32(offset) + dib;
}

Bytes BmpClaiming(std::int32_t w, std::int32_t h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_BMP);
    PutLe32(b, 18, std::uint32_t(w));
    PutLe32(b, 22, std::uint32_t(h));
    return b;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& BmpHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"bmp_32767", [] { return BmpClaiming(32767, 32767); }},
        {"bmp_topdown_20000", [] { return BmpClaiming(20000, -20000); }},
        {"bmp_negative_width", [] { return BmpClaiming(-20, 20); }},
        {"bmp_zero_height", [] { return BmpClaiming(20, 0); }},
        // Runs the loader would write past its buffer: a literal run longer
        // than the row (on the last line of the buffer), a move above the
        // first row.
        {"bmp_rle_overrun", [] { return BmpRle8(4, 2, Bytes("\0\xc8", 2) + Bytes(200, '\1')); }},
        {"bmp_rle_long_run", [] { return BmpRle8(4, 2, Bytes("\4\1\0\0\xff\1\0\1", 8)); }},
        // Run-length data in a top-down picture, which the format does not
        // allow: the loader's decoding of it damages the heap.
        {"bmp_rle_top_down", [] { return BmpRle8(4, -2, Bytes("\4\1\0\0\4\1\0\1", 8)); }},
        {"bmp_rle_move_up", [] { return BmpRle8(4, 2, Bytes("\0\2\0\5\4\1\0\1", 8)); }},
        // A 73-byte header whose pixel offset points inside it, at an end
        // of picture: the loader reads the palette after the whole header
        // and the runs after the palette, and there a literal run overruns.
        {"bmp_rle_long_header",
         [] {
             Bytes tail(33, '\0');
             tail[9] = '\1'; // file offset 62 holds 0, 1
             return BmpRle8(4, 2, Bytes("\0\xc8", 2) + Bytes(200, '\1'), tail, 62);
         }},
        // Palette indices past a short palette: the loader looks them up
        // unchecked and reads past the palette's end.
        {"bmp_index_past_palette",
         [] {
             return BmpIndexed(4, 2, 8, 2, {0, 1, 1, 0, 1, 200, 0, 1});
         }},
        {"bmp4_index_past_palette",
         [] {
             return BmpIndexed(3, 2, 4, 3, {0, 1, 2, 2, 1, 15});
         }},
        {"bmp1_index_past_palette",
         [] {
             return BmpIndexed(3, 1, 1, 1, {0, 0, 1});
         }},
        {"bmp_rle_run_past_palette", [] { return BmpRle8(4, 2, Bytes("\4\1\0\0\4\xc8\0\1", 8)); }},
        {"bmp_rle_literal_past_palette",
         [] { return BmpRle8(4, 2, Bytes("\4\1\0\0\0\4\0\1\x07\1\0\1", 12)); }},
        {"ico_index_past_palette",
         [] {
             return IcoIndexed(4, 2, 8, 4, {0, 1, 2, 3, 3, 2, 1, 255});
         }},
        {"bmp_os2_core",
         [] {
             // A 12-byte core header: the loader reads its 16-bit fields as 32-bit.
             Bytes b = Encode(Small(), wxBITMAP_TYPE_BMP);
             PutLe32(b, 14, 12);
             PutLe16(b, 18, 20000);
             PutLe16(b, 20, 20000);
             return b;
         }},
        {"ico_20000", [] { return IcoClaiming(wxBITMAP_TYPE_ICO, 20000, 20000); }},
        {"ico_png_100000", [] { return IcoWithPng(PngClaiming(100000, 100000)); }},
        {"cur_20000", [] { return IcoClaiming(wxBITMAP_TYPE_CUR, 20000, 20000); }},
        // Within the budget, but with the pixels of a small picture only: the
        // loader clears the whole picture before it finds them missing.
        {"bmp_13000", [] { return BmpClaiming(13000, 13000); }},
        {"bmp_topdown_13000", [] { return BmpClaiming(13000, -13000); }},
        {"ico_13000", [] { return IcoClaiming(wxBITMAP_TYPE_ICO, 13000, 13000); }},
    };
    return files;
}

const std::vector<Valid>& BmpValidFiles()
{
    static const std::vector<Valid> files = {
        {"bmp", [] { return Encode(Small(), wxBITMAP_TYPE_BMP); }, 12, 9},
        {"bmp_topdown",
         [] {
             // Same rows, stored top-down: a negative height is legal.
             Bytes b = Encode(Small(), wxBITMAP_TYPE_BMP);
             PutLe32(b, 22, std::uint32_t(-9));
             return b;
         },
         12, 9},
        {"bmp_rle8",
         [] {
             // A run, an end of line, a literal run, the end.
             return BmpRle8(4, 2, Bytes("\4\1\0\0\0\4\0\1\0\1\0\1", 12));
         },
         4, 2},
        {"bmp_rle8_v4_header",
         [] {
             // A 108-byte header, its palette and runs after it.
             return BmpRle8(4, 2, Bytes("\4\1\0\0\0\4\0\1\0\1\0\1", 12), Bytes(68, '\0'));
         },
         4, 2},
        {"bmp_short_palette",
         [] {
             // Fewer colours than eight bits can index, every index among them.
             return BmpIndexed(4, 2, 8, 3, {0, 1, 2, 0, 2, 1, 0, 1});
         },
         4, 2},
        {"bmp4_short_palette",
         [] {
             return BmpIndexed(3, 2, 4, 3, {0, 1, 2, 2, 1, 0});
         },
         3, 2},
        {"ico_short_palette",
         [] {
             return IcoIndexed(4, 2, 8, 4, {0, 1, 2, 3, 3, 2, 1, 0});
         },
         4, 2},
        {"ico", [] { return Encode(Small(16, 16), wxBITMAP_TYPE_ICO); }, 16, 16},
        {"ico_png", [] { return IcoWithPng(Encode(Small(16, 16), wxBITMAP_TYPE_PNG)); }, 16, 16},
        {"cur", [] { return Encode(Small(16, 16), wxBITMAP_TYPE_CUR); }, 16, 16},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(BmpHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(BmpValidFiles()), CaseName<Valid>);

} // namespace quillon::test
