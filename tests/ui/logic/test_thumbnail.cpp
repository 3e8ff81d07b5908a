// The 32 x 32 list icons: the scale, size and place of the picture in them.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/panel/Checkerboard.h"
#include "ui/panel/Thumbnail.h"

namespace quillon {

// Found by the test framework next to RgbBytes.
inline void PrintTo(const RgbBytes& c, std::ostream* out)
{
    *out << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ")";
}

namespace {

constexpr RgbBytes kWhite{255, 255, 255};

RgbBytes PixelOf(const wxImage& image, int x, int y)
{
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

struct LayoutCase {
    int width, height;
    int divisor, thumbWidth, thumbHeight, left, top;
};

TEST(Thumbnail, LayoutOfTheListedPictureSizes)
{
    const LayoutCase cases[] = {
        {640, 480, 21, 30, 22, 1, 5},
        {1024, 768, 34, 30, 22, 1, 5},
        {800, 600, 26, 30, 23, 1, 5},
        {3000, 2000, 100, 29, 19, 2, 7}, // the single-precision scale is just under 0.01
        {90, 45, 3, 30, 15, 1, 9},
        {100, 100, 3, 33, 33, 0, 0}, // one column and row fall off the square
        {50, 40, 1, 50, 40, -9, -4}, // only the middle is seen
        {45, 90, 3, 15, 30, 9, 1},   // the height is the larger side
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const ThumbnailLayout layout = LayoutThumbnail(c.width, c.height);
        EXPECT_EQ(layout.divisor, c.divisor);
        EXPECT_EQ(layout.width, c.thumbWidth);
        EXPECT_EQ(layout.height, c.thumbHeight);
        EXPECT_EQ(layout.left, c.left);
        EXPECT_EQ(layout.top, c.top);
        EXPECT_TRUE(layout.HasPicture());
    }
}

TEST(Thumbnail, PicturesUnderThirtyPixelsGiveABlankIcon)
{
    for (auto [w, h] : {std::pair{20, 10}, {29, 29}, {1, 1}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        EXPECT_FALSE(LayoutThumbnail(w, h).HasPicture());
        const Thumbnail icon =
            MakeThumbnail(test::MakeImage(w, h, [](int, int, int) { return 9; }), kWhite);
        EXPECT_EQ(icon.mask, kWhite) << "a blank icon is masked in the list's own colour";
        ASSERT_EQ(icon.icon.GetWidth(), 32);
        ASSERT_EQ(icon.icon.GetHeight(), 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(PixelOf(icon.icon, x, y), icon.mask);
    }
}

TEST(Thumbnail, PictureIsCentredOnAnUnusedMaskColour)
{
    // A picture that uses (1, 0, 0) itself: the mask must be another colour.
    const wxImage picture = test::MakeImage(
        640, 480, [](int, int, int c) { return static_cast<std::uint8_t>(c == 0 ? 1 : 0); });
    const Thumbnail icon = MakeThumbnail(picture, kWhite);
    ASSERT_EQ(icon.mask, (RgbBytes{2, 0, 0}));
    auto isMask = [&](int x, int y) { return PixelOf(icon.icon, x, y) == icon.mask; };
    // 30 x 22 pasted at (1, 5): the frame around it is mask, the inside is not.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 1 && x < 31 && y >= 5 && y < 27;
            ASSERT_EQ(isMask(x, y), !inside) << x << ", " << y;
        }
}

// A transparent picture's icon shows the checkerboard's greys in small
// squares where the picture is transparent, its colour where it is opaque,
// and the mask colour around it as before.
TEST(Thumbnail, TransparencyShowsTheCheckerboard)
{
    wxImage picture = test::MakeImage(60, 60, [](int, int, int c) { return c == 2 ? 200 : 0; });
    picture.SetAlpha();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            picture.SetAlpha(x, y, x < 30 ? 0 : 255);
    const Thumbnail icon = MakeThumbnail(picture, kWhite);
    // 30 x 30 pasted at (1, 1); its left half transparent.
    EXPECT_EQ(PixelOf(icon.icon, 1, 1), (RgbBytes{kCheckerLight, kCheckerLight, kCheckerLight}));
    EXPECT_EQ(PixelOf(icon.icon, 1 + kThumbnailCheckerSquare, 1),
              (RgbBytes{kCheckerMid, kCheckerMid, kCheckerMid}));
    EXPECT_EQ(PixelOf(icon.icon, 20, 10), (RgbBytes{0, 0, 200}));
    EXPECT_EQ(PixelOf(icon.icon, 0, 0), icon.mask);
    EXPECT_NE(icon.mask, (RgbBytes{kCheckerLight, kCheckerLight, kCheckerLight}));
}

} // namespace
} // namespace quillon
