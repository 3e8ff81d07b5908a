// Hostile inputs: files whose headers claim huge pictures, truncated and
// corrupt files of every readable format, and files that are not files. All
// are refused with the usual lines, before the loader allocates what they
// claim, and nothing crashes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <wx/image.h>
#include <wx/mstream.h>

#include "batch/InputCheck.h"
#include "batch/LoadBudget.h"
#include "batch/ProcessFile.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace quillon;

static_assert(kMaxInputPixels == kMaxOutputPixels / 4);

namespace {

using Bytes = std::string;

void PutLe16(Bytes& b, size_t at, unsigned v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8 & 0xFF);
}
void PutLe32(Bytes& b, size_t at, std::uint32_t v)
{
    PutLe16(b, at, v & 0xFFFF);
    PutLe16(b, at + 2, v >> 16);
}
void PutBe16(Bytes& b, size_t at, unsigned v)
{
    b[at] = char(v >> 8 & 0xFF);
    b[at + 1] = char(v & 0xFF);
}
void PutBe32(Bytes& b, size_t at, std::uint32_t v)
{
    PutBe16(b, at, v >> 16);
    PutBe16(b, at + 2, v & 0xFFFF);
}
std::uint32_t GetLe32(const Bytes& b, size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(b[at + size_t(i)]);
    return v;
}
Bytes Le16(unsigned v)
{
    Bytes b(2, '\0');
    PutLe16(b, 0, v);
    return b;
}
Bytes Le32(std::uint32_t v)
{
    Bytes b(4, '\0');
    PutLe32(b, 0, v);
    return b;
}
Bytes Be16(unsigned v)
{
    Bytes b(2, '\0');
    PutBe16(b, 0, v);
    return b;
}

// A small picture with some structure, so that every writer has work.
wxImage Small(int w = 12, int h = 9)
{
    return test::MakeImage(
        w, h, [](int x, int y, int c) { return std::uint8_t(x * 20 + y * 7 + c * 60); });
}

// The toolkit's own writer for `type`, into memory.
Bytes Encode(const wxImage& image, wxBitmapType type)
{
    wxMemoryOutputStream out;
    wxImageHandler* handler = wxImage::FindHandler(type);
    EXPECT_NE(handler, nullptr);
    wxImage copy = image.Copy();
    EXPECT_TRUE(handler != nullptr && handler->SaveFile(&copy, out, false));
    Bytes b(size_t(out.GetSize()), '\0');
    out.CopyTo(b.data(), b.size());
    return b;
}

// --- Formats the toolkit cannot write, built byte by byte -----------------

// LZW as the GIF decoder reads it: every pixel a literal code, the code width
// growing with the table, starting over with a clear code now and then.
Bytes LzwLiterals(const std::vector<int>& pixels, int minBits)
{
    Bytes out;
    std::uint32_t acc = 0;
    int used = 0;
    const int clear = 1 << minBits;
    int width = minBits + 1;
    int free = clear + 2;
    bool first = true;
    auto put = [&](int code) {
        acc |= std::uint32_t(code) << used;
        used += width;
        while (used >= 8) {
            out.push_back(char(acc & 0xFF));
            acc >>= 8;
            used -= 8;
        }
    };
    put(clear);
    for (int p : pixels) {
        if (free >= 4000) {
            put(clear);
            width = minBits + 1;
            free = clear + 2;
            first = true;
        }
        put(p);
        if (!first && free <= (1 << width) - 1 && ++free > (1 << width) - 1 && width < 12)
            ++width;
        first = false;
    }
    put(clear + 1);
    if (used > 0)
        out.push_back(char(acc & 0xFF));
    return out;
}

Bytes SubBlocks(const Bytes& data)
{
    Bytes out;
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(char(n));
        out += data.substr(at, n);
    }
    out.push_back('\0');
    return out;
}

struct GifFrame {
    unsigned w, h;
    bool withPixels; // false: only a clear and an end code, as a truncated encoder leaves
};

// A GIF89a with a four-colour table and the given frames; pixel (x, y) is
// colour (x + y) % 4.
Bytes Gif(unsigned screenW, unsigned screenH, const std::vector<GifFrame>& frames)
{
    Bytes b = "GIF89a" + Le16(screenW) + Le16(screenH);
    b += Bytes{char(0x81), 0, 0};
    b += Bytes("\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff", 12);
    for (const GifFrame& f : frames) {
        b += "," + Le16(0) + Le16(0) + Le16(f.w) + Le16(f.h) + Bytes(1, '\0');
        std::vector<int> pixels;
        if (f.withPixels)
            for (unsigned y = 0; y < f.h; ++y)
                for (unsigned x = 0; x < f.w; ++x)
                    pixels.push_back(int((x + y) % 4));
        b += Bytes(1, char(2)) + SubBlocks(LzwLiterals(pixels, 2));
    }
    return b + ";";
}

// An ILBM with one bit plane: uncompressed, its body `rows` rows long, or
// with the run-length body `packed`.
Bytes Iff(unsigned w, unsigned h, unsigned rows, const Bytes& packed = {})
{
    Bytes bmhd = Be16(w) + Be16(h) + Be16(0) + Be16(0);
    bmhd +=
        Bytes{1, 0, char(packed.empty() ? 0 : 1), 0} + Be16(0) + Bytes{10, 11} + Be16(w) + Be16(h);
    const unsigned rowBytes = (w + 15) / 16 * 2;
    Bytes body = packed;
    for (unsigned y = 0; packed.empty() && y < rows; ++y)
        for (unsigned i = 0; i < rowBytes; ++i)
            body.push_back(char(y % 2 == 0 ? 0xAA : 0x55));
    auto chunk = [](const char* id, const Bytes& data) {
        Bytes c = id + Bytes(4, '\0') + data;
        PutBe32(c, 4, std::uint32_t(data.size()));
        if (data.size() % 2 == 1)
            c.push_back('\0');
        return c;
    };
    Bytes form = "ILBM" + chunk("BMHD", bmhd) + chunk("CMAP", Bytes("\0\0\0\xff\xff\xff", 6)) +
                 chunk("BODY", body);
    Bytes b = "FORM" + Bytes(4, '\0') + form;
    PutBe32(b, 4, std::uint32_t(form.size()));
    return b;
}

struct AniHeader {
    std::int32_t frames = 1, steps = 1;
};

// An animated cursor: the header, then the icons; `sequence` adds a "seq "
// chunk with those indices.
Bytes Ani(const std::vector<Bytes>& icons, AniHeader head = {},
          const std::vector<std::int32_t>& sequence = {})
{
    auto chunk = [](const char* id, const Bytes& data) {
        Bytes c = Bytes(id, 4) + Le32(std::uint32_t(data.size())) + data;
        if (data.size() % 2 == 1)
            c.push_back('\0');
        return c;
    };
    Bytes anih = Le32(36) + Le32(std::uint32_t(head.frames)) + Le32(std::uint32_t(head.steps)) +
                 Le32(0) + Le32(0) + Le32(0) + Le32(1) + Le32(10) + Le32(1);
    Bytes body = "ACON" + chunk("anih", anih);
    if (!sequence.empty()) {
        Bytes seq;
        for (std::int32_t i : sequence)
            seq += Le32(std::uint32_t(i));
        body += chunk("seq ", seq);
    }
    Bytes frames = "fram";
    for (const Bytes& icon : icons)
        frames += chunk("icon", icon);
    body += chunk("LIST", frames);
    return "RIFF" + Le32(std::uint32_t(body.size())) + body;
}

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

// A DIB (header, palette, pixel rows padded to four bytes) with a palette of
// `colours` grey entries, and for an icon its all-clear mask after the rows.
Bytes Dib(int w, int h, int bpp, int colours, const std::vector<int>& indices, bool icon)
{
    const int stride = (w * bpp + 31) / 32 * 4;
    Bytes rows;
    for (int y = 0; y < h; ++y) {
        Bytes row(size_t(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const int index = indices[size_t(y * w + x)];
            const int bit = x * bpp;
            row[size_t(bit / 8)] = char(row[size_t(bit / 8)] | index << (8 - bpp - bit % 8));
        }
        rows += row;
    }
    if (icon)
        rows += Bytes(size_t((w + 31) / 32 * 4 * h), '\0');
    Bytes palette;
    for (int i = 0; i < colours; ++i)
        palette += Bytes{char(i), char(i), char(i), 0};
    return Le32(40) + Le32(std::uint32_t(w)) + Le32(std::uint32_t(icon ? 2 * h : h)) + Le16(1) +
           Le16(std::uint16_t(bpp)) + Le32(0) + Le32(std::uint32_t(rows.size())) + Le32(2835) +
           Le32(2835) + Le32(std::uint32_t(colours)) + Le32(0) + palette + rows;
}

// An uncompressed palette BMP.
Bytes BmpIndexed(int w, int h, int bpp, int colours, const std::vector<int>& indices)
{
    const Bytes dib = Dib(w, h, bpp, colours, indices, false);
    const std::uint32_t offset = 14 + 40 + 4 * std::uint32_t(colours);
    return "BM" + Le32(std::uint32_t(14 + dib.size())) + Le32(0) + Le32(offset) + dib;
}

// An icon with one palette picture.
Bytes IcoIndexed(int w, int h, int bpp, int colours, const std::vector<int>& indices)
{
    const Bytes dib = Dib(w, h, bpp, colours, indices, true);
    return Le16(0) + Le16(1) + Le16(1) + Bytes{char(w), char(h), char(colours), 0} + Le16(1) +
           Le16(std::uint16_t(bpp)) + Le32(std::uint32_t(dib.size())) + Le32(22) + dib;
}

// --- Header patches that claim a huge picture -------------------------------

std::uint32_t Crc32(const Bytes& b, size_t from, size_t to)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (size_t i = from; i < to; ++i) {
        crc ^= std::uint8_t(b[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// With a correct checksum, so that libpng would go on to the allocation.
Bytes PngClaiming(std::uint32_t w, std::uint32_t h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_PNG);
    PutBe32(b, 16, w);
    PutBe32(b, 20, h);
    PutBe32(b, 29, Crc32(b, 12, 29));
    return b;
}

Bytes BmpClaiming(std::int32_t w, std::int32_t h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_BMP);
    PutLe32(b, 18, std::uint32_t(w));
    PutLe32(b, 22, std::uint32_t(h));
    return b;
}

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

Bytes TgaClaiming(unsigned w, unsigned h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_TGA);
    PutLe16(b, 12, w);
    PutLe16(b, 14, h);
    return b;
}

// An icon (or cursor) whose embedded DIB claims w x h (its height field
// counts the mask too).
Bytes IcoClaiming(wxBitmapType type, std::int32_t w, std::int32_t h)
{
    Bytes b = Encode(Small(16, 16), type);
    const size_t dib = GetLe32(b, 6 + 12);
    PutLe32(b, dib + 4, std::uint32_t(w));
    PutLe32(b, dib + 8, std::uint32_t(2 * h));
    return b;
}

// An icon whose single entry is a PNG.
Bytes IcoWithPng(const Bytes& png)
{
    Bytes b = Le16(0) + Le16(1) + Le16(1);
    b += Bytes{16, 16, 0, 0} + Le16(1) + Le16(32) + Le32(std::uint32_t(png.size())) + Le32(22);
    return b + png;
}

Bytes PnmClaiming(const char* size)
{
    return std::string("P6\n") + size + "\n255\n" + Bytes(30, 'x');
}

Bytes XpmClaiming(const char* values)
{
    return std::string("/* XPM */\nstatic const char *x[] = {\n\"") + values +
           "\",\n\". c #000000\",\n\"..\",\n\"..\"\n};\n";
}

// --- The cases ---------------------------------------------------------------

struct Hostile {
    const char* name;
    std::function<Bytes()> make;
};

// Every claim here is refused by the budget; the ones at 20000 x 20000 and
// similar are below the toolkit's own INT_MAX ceiling, so without the budget
// the loader would allocate (and mostly clear) gigabytes.
const std::vector<Hostile>& HostileFiles()
{
    static const std::vector<Hostile> files = {
        {"png_100000", [] { return PngClaiming(100000, 100000); }},
        {"png_20000", [] { return PngClaiming(20000, 20000); }},
        {"jpeg_65000", [] { return JpegClaiming(65000, 65000); }},
        {"jpeg_20000", [] { return JpegClaiming(20000, 20000); }},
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
        {"ani_icon_index_past_palette",
         [] {
             return Ani({IcoIndexed(4, 2, 8, 4, {0, 1, 2, 3, 3, 2, 1, 255})});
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
        {"tiff_100000", [] { return TiffClaiming(100000, 100000); }},
        {"tiff_20000", [] { return TiffClaiming(20000, 20000); }},
        {"tiff_zero", [] { return TiffClaiming(0, 12); }},
        {"gif_65535",
         [] {
             return Gif(65535, 65535, {{65535, 65535, false}});
         }},
        {"gif_frames_sum",
         [] {
             // Each frame alone fits; the decoder keeps all three.
             return Gif(10000, 10000,
                        {{10000, 10000, false}, {10000, 10000, false}, {10000, 10000, false}});
         }},
        {"gif_zero_frame",
         [] {
             return Gif(4, 4, {{0, 4, false}});
         }},
        {"pnm_100000", [] { return PnmClaiming("100000 100000"); }},
        {"pnm_20000", [] { return PnmClaiming("20000 20000"); }},
        {"pnm_overflowing", [] { return PnmClaiming("4294967297 2"); }},
        {"pnm_negative", [] { return PnmClaiming("-5 20"); }},
        // Headers the loader's text reader parses differently, to a width of
        // 0 (it then asserts on the picture it failed to create).
        {"pnm_lone_cr", [] { return Bytes("P6\r# c\n2 1\n255\n") + Bytes(6, 'x'); }},
        {"pnm_nul_in_comment", [] { return Bytes("P6\n# c\0d\n2 1\n255\n", 17) + Bytes(6, 'x'); }},
        {"pnm_no_max_value", [] { return Bytes("P6\n2 1\n"); }},
        {"pcx_65535", [] { return PcxClaiming(65535, 65535); }},
        {"pcx_20000", [] { return PcxClaiming(20000, 20000); }},
        {"pcx_inverted_corners",
         [] {
             Bytes b = Encode(Small(), wxBITMAP_TYPE_PCX);
             PutLe16(b, 4, 100); // xmin beyond xmax
             return b;
         }},
        {"ico_20000", [] { return IcoClaiming(wxBITMAP_TYPE_ICO, 20000, 20000); }},
        {"ico_png_100000", [] { return IcoWithPng(PngClaiming(100000, 100000)); }},
        {"cur_20000", [] { return IcoClaiming(wxBITMAP_TYPE_CUR, 20000, 20000); }},
        {"ani_icon_20000", [] { return Ani({IcoClaiming(wxBITMAP_TYPE_ICO, 20000, 20000)}); }},
        {"ani_steps_huge",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO)}, {1, 0x7FFFFFFF});
         }},
        {"ani_frames_negative",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO)}, {-1, 1});
         }},
        {"ani_icon_300",
         [] {
             // Cursor frames are decoded while checking, so they must be small.
             return Ani({IcoWithPng(Encode(Small(300, 260), wxBITMAP_TYPE_PNG))});
         }},
        // The decoder would index its pictures out of range for these two.
        {"ani_sequence_out_of_range",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO)}, {1, 1}, {5});
         }},
        {"ani_more_steps_than_icons",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO)}, {1, 2});
         }},
        {"tga_65535", [] { return TgaClaiming(65535, 65535); }},
        {"tga_20000", [] { return TgaClaiming(20000, 20000); }},
        {"xpm_20000", [] { return XpmClaiming("20000 20000 1 1"); }},
        {"xpm_missing_lines", [] { return XpmClaiming("2 40 1 1"); }},
        {"xpm_short_lines", [] { return XpmClaiming("30 2 1 1"); }},
        // The decoder's passes over the text would run past its end.
        {"xpm_open_comment", [] { return XpmClaiming("2 2 1 1") + "/* never closed"; }},
        {"xpm_open_string", [] { return XpmClaiming("2 2 1 1") + "\"never closed"; }},
        {"iff_20000", [] { return Iff(20000, 20000, 2); }},
        {"iff_65535", [] { return Iff(65535, 65535, 1); }},
        // Bodies that leave part of the picture as the memory held it: one
        // row short, and runs too long for the buffer, which the decoder
        // stops at (found by fuzzing).
        {"iff_body_row_short", [] { return Iff(20, 3, 2); }},
        {"iff_packed_runs_too_long", [] { return Iff(20, 3, 0, Bytes(12, '\xaa')); }},
        // A 128 code is skipped without being counted: the unpacking reads on
        // past the body.
        {"iff_packed_reads_past_body", [] { return Iff(20, 3, 0, Bytes(4, '\x80')); }},
    };
    return files;
}

// A toolkit assertion reached from file contents fails the test instead of
// only printing.
class FailOnToolkitAssert {
public:
    FailOnToolkitAssert()
        : previous(wxSetAssertHandler([](const wxString& file, int line, const wxString&,
                                         const wxString& cond, const wxString&) {
              ADD_FAILURE() << "toolkit assertion " << cond << " at " << file << ":" << line;
          }))
    {
    }
    ~FailOnToolkitAssert() { wxSetAssertHandler(previous); }

private:
    wxAssertHandler_t previous;
};

std::string FileFor(const test::TempDir& dir, const Hostile& h)
{
    const std::string path = dir / h.name;
    test::WriteFile(path, h.make());
    return path;
}

wxString Wx(const std::string& s)
{
    return wxString::FromUTF8(s);
}

class HostileFile : public testing::TestWithParam<Hostile> {
protected:
    FailOnToolkitAssert asserts;
    test::TempDir dir;
};

TEST_P(HostileFile, IsRefusedByTheCheckAndTheJob)
{
    const std::string path = FileFor(dir, GetParam());
    wxString refusal;
    EXPECT_FALSE(CheckInput(Wx(path), refusal));
    EXPECT_EQ(refusal, Wx(path) + " - Could not load file.");

    CancelFlag abort{0};
    test::RecordingPanel panel;
    wxArrayString failures;
    const wxFileName input(Wx(path));
    EXPECT_FALSE(ProcessFile(input, wxFileName(Wx(dir / "out.png")), 1, &abort, &panel, failures));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], input.GetFullPath() + " - Out of memory");
    EXPECT_FALSE(test::Exists(dir / "out.png"));
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(HostileFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// The peak resident memory of a child that checks `path`, beyond what it had
// before; -1 when it cannot be measured, -2 when the check accepted the file,
// -3 when the child died.
long long PeakGrowthKb(const std::string& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        auto status = [](const char* key) {
            std::ifstream in("/proc/self/status");
            std::string line;
            while (std::getline(in, line))
                if (line.rfind(key, 0) == 0)
                    return std::atoll(line.c_str() + std::strlen(key));
            return -1LL;
        };
        long long result = -1;
        // Resets the peak to the current size, so the peak below is this check's.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long long before = status("VmRSS:");
        if (before >= 0 && status("VmHWM:") <= before + 1024) {
            wxString refusal;
            const bool accepted = CheckInput(Wx(path), refusal);
            result = accepted ? -2 : status("VmHWM:") - before;
        }
        const ssize_t written = write(fds[1], &result, sizeof result);
        _exit(written == sizeof result ? 0 : 1);
    }
    close(fds[1]);
    long long result = -3;
    if (child < 0 || read(fds[0], &result, sizeof result) != sizeof result)
        result = child < 0 ? -1 : -3;
    close(fds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return result;
}

// The loaders allocate, and most clear, the claimed picture before finding
// that the data is missing; the check must come first. Each file is checked
// in a child, whose peak memory must stay far below one claimed picture
// (1.2 GB at 20000 x 20000).
TEST(HostileFileMemory, CheckingNeverAllocatesTheClaim)
{
    if (test::kAnySanitizer)
        GTEST_SKIP() << "a sanitizer's runtime changes the memory picture";
    test::TempDir dir;
    for (const Hostile& h : HostileFiles()) {
        const long long growth = PeakGrowthKb(FileFor(dir, h));
        if (growth == -1)
            GTEST_SKIP() << "peak memory cannot be reset here";
        EXPECT_NE(growth, -2) << h.name << " was accepted";
        EXPECT_NE(growth, -3) << h.name << " crashed the check";
        EXPECT_LT(growth, 64 * 1024) << h.name << ": peak grew by " << growth << " kB";
    }
}

// --- Valid files still load ---------------------------------------------------

struct Valid {
    const char* name;
    std::function<Bytes()> make;
    int width, height;
};

const std::vector<Valid>& ValidFiles()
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
        {"png", [] { return Encode(Small(), wxBITMAP_TYPE_PNG); }, 12, 9},
        {"jpeg", [] { return Encode(Small(), wxBITMAP_TYPE_JPEG); }, 12, 9},
        {"tiff", [] { return Encode(Small(), wxBITMAP_TYPE_TIFF); }, 12, 9},
        {"gif",
         [] {
             return Gif(7, 5, {{7, 5, true}});
         },
         7, 5},
        {"gif_animated",
         [] {
             return Gif(30, 20, {{30, 20, true}, {10, 10, true}});
         },
         30, 20},
        {"pnm", [] { return Encode(Small(), wxBITMAP_TYPE_PNM); }, 12, 9},
        {"pnm_comments",
         [] { return Bytes("P6\n# made by hand\n2 1\n255\n\x01\x02\x03\x04\x05\x06", 32); }, 2, 1},
        {"pcx", [] { return Encode(Small(), wxBITMAP_TYPE_PCX); }, 12, 9},
        {"ico", [] { return Encode(Small(16, 16), wxBITMAP_TYPE_ICO); }, 16, 16},
        {"ico_png", [] { return IcoWithPng(Encode(Small(16, 16), wxBITMAP_TYPE_PNG)); }, 16, 16},
        {"cur", [] { return Encode(Small(16, 16), wxBITMAP_TYPE_CUR); }, 16, 16},
        {"ani",
         [] {
             const Bytes icon = Encode(Small(16, 16), wxBITMAP_TYPE_ICO);
             return Ani({icon, icon}, {2, 2});
         },
         16, 16},
        {"ani_sequence",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO),
                         Encode(Small(32, 24), wxBITMAP_TYPE_ICO)},
                        {2, 3}, {1, 0, 1});
         },
         32, 24},
        {"tga", [] { return Encode(Small(), wxBITMAP_TYPE_TGA); }, 12, 9},
        {"xpm", [] { return Encode(Small(), wxBITMAP_TYPE_XPM); }, 12, 9},
        {"iff", [] { return Iff(20, 3, 3); }, 20, 3},
        {"iff_packed",
         [] {
             // A repeated byte and a literal row, then a repeated one.
             return Iff(20, 3, 0, Bytes("\xfd\xaa\x03\x55\x55\x55\x55\xfd\xaa", 9));
         },
         20, 3},
    };
    return files;
}

class ValidFile : public testing::TestWithParam<Valid> {};

TEST_P(ValidFile, PassesTheCheckAndLoads)
{
    test::TempDir dir;
    const std::string path = dir / GetParam().name;
    test::WriteFile(path, GetParam().make());
    wxString refusal = "stale";
    EXPECT_TRUE(CheckInput(Wx(path), refusal));
    EXPECT_TRUE(refusal.empty());
    wxImage image;
    ASSERT_TRUE(LoadInputImage(Wx(path), image));
    EXPECT_EQ(image.GetWidth(), GetParam().width);
    EXPECT_EQ(image.GetHeight(), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(ValidFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every prefix and many corruptions of each valid file: whatever the loader
// makes of them, nothing crashes, the position comes back and whatever
// loads is within budget. A header cut in half is always refused.
TEST(DamagedFile, NeverCrashesAndHalfHeadersAreRefused)
{
    FailOnToolkitAssert asserts;
    std::mt19937 random(7);
    for (const Valid& v : ValidFiles()) {
        SCOPED_TRACE(v.name);
        const Bytes good = v.make();
        auto load = [](const Bytes& b) {
            wxMemoryInputStream stream(b.data(), b.size());
            wxImage image;
            const bool ok = LoadInputImage(stream, image);
            if (ok) {
                EXPECT_TRUE(PictureWithinBudget(image.GetWidth(), image.GetHeight()));
            }
            return ok;
        };
        for (size_t n = 0; n < good.size(); n += 1 + n / 64)
            load(good.substr(0, n));
        EXPECT_FALSE(load(good.substr(0, 9))) << "the first 9 bytes";
        for (int i = 0; i < 150; ++i) {
            Bytes bad = good;
            const int flips = 1 + int(random() % 4);
            for (int k = 0; k < flips; ++k) {
                // Mostly in the headers, where the sizes are.
                const size_t at = random() % std::min<size_t>(bad.size(), i % 2 ? 64 : bad.size());
                bad[at] = char(random() % 3 == 0 ? 0xFF : random());
            }
            load(bad);
        }
    }
}

// --- The budget at its boundary, on headers alone ---------------------------

Bytes PngHeader(std::uint32_t w, std::uint32_t h)
{
    Bytes b = Bytes("\x89PNG\r\n\x1a\n", 8) + Bytes(4, '\0') + "IHDR" + Bytes(13, '\0');
    PutBe32(b, 8, 13);
    PutBe32(b, 16, w);
    PutBe32(b, 20, h);
    return b;
}

bool Within(const Bytes& b, wxBitmapType type)
{
    wxMemoryInputStream stream(b.data(), b.size());
    const bool ok = WithinLoadBudget(stream, type);
    EXPECT_EQ(stream.TellI(), 0);
    return ok;
}

TEST(LoadBudget, BoundaryIsExactlyTheInputLimit)
{
    EXPECT_TRUE(PictureWithinBudget(kMaxInputPixels, 1));
    EXPECT_FALSE(PictureWithinBudget(kMaxInputPixels + 1, 1));
    EXPECT_FALSE(PictureWithinBudget(0, 5));
    EXPECT_FALSE(PictureWithinBudget(5, -1));
    EXPECT_FALSE(PictureWithinBudget(std::int64_t(INT_MAX) + 1, 1));

    EXPECT_TRUE(Within(PngHeader(std::uint32_t(kMaxInputPixels), 1), wxBITMAP_TYPE_PNG));
    EXPECT_TRUE(Within(PngHeader(2, std::uint32_t(kMaxInputPixels / 2)), wxBITMAP_TYPE_PNG));
    EXPECT_FALSE(Within(PngHeader(std::uint32_t(kMaxInputPixels) + 1, 1), wxBITMAP_TYPE_PNG));
    EXPECT_FALSE(Within(PngHeader(2, std::uint32_t(kMaxInputPixels / 2) + 1), wxBITMAP_TYPE_PNG));
    // 13377 x 13377 is just below, 13377 x 13378 just above.
    auto tga = [](unsigned w, unsigned h) {
        Bytes b(18, '\0');
        b[2] = 10; // run-length RGB: no data length to check
        b[16] = 24;
        PutLe16(b, 12, w);
        PutLe16(b, 14, h);
        return b;
    };
    EXPECT_TRUE(Within(tga(13377, 13377), wxBITMAP_TYPE_TGA));
    EXPECT_FALSE(Within(tga(13377, 13378), wxBITMAP_TYPE_TGA));
}

TEST(LoadBudget, RefusesTypesItDoesNotKnow)
{
    EXPECT_FALSE(Within(Encode(Small(), wxBITMAP_TYPE_PNG), wxBITMAP_TYPE_ANY));
    EXPECT_FALSE(Within(Encode(Small(), wxBITMAP_TYPE_PNG), wxBITMAP_TYPE_XBM));
}

// --- Things that are not readable files ---------------------------------------

TEST(UnreadableInput, EmptyDirectoryFifoAndMissingAreRefusedWithoutBlocking)
{
    test::TempDir dir;
    test::WriteFile(dir / "empty.png", "");
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    for (const std::string& path :
         {dir / "empty.png", dir.Path(), dir / "fifo.png", dir / "missing.png", std::string()}) {
        wxString refusal;
        EXPECT_FALSE(CheckInput(Wx(path), refusal)) << path;
        EXPECT_EQ(refusal, Wx(path) + " - Could not load file.");
    }
}

TEST(UnreadableInput, FileWithoutReadPermissionIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads anything";
    test::TempDir dir;
    const std::string path = dir / "locked.png";
    test::WriteFile(path, Encode(Small(), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    wxString refusal;
    EXPECT_FALSE(CheckInput(Wx(path), refusal));
    EXPECT_EQ(refusal, Wx(path) + " - Could not load file.");
}

} // namespace
