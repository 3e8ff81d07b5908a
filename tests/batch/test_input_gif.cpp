// GIF: frames claiming huge sizes, frames that add up past the budget, and
// single and animated files made by hand (the toolkit cannot write GIF from
// a plain picture); a transparent colour enlarged as alpha.
#include "batch/InputFiles.h"
#include "batch/ProcessFile.h"
#include "support/ImageFiles.h"

using namespace quillon::test;

namespace {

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
    bool withPixels;      // false: only a clear and an end code, as a truncated encoder leaves
    int transparent = -1; // the colour index that stands for transparent, if any
    int (*pixel)(unsigned x, unsigned y) = nullptr; // the colour index; (x + y) % 4 if none
};

// A GIF89a with the given frames, whose pixel (x, y) is colour (x + y) % 4
// (black, red, green, blue) unless a frame says otherwise, and a global
// colour table of `colours` entries (none when 0).
Bytes Gif(unsigned screenW, unsigned screenH, const std::vector<GifFrame>& frames,
          unsigned colours = 4)
{
    Bytes b = "GIF89a" + Le16(screenW) + Le16(screenH);
    b += Bytes{char(colours == 0 ? 0 : colours == 2 ? 0x80 : 0x81), 0, 0};
    const Bytes table("\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff", 12);
    b += table.substr(0, 3 * colours);
    for (const GifFrame& f : frames) {
        // A graphic control extension naming the transparent index.
        if (f.transparent >= 0)
            b += Bytes("!\xF9\x04\x01\0\0", 6) + char(f.transparent) + Bytes(1, '\0');
        b += "," + Le16(0) + Le16(0) + Le16(f.w) + Le16(f.h) + Bytes(1, '\0');
        std::vector<int> pixels;
        if (f.withPixels)
            for (unsigned y = 0; y < f.h; ++y)
                for (unsigned x = 0; x < f.w; ++x)
                    pixels.push_back(f.pixel != nullptr ? f.pixel(x, y) : int((x + y) % 4));
        b += Bytes(1, char(2)) + SubBlocks(LzwLiterals(pixels, 2));
    }
    return b + ";";
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& GifHostileFiles()
{
    static const std::vector<Hostile> files = {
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
        // Pixels past a two-colour table, and pixels without any table: the
        // decoder would show what its palette buffer held before.
        {"gif_index_past_palette",
         [] {
             return Gif(7, 5, {{7, 5, true}}, 2);
         }},
        {"gif_no_palette",
         [] {
             return Gif(7, 5, {{7, 5, true}}, 0);
         }},
    };
    return files;
}

const std::vector<Valid>& GifValidFiles()
{
    static const std::vector<Valid> files = {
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
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(GifHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(GifValidFiles()), CaseName<Valid>);

} // namespace quillon::test

namespace {

// Red (index 1) in the middle of a 16 x 12 picture, transparent (0) around.
int RedSquare(unsigned x, unsigned y)
{
    return x >= 5 && x < 11 && y >= 3 && y < 9 ? 1 : 0;
}

// A red square on a transparent background (index 0, black in the table,
// which the toolkit shows in a mask colour of its own, magenta): the PNG
// output holds the enlarged transparency as alpha, and nothing of the mask
// colour comes through where anything is seen.
TEST(GifInput, ATransparentColourIsEnlargedAsAlpha)
{
    TempDir dir;
    const std::string in = dir / "square.gif";
    WriteFile(in, Gif(16, 12, {{16, 12, true, 0, RedSquare}}));
    const std::string out = dir / "square - 4.png";
    quillon::CancelFlag abort{0};
    wxArrayString failures;
    ASSERT_TRUE(quillon::ProcessFile(wxFileName(wxString::FromUTF8(in)),
                                     wxFileName(wxString::FromUTF8(out)), 2, &abort, nullptr,
                                     failures));
    const wxImage enlarged = LoadImage(out);
    ASSERT_TRUE(enlarged.IsOk() && enlarged.HasAlpha());
    EXPECT_EQ(enlarged.GetAlpha(0, 0), 0);
    EXPECT_EQ(enlarged.GetAlpha(63, 47), 0);
    EXPECT_EQ(enlarged.GetAlpha(32, 24), 255);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (enlarged.GetAlpha(x, y) != 0) {
                ASSERT_TRUE(enlarged.GetRed(x, y) > 200 && enlarged.GetGreen(x, y) < 30 &&
                            enlarged.GetBlue(x, y) < 30)
                    << x << ", " << y << ": " << int(enlarged.GetRed(x, y)) << " "
                    << int(enlarged.GetGreen(x, y)) << " " << int(enlarged.GetBlue(x, y));
            }
}

// Sixty-five thousand frames of one pixel: the decoder keeps each with its
// palette, beyond a cap of 32 MB, and its allocations throw.
TEST(GifInput, UnderAMemoryCapFailsAndTheNextFileLoads)
{
    ExpectRefusedUnderCapAndNextLoads(Gif(1, 1, std::vector<GifFrame>(65000, {1, 1, true})),
                                      std::uint64_t(32) << 20);
}

} // namespace
