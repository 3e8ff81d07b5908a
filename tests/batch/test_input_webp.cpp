// WebP: files made with libwebp's own encoder, an animation put together
// from them, and the same with headers claiming huge pictures, cut short or
// with nothing to decode.
#include <webp/encode.h>

#include <cstring>
#include <tuple>

#include <wx/mstream.h>

#include "batch/InputFiles.h"
#include "batch/input/InputCheck.h"

using namespace quillon::test;

namespace quillon::test {

namespace {

// `image` (Small() unless given) encoded by libwebp, losslessly or at
// quality 90.
Bytes Webp(bool lossless, const wxImage& image = Small())
{
    const int w = image.GetWidth(), h = image.GetHeight();
    std::uint8_t* out = nullptr;
    const std::size_t size = lossless ? WebPEncodeLosslessRGB(image.GetData(), w, h, w * 3, &out)
                                      : WebPEncodeRGB(image.GetData(), w, h, w * 3, 90.0f, &out);
    Bytes bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

// Small() with an alpha ramp, from transparent at the left to opaque.
wxImage Translucent()
{
    wxImage image = Small().Copy();
    image.SetAlpha();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            image.SetAlpha(x, y, std::uint8_t(x * 255 / 11));
    return image;
}

// `image` and its alpha encoded by libwebp, losslessly or at quality 90
// (the alpha stays lossless either way).
Bytes WebpWithAlpha(bool lossless, const wxImage& image = Translucent())
{
    const int w = image.GetWidth(), h = image.GetHeight();
    Bytes rgba;
    for (int i = 0; i < w * h; ++i)
        rgba += Bytes(reinterpret_cast<const char*>(image.GetData()) + 3 * i, 3) +
                char(image.GetAlpha()[i]);
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(rgba.data());
    std::uint8_t* out = nullptr;
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(pixels, w, h, w * 4, &out)
                                      : WebPEncodeRGBA(pixels, w, h, w * 4, 90.0f, &out);
    Bytes bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

// A RIFF file of these chunks (each given with its header).
Bytes Riff(const Bytes& chunks)
{
    return "RIFF" + Le32(std::uint32_t(4 + chunks.size())) + "WEBP" + chunks;
}

// An extended file's header chunk: `flags` and a canvas of w x h.
Bytes Vp8x(unsigned flags, std::uint32_t w, std::uint32_t h)
{
    Bytes b = "VP8X" + Le32(10) + Bytes(10, '\0');
    b[8] = char(flags);
    for (int i = 0; i < 3; ++i) {
        b[12 + i] = char((w - 1) >> (8 * i));
        b[15 + i] = char((h - 1) >> (8 * i));
    }
    return b;
}

// The lossless file with its bitstream claiming w x h (at most 16384 a
// side).
Bytes LosslessClaiming(std::uint32_t w, std::uint32_t h)
{
    Bytes b = Webp(true);
    std::uint32_t bits = GetLe32(b, 21);
    bits = (bits & ~0x0FFFFFFFu) | ((w - 1) & 0x3FFF) | ((h - 1) & 0x3FFF) << 14;
    PutLe32(b, 21, bits);
    return b;
}

// The lossy file with its key frame claiming w x h (at most 16383 a side).
Bytes LossyClaiming(unsigned w, unsigned h)
{
    Bytes b = Webp(false);
    PutLe16(b, 26, w);
    PutLe16(b, 28, h);
    return b;
}

// Three quarters of the file.
Bytes CutShort(const Bytes& file)
{
    return file.substr(0, file.size() * 3 / 4);
}

// The file's chunks after the RIFF header.
Bytes ChunksOf(const Bytes& file)
{
    return file.substr(12);
}

// Three bytes, little-endian.
Bytes Le24(std::uint32_t v)
{
    return Le32(v).substr(0, 3);
}

// A frame of an animation: the frame `file` holds, at (x, y) (even numbers).
Bytes Frame(const Bytes& file, unsigned x, unsigned y, unsigned w, unsigned h)
{
    const Bytes chunks = ChunksOf(file);
    return "ANMF" + Le32(std::uint32_t(16 + chunks.size())) + Le24(x / 2) + Le24(y / 2) +
           Le24(w - 1) + Le24(h - 1) + Le24(100) + Bytes(1, '\0') + chunks;
}

// Two frames on a canvas of w x h: Small() at the top left, then a smaller,
// different picture over part of it.
Bytes Animation(std::uint32_t w = 12, std::uint32_t h = 9, unsigned secondX = 2)
{
    const Bytes anim = "ANIM" + Le32(6) + Bytes(6, '\0');
    return Riff(Vp8x(0x02, w, h) + anim + Frame(Webp(true), 0, 0, 12, 9) +
                Frame(Webp(true, Small(6, 4).Mirror()), secondX, 2, 6, 4));
}

} // namespace

const std::vector<Hostile>& WebpHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"webp_lossless_16384", [] { return LosslessClaiming(16384, 16384); }},
        {"webp_lossy_16383", [] { return LossyClaiming(16383, 16383); }},
        {"webp_canvas_huge", [] { return Riff(Vp8x(0, 1 << 24, 1 << 24) + ChunksOf(Webp(true))); }},
        // A small canvas over a huge bitstream: libwebp must refuse the
        // mismatch before it allocates for the bitstream.
        {"webp_canvas_hides_the_bitstream",
         [] { return Riff(Vp8x(0, 12, 9) + ChunksOf(LosslessClaiming(16384, 16384))); }},
        {"webp_animation_canvas_huge", [] { return Animation(1 << 14, 1 << 14); }},
        {"webp_animation_frame_past_the_canvas", [] { return Animation(12, 9, 10); }},
        {"webp_animation_cut_short", [] { return CutShort(Animation()); }},
        {"webp_riff_claims_4gb",
         [] {
             Bytes b = Webp(true);
             PutLe32(b, 4, 0xFFFFFFF0u);
             return b;
         }},
        // Past the headers, before the end.
        {"webp_lossless_cut_short", [] { return CutShort(Webp(true)); }},
        {"webp_lossy_cut_short", [] { return CutShort(Webp(false)); }},
        {"webp_unknown_chunk", [] { return Riff("ABCD" + Le32(10) + Bytes(10, '\0')); }},
        {"webp_header_only", [] { return Riff(Bytes()); }},
        {"webp_lossy_not_a_key_frame",
         [] {
             Bytes b = Webp(false);
             b[20] = char(b[20] | 1);
             return b;
         }},
    };
    return files;
}

const std::vector<Valid>& WebpValidFiles()
{
    static const std::vector<Valid> files = {
        {"webp_lossless", [] { return Webp(true); }, 12, 9},
        {"webp_lossy", [] { return Webp(false); }, 12, 9},
        {"webp_extended", [] { return Riff(Vp8x(0, 12, 9) + ChunksOf(Webp(true))); }, 12, 9},
        {"webp_animation", [] { return Animation(); }, 12, 9},
        {"webp_lossless_with_alpha", [] { return WebpWithAlpha(true); }, 12, 9},
        {"webp_lossy_with_alpha", [] { return WebpWithAlpha(false); }, 12, 9},
    };
    return files;
}

// Of an animation, the first frame is the picture, and a lossless one loads
// with its pixels as they were.
TEST(WebpInput, AnAnimationGivesItsFirstFrameAndLosslessPixelsStayExact)
{
    const wxImage small = Small();
    for (const auto& [name, bytes] : {std::pair<const char*, Bytes>{"still", Webp(true)},
                                      std::pair<const char*, Bytes>{"animation", Animation()}}) {
        SCOPED_TRACE(name);
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        wxImage image;
        ASSERT_TRUE(LoadInputImage(stream, image));
        ASSERT_EQ(image.GetSize(), small.GetSize());
        EXPECT_EQ(std::memcmp(image.GetData(), small.GetData(), 12 * 9 * 3), 0);
    }
}

// The alpha channel is the picture's alpha, exactly (libwebp keeps it
// lossless), and so is the colour of a lossless file where it is seen; the
// first frame of an animation keeps its alpha too.
TEST(WebpInput, TheAlphaChannelIsKept)
{
    const wxImage translucent = Translucent();
    const std::string lossless = WebpWithAlpha(true);
    const std::string animation = Riff(Vp8x(0x02 | 0x10, 12, 9) + "ANIM" + Le32(6) +
                                       Bytes(6, '\0') + Frame(lossless, 0, 0, 12, 9));
    for (const auto& [name, bytes, exactColour] :
         {std::tuple<const char*, Bytes, bool>{"lossless", lossless, true},
          {"lossy", WebpWithAlpha(false), false},
          {"first frame of an animation", animation, true}}) {
        SCOPED_TRACE(name);
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        wxImage image;
        ASSERT_TRUE(LoadInputImage(stream, image));
        ASSERT_EQ(image.GetSize(), translucent.GetSize());
        ASSERT_TRUE(image.HasAlpha());
        EXPECT_EQ(std::memcmp(image.GetAlpha(), translucent.GetAlpha(), 12 * 9), 0);
        for (int i = 0; exactColour && i < 12 * 9; ++i) {
            if (translucent.GetAlpha()[i] != 0) {
                ASSERT_EQ(std::memcmp(image.GetData() + 3 * i, translucent.GetData() + 3 * i, 3), 0)
                    << "pixel " << i;
            }
        }
    }
    // A file without alpha gives a picture without it.
    const Bytes opaque = Webp(true);
    wxMemoryInputStream stream(opaque.data(), opaque.size());
    wxImage image;
    ASSERT_TRUE(LoadInputImage(stream, image));
    EXPECT_FALSE(image.HasAlpha());
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(WebpHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(WebpValidFiles()), CaseName<Valid>);

} // namespace quillon::test
