// Transparency over the checkerboard: the squares and their greys, where a
// part of a picture puts them, the mixing of colour and grey by the alpha,
// a mask colour, and pictures without transparency left as they are.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/panel/Checkerboard.h"

namespace quillon {
namespace {

TEST(Checkerboard, SquaresOfEightAlternateFromALightOneAtTheOrigin)
{
    struct Case {
        int x, y;
        unsigned char grey;
    };
    const Case cases[] = {
        {0, 0, kCheckerLight}, {7, 7, kCheckerLight},   {8, 0, kCheckerMid},
        {0, 8, kCheckerMid},   {8, 8, kCheckerLight},   {15, 3, kCheckerMid},
        {-1, 0, kCheckerMid},  {-8, -8, kCheckerLight}, {-9, 0, kCheckerLight},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckerGrey(c.x, c.y), c.grey) << c.x << ", " << c.y;
    EXPECT_EQ(CheckerGrey(4, 0, 4), kCheckerMid) << "squares of four";
}

// Transparent shows the grey, opaque the colour, and what lies between
// mixes them by the alpha, rounded to nearest.
TEST(Checkerboard, TheAlphaMixesTheColourWithTheGreyUnderIt)
{
    wxImage picture = test::MakeImage(16, 1, [](int, int, int c) { return c == 0 ? 255 : 0; });
    picture.SetAlpha();
    for (int x = 0; x < 16; ++x)
        picture.SetAlpha(x, 0, x == 0 ? 0 : x == 1 ? 255 : 128);
    const wxImage shown = OverCheckerboard(picture);
    ASSERT_TRUE(shown.IsOk());
    EXPECT_FALSE(shown.HasAlpha());
    EXPECT_EQ(shown.GetRed(0, 0), kCheckerLight);
    EXPECT_EQ(shown.GetGreen(0, 0), kCheckerLight);
    EXPECT_EQ(shown.GetRed(1, 0), 255);
    EXPECT_EQ(shown.GetGreen(1, 0), 0);
    // (255 x 128 + 204 x 127) / 255 = 229.6, 204 x 127 / 255 = 101.6 and
    // 153 x 127 / 255 = 76.2.
    EXPECT_EQ(shown.GetRed(2, 0), 230);
    EXPECT_EQ(shown.GetGreen(2, 0), 102);
    EXPECT_EQ(shown.GetGreen(8, 0), 76) << "over a mid grey square";
}

// A part of a larger picture cut at (left, top) keeps the squares where the
// whole picture has them, so a scrolled view does not shift the pattern.
TEST(Checkerboard, APartKeepsTheSquaresOfTheWholePicture)
{
    wxImage clear = test::MakeImage(40, 30, [](int, int, int) { return 0; });
    clear.SetAlpha();
    std::fill_n(clear.GetAlpha(), 40 * 30, 0);
    const wxImage whole = OverCheckerboard(clear);
    const wxImage part = OverCheckerboard(clear.GetSubImage(wxRect(5, 11, 20, 13)), 5, 11);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(part.GetRed(x, y), whole.GetRed(x + 5, y + 11)) << x << ", " << y;
}

TEST(Checkerboard, AMaskColourIsTransparentAndAPictureWithoutTransparencyStaysAsItIs)
{
    wxImage masked =
        test::MakeImage(3, 1, [](int x, int, int c) { return x == 1 && c != 1 ? 255 : 9; });
    masked.SetMaskColour(255, 9, 255);
    const wxImage shown = OverCheckerboard(masked);
    EXPECT_FALSE(shown.HasMask());
    EXPECT_EQ(shown.GetRed(0, 0), 9);
    EXPECT_EQ(shown.GetRed(1, 0), kCheckerLight);
    EXPECT_EQ(shown.GetBlue(1, 0), kCheckerLight);

    const wxImage opaque = test::MakeNaturalImage(9, 4);
    EXPECT_TRUE(OverCheckerboard(opaque).IsSameAs(opaque)) << "its very pixels, not a copy";
}

} // namespace
} // namespace quillon
