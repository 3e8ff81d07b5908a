// A picture's transparency through the job: its alpha enlarged as a fourth
// plane into every output that holds one, exactly as a grey picture of it
// would be; no fringe from the colour hidden under transparent pixels; an
// opaque picture, and any JPEG or PPM output, as if there were no alpha; the
// caller's picture untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include <wx/image.h>

#include "batch/ProcessFile.h"
#include "batch/StraightAlpha.h"
#include "batch/input/InputCheck.h"
#include "batch/input/WebpHandler.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

using namespace quillon;

namespace {

class Transparency : public testing::Test {
protected:
    // Enlarges `picture` (as the command line hands over a picture it has
    // read) into `name` in the temp dir; the output's path, or empty when the
    // job did not keep it.
    std::string Enlarge(const wxImage& picture, const std::string& name, int exponent)
    {
        const std::string out = dir / name;
        CancelFlag abort{0};
        if (!ProcessFile(picture, wxFileName(wxString::FromUTF8(dir / "input.png")),
                         wxFileName(wxString::FromUTF8(out)), exponent, &abort, nullptr, failures))
            return std::string();
        return out;
    }

    test::TempDir dir;
    wxArrayString failures;
};

// `colour` with `alpha` (one byte a pixel, row by row) as its alpha channel.
wxImage WithAlpha(const wxImage& colour, const std::function<std::uint8_t(int x, int y)>& alpha)
{
    wxImage picture = colour.Copy();
    picture.SetAlpha();
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x)
            picture.SetAlpha(x, y, alpha(x, y));
    return picture;
}

// A translucent picture: transparent pixels with black hidden under them,
// soft edges and opaque parts.
wxImage Translucent(int w, int h)
{
    wxImage picture = WithAlpha(test::MakeNaturalImage(w, h, 3), [](int x, int y) {
        const int v = (x * 37 + y * 11) % 9;
        return std::uint8_t(v < 3 ? 0 : v > 6 ? 255 : 60 * v - 150);
    });
    for (int i = 0; i < w * h; ++i)
        if (picture.GetAlpha()[i] == 0)
            std::fill_n(picture.GetData() + 3 * i, 3, 0);
    return picture;
}

// The picture's alpha as an RGB picture, grey.
wxImage GreyOfAlpha(const wxImage& picture)
{
    return test::MakeImage(picture.GetWidth(), picture.GetHeight(),
                           [&](int x, int y, int) { return picture.GetAlpha(x, y); });
}

wxImage ColourOnly(const wxImage& picture)
{
    wxImage colour = picture.Copy();
    colour.ClearAlpha();
    return colour;
}

} // namespace

// A white disc with soft edges on a transparent background that hides black,
// enlarged 4x and laid over white: white everywhere, no dark rim. Enlarged
// as stored, without the hidden colour filled in (as a PPM output is), the
// same alpha over white does show the rim: the test sees the fault.
TEST_F(Transparency, AWhiteDiscOnTransparentBlackHasNoDarkRim)
{
    const int side = 24;
    const wxImage white = test::MakeImage(side, side, [](int, int, int) { return 255; });
    wxImage disc = WithAlpha(white, [](int x, int y) {
        const double r = std::hypot(x + 0.5 - 12, y + 0.5 - 12);
        return std::uint8_t(std::clamp(255 * (8.5 - r), 0.0, 255.0));
    });
    for (int i = 0; i < side * side; ++i)
        if (disc.GetAlpha()[i] == 0)
            std::fill_n(disc.GetData() + 3 * i, 3, 0);

    const wxImage out = test::LoadImage(Enlarge(disc, "disc.png", 2));
    const wxImage unfilled = test::LoadImage(Enlarge(disc, "disc.ppm", 2));
    ASSERT_TRUE(out.IsOk() && out.HasAlpha() && unfilled.IsOk());
    int darkest = 255, darkestUnfilled = 255, opaque = 0, clear = 0;
    for (int i = 0; i < out.GetWidth() * out.GetHeight(); ++i) {
        const int a = out.GetAlpha()[i];
        opaque += a == 255;
        clear += a == 0;
        for (int c = 0; c < 3; ++c) {
            const auto overWhite = [&](int colour) { return (colour * a + 255 * (255 - a)) / 255; };
            darkest = std::min(darkest, overWhite(out.GetData()[3 * i + c]));
            darkestUnfilled = std::min(darkestUnfilled, overWhite(unfilled.GetData()[3 * i + c]));
        }
    }
    EXPECT_GE(darkest, 252);
    EXPECT_LT(darkestUnfilled, 230) << "the hidden black reaches the rim when not filled";
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);
    EXPECT_TRUE(failures.IsEmpty());
}

// Alpha 255 everywhere, or a mask colour no pixel has: the very file of the
// picture without alpha, in every output format.
TEST_F(Transparency, AnOpaquePictureGivesTheFileOfOneWithoutAlpha)
{
    const wxImage colour = test::MakeNaturalImage(11, 7, 4);
    const wxImage opaque = WithAlpha(colour, [](int, int) { return 255; });
    wxImage unusedMask = colour.Copy();
    unsigned char r = 0, g = 0, b = 0;
    ASSERT_TRUE(unusedMask.FindFirstUnusedColour(&r, &g, &b));
    unusedMask.SetMaskColour(r, g, b);
    for (const char* extension : {"png", "tif", "webp", "jpg", "ppm", "bmp", "tga"}) {
        SCOPED_TRACE(extension);
        const std::string ext = std::string(".") + extension;
        const std::string plain = Enlarge(colour, "plain" + ext, 2);
        ASSERT_FALSE(plain.empty());
        for (const auto& [name, picture] :
             {std::pair{"alpha 255", opaque}, std::pair{"unused mask colour", unusedMask}}) {
            SCOPED_TRACE(name);
            const std::string out = Enlarge(picture, std::string(name) + ext, 2);
            ASSERT_FALSE(out.empty());
            EXPECT_TRUE(test::ReadFile(out) == test::ReadFile(plain));
        }
    }
    EXPECT_TRUE(failures.IsEmpty());
}

// Each output format that holds alpha holds the enlarged alpha, read back
// exactly: the enlargement of a grey picture of the alpha. The toolkit's
// writers of BMP and XPM leave it out and still write the picture; JPEG and
// PPM are the files of the colour alone, as stored.
TEST_F(Transparency, EachFormatHoldsTheAlphaAsAGreyPictureOfItIsEnlarged)
{
    const wxImage translucent = Translucent(13, 9);
    const wxImage grey = test::LoadImage(Enlarge(GreyOfAlpha(translucent), "grey.png", 2));
    ASSERT_TRUE(grey.IsOk());
    const std::size_t count = std::size_t(grey.GetWidth()) * grey.GetHeight();
    wxImage lossless = translucent.Copy();
    lossless.SetOption(kWebpLosslessOption, 1);
    struct Case {
        const char* name;
        const wxImage& input;
        const char* extension;
        bool alpha;
    };
    const Case cases[] = {
        {"PNG", translucent, "png", true},         {"TIFF", translucent, "tif", true},
        {"lossy WebP", translucent, "webp", true}, {"lossless WebP", lossless, "webp", true},
        {"TGA", translucent, "tga", true},         {"BMP", translucent, "bmp", false},
        {"XPM", translucent, "xpm", false},        {"JPEG", translucent, "jpg", false},
        {"PPM", translucent, "ppm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + "." + c.extension;
        const wxImage out = test::LoadImage(Enlarge(c.input, name, 2));
        ASSERT_TRUE(out.IsOk());
        ASSERT_EQ(out.GetSize(), grey.GetSize());
        ASSERT_EQ(out.HasAlpha(), c.alpha);
        for (std::size_t i = 0; c.alpha && i < count; ++i)
            ASSERT_EQ(out.GetAlpha()[i], grey.GetData()[3 * i]) << "pixel " << i;
    }
    for (const char* extension : {"jpg", "ppm"}) {
        SCOPED_TRACE(extension);
        const std::string ext = std::string(".") + extension;
        EXPECT_TRUE(
            test::ReadFile(dir /
                           (std::string(extension == std::string("jpg") ? "JPEG" : "PPM") + ext)) ==
            test::ReadFile(Enlarge(ColourOnly(translucent), "colour" + ext, 2)));
    }
    EXPECT_TRUE(failures.IsEmpty());
}

// Files whose readers give alpha (an RGBA TIFF, an icon, a 32-bit TGA),
// read by the job itself: their alpha is enlarged into the PNG output.
TEST_F(Transparency, InputsReadWithAlphaKeepIt)
{
    const wxImage translucent = Translucent(16, 12);
    for (const char* extension : {"tif", "ico", "tga"}) {
        SCOPED_TRACE(extension);
        const std::string in = dir / (std::string("in.") + extension);
        ASSERT_TRUE(test::SaveImage(translucent, in));
        const wxImage read = test::LoadImage(in);
        ASSERT_TRUE(read.IsOk() && read.HasAlpha());
        const std::string out = dir / (std::string(extension) + " - 2.png");
        CancelFlag abort{0};
        ASSERT_TRUE(ProcessFile(wxFileName(wxString::FromUTF8(in)),
                                wxFileName(wxString::FromUTF8(out)), 1, &abort, nullptr, failures));
        const wxImage grey = test::LoadImage(Enlarge(GreyOfAlpha(read), "grey.png", 1));
        const wxImage enlarged = test::LoadImage(out);
        ASSERT_TRUE(grey.IsOk() && enlarged.IsOk() && enlarged.HasAlpha());
        for (int i = 0; i < 32 * 24; ++i)
            ASSERT_EQ(enlarged.GetAlpha()[i], grey.GetData()[3 * i]) << "pixel " << i;
        wxRemoveFile(wxString::FromUTF8(dir / "grey.png"));
    }
    EXPECT_TRUE(failures.IsEmpty());
}

// An RGBA TIFF as most programs write it, its alpha tagged unassociated:
// the toolkit reads its colour multiplied by the alpha; the job divides it
// again, so the output's colour is the file's (to the rounding of 8 bits).
TEST_F(Transparency, ATiffsUnassociatedAlphaDoesNotDarkenItsColour)
{
    const wxImage picture = WithAlpha(
        test::MakeImage(10, 8, [](int, int, int c) { return c == 0   ? 200
                                                            : c == 1 ? 100
                                                                     : 50; }),
        [](int x, int y) {
            return std::uint8_t((x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 128 : 64);
        });
    const std::string in = dir / "unassociated.tif";
    ASSERT_TRUE(test::SaveTiffWithUnassociatedAlpha(picture, in));
    ASSERT_EQ(test::LoadImage(in).GetRed(1, 0), 100) << "the toolkit multiplies by the alpha";

    const std::string out = dir / "unassociated - 2.png";
    CancelFlag abort{0};
    ASSERT_TRUE(ProcessFile(wxFileName(wxString::FromUTF8(in)), wxFileName(wxString::FromUTF8(out)),
                            1, &abort, nullptr, failures));
    const wxImage enlarged = test::LoadImage(out);
    ASSERT_TRUE(enlarged.IsOk() && enlarged.HasAlpha());
    const unsigned char want[3] = {200, 100, 50};
    for (int i = 0; i < 20 * 16; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(enlarged.GetData()[3 * i + c], want[c], 3) << "pixel " << i;
}

// What the list's icons and the preview show of a picture: the colour its
// file stores, whichever way the file tags its alpha; the files the toolkit
// writes itself (their alpha of unspecified meaning) and other formats are
// left as they are read.
TEST_F(Transparency, APictureKeepsTheColourItsFileStores)
{
    const wxImage picture = WithAlpha(
        test::MakeImage(6, 4, [](int x, int, int c) { return c == 0 ? 200 : 40 + 10 * x; }),
        [](int x, int) { return std::uint8_t(x == 0 ? 0 : 255 - 40 * x); });
    const std::string unassociated = dir / "unassociated.tif";
    const std::string tiff = dir / "toolkit.tif";
    const std::string png = dir / "straight.png";
    ASSERT_TRUE(test::SaveTiffWithUnassociatedAlpha(picture, unassociated));
    ASSERT_TRUE(test::SaveImage(picture, tiff) && test::SaveImage(picture, png));
    for (const auto& path : {unassociated, tiff, png}) {
        SCOPED_TRACE(path);
        wxImage read;
        const wxString name = wxString::FromUTF8(path);
        ASSERT_TRUE(LoadInputImage(name, read) && read.HasAlpha());
        EXPECT_EQ(ColourMultipliedByAlpha(read, name), path == unassociated);
        KeepStoredColour(read, name);
        for (int x = 1; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(read.GetData()[3 * x + c], picture.GetData()[3 * x + c], 3)
                    << "x " << x << ", channel " << c;
    }
}

// An icon's mask colour over its alpha channel: the masked pixels become
// transparent, the rest keep their alpha, and the whole is enlarged as a
// grey picture of that alpha; a mask alone becomes alpha 0 and 255.
TEST_F(Transparency, AMaskColourBecomesAlphaOverTheAlphaAPictureHas)
{
    wxImage icon = WithAlpha(test::MakeNaturalImage(12, 10, 6),
                             [](int x, int y) { return std::uint8_t(100 + 10 * x + y); });
    icon.SetRGB(wxRect(3, 2, 4, 5), 255, 0, 255);
    icon.SetMaskColour(255, 0, 255);
    wxImage gif = ColourOnly(icon);
    gif.SetMaskColour(255, 0, 255);
    const auto masked = [](int x, int y) { return x >= 3 && x < 7 && y >= 2 && y < 7; };
    for (const auto& [name, picture, alphaOf] :
         {std::tuple<const char*, wxImage, std::function<std::uint8_t(int, int)>>{
              "alpha and mask", icon,
              [&](int x, int y) { return masked(x, y) ? 0 : std::uint8_t(100 + 10 * x + y); }},
          {"mask alone", gif, [&](int x, int y) { return masked(x, y) ? 0 : 255; }}}) {
        SCOPED_TRACE(name);
        const wxImage expectedAlpha = WithAlpha(picture, alphaOf);
        const wxImage grey = test::LoadImage(Enlarge(GreyOfAlpha(expectedAlpha), "grey.png", 1));
        const wxImage out = test::LoadImage(Enlarge(picture, "out.png", 1));
        ASSERT_TRUE(grey.IsOk() && out.IsOk() && out.HasAlpha());
        EXPECT_FALSE(out.HasMask());
        for (int i = 0; i < 24 * 20; ++i)
            ASSERT_EQ(out.GetAlpha()[i], grey.GetData()[3 * i]) << "pixel " << i;
        wxRemoveFile(wxString::FromUTF8(dir / "grey.png"));
        wxRemoveFile(wxString::FromUTF8(dir / "out.png"));
    }
}

// The job fills the hidden colour and turns a mask into alpha on pixels of
// its own: the picture its caller handed over keeps its bytes.
TEST_F(Transparency, TheCallersPictureIsNotChanged)
{
    const wxImage translucent = Translucent(10, 6);
    wxImage masked = test::MakeNaturalImage(10, 6, 8);
    masked.SetRGB(wxRect(2, 2, 3, 3), 255, 0, 255);
    masked.SetMaskColour(255, 0, 255);
    for (const wxImage& picture : {translucent, masked}) {
        const wxImage before = picture.Copy();
        ASSERT_FALSE(Enlarge(picture, "out.png", 1).empty());
        EXPECT_TRUE(test::SamePixels(picture, before));
        EXPECT_EQ(picture.HasMask(), before.HasMask());
        ASSERT_TRUE(test::LoadImage(dir / "out.png").HasAlpha());
        wxRemoveFile(wxString::FromUTF8(dir / "out.png"));
    }
}
