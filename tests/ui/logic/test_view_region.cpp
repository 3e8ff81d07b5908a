// The preview's cached region: where it lies, when it is reused and when the
// whole picture is squeezed into it instead of cut.
#include <gtest/gtest.h>

#include "ui/panel/ViewRegion.h"

namespace quillon {

// Found by the test framework next to ViewRect.
inline void PrintTo(const ViewRect& r, std::ostream* out)
{
    *out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

// `visible` is the view's rectangle in picture pixels, and `region` the part expected to be cached
// for it.
struct RegionCase {
    const char* what;
    ViewRect visible;
    int pictureWidth, pictureHeight;
    ViewRect region;
    bool squeezed;
};

TEST(ViewRegion, RegionIsTheViewWidenedByHalfAViewAndCutToThePicture)
{
    // The start moves back by half a view and stops at 0, and the size is twice the view, cut at
    // the picture's edge. For x = 1600 and a 400 wide view on a 2000 wide picture, the start is
    // 1400 and 800 columns are cut to 600. A start beyond the picture gives a negative size: 100 -
    // 1400 = -1300.
    const RegionCase cases[] = {
        {"small picture at the top left", {0, 0, 400, 300}, 100, 100, {0, 0, 100, 100}, true},
        {"large picture scrolled", {1000, 1000, 400, 300}, 4000, 3000, {800, 850, 800, 600}, false},
        {"scrolled fully right", {1600, 0, 400, 300}, 2000, 1000, {1400, 0, 600, 600}, false},
        {"never a column beyond the picture", {0, 0, 400, 300}, 799, 5000, {0, 0, 799, 600}, false},
        {"odd view sizes truncate", {5, 5, 401, 301}, 4000, 3000, {0, 0, 802, 602}, false},
        {"view beyond a smaller picture",
         {1600, 1200, 400, 300},
         100,
         100,
         {1400, 1050, -1300, -950},
         false},
        {"within one percent of the whole", {0, 0, 400, 300}, 808, 606, {0, 0, 800, 600}, true},
        {"just over one percent short", {0, 0, 400, 300}, 809, 600, {0, 0, 800, 600}, false},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewRect region = CachedRegion(c.visible, c.pictureWidth, c.pictureHeight);
        EXPECT_EQ(region, c.region);
        // An empty or negative region has nothing to squeeze, so `squeezed` is not checked for
        // such a row.
        if (region.width > 0 && region.height > 0) {
            EXPECT_EQ(SqueezesWholePicture(region, c.pictureWidth, c.pictureHeight), c.squeezed);
        }
    }
}

TEST(ViewRegion, ScrollingInsideTheCachedRegionNeedsNoRebuild)
{
    // 4000 x 3000 at (1000, 1000), view 400 x 300: cached (800, 850, 800, 600).
    const ViewRect cached{800, 850, 800, 600};
    // The cached region spans 800 to 1600 across and 850 to 1450 down, the view 1000 to 1400 and
    // 1000 to 1300. That leaves 200 columns and 150 rows on either side, and one pixel more must
    // force a rebuild.
    struct Move {
        int dx, dy;
        bool inside;
    } moves[] = {{0, 0, true},    {-200, 0, true},  {200, 0, true},
                 {0, -150, true}, {0, 150, true},   {-201, 0, false},
                 {201, 0, false}, {0, -151, false}, {0, 151, false}};
    for (const Move& m : moves) {
        const ViewRect visible = ClipToPicture({1000 + m.dx, 1000 + m.dy, 400, 300}, 4000, 3000);
        EXPECT_EQ(InsideCached(visible, cached), m.inside) << m.dx << ", " << m.dy;
    }
}

TEST(ViewRegion, VisibleRectIsClippedAtThePicturesEdges)
{
    // The view's size is cut to the picture, while a view that lies wholly inside comes back
    // unchanged.
    EXPECT_EQ(ClipToPicture({0, 0, 400, 300}, 100, 100), (ViewRect{0, 0, 100, 100}));
    EXPECT_EQ(ClipToPicture({50, 60, 400, 300}, 4000, 3000), (ViewRect{50, 60, 400, 300}));
    // A small picture's view fits in its cached region, so it is reused.
    EXPECT_TRUE(InsideCached(ClipToPicture({0, 0, 400, 300}, 100, 100), {0, 0, 100, 100}));
}

} // namespace
} // namespace quillon
