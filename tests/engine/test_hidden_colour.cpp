// The colour under fully transparent pixels, filled in ring by ring from the
// visible ones: against the fill written out as it is defined (each pixel's
// ring its distance to the nearest visible pixel), on a row worked out by
// hand, and what it leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "EngineTestHelpers.h"
#include "engine/HiddenColour.h"

using namespace quillon;
using quillon::test::Bytes;

namespace {

// The fill as defined: a hidden pixel's ring is its distance to the nearest
// visible pixel in steps between neighbours of the eight (the larger of the
// two offsets); ring by ring, each takes the rounded mean of its neighbours
// on the ring before (the visible pixels before the first).
Bytes DefinedFill(Bytes rgb, const Bytes& alpha, int w, int h)
{
    std::vector<int> ring(alpha.size(), INT_MAX);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int vy = 0; vy < h; ++vy)
                for (int vx = 0; vx < w; ++vx)
                    if (alpha[std::size_t(vy) * w + vx] != 0)
                        ring[std::size_t(y) * w + x] =
                            std::min(ring[std::size_t(y) * w + x],
                                     std::max(std::abs(vx - x), std::abs(vy - y)));
    const int last = *std::max_element(ring.begin(), ring.end());
    for (int r = 1; r <= std::min(last, w + h); ++r) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (ring[std::size_t(y) * w + x] != r)
                    continue;
                unsigned sum[3] = {}, n = 0;
                for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
                    for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
                        if (ring[std::size_t(ny) * w + nx] == r - 1) {
                            for (int c = 0; c < 3; ++c)
                                sum[c] += rgb[(std::size_t(ny) * w + nx) * 3 + c];
                            ++n;
                        }
                for (int c = 0; c < 3; ++c)
                    rgb[(std::size_t(y) * w + x) * 3 + c] = std::uint8_t((sum[c] + n / 2) / n);
            }
        }
    }
    return rgb;
}

} // namespace

// Two visible ends, three hidden pixels between: each end's colour spreads
// one pixel, and the middle, on the second ring, takes the mean of both.
TEST(HiddenColour, ARowFillsFromBothEnds)
{
    Bytes rgb = {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 100, 51};
    const Bytes alpha = {255, 0, 0, 0, 1};
    ASSERT_TRUE(FillHiddenColour(rgb.data(), alpha.data(), 5, 1));
    EXPECT_EQ(rgb, (Bytes{10, 20, 30, 10, 20, 30, 105, 60, 41, 200, 100, 51, 200, 100, 51}));
}

TEST(HiddenColour, MatchesTheFillAsDefined)
{
    struct Case {
        const char* name;
        int w, h;
        int visiblePerMille; // how many pixels are visible
    };
    const Case cases[] = {
        {"a few visible pixels far apart", 31, 23, 15},
        {"half visible", 17, 12, 500},
        {"one column", 1, 19, 100},
        {"one row", 19, 1, 100},
        {"all visible", 6, 5, 1000},
        {"one hidden pixel", 1, 1, 0},
    };
    std::uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t count = std::size_t(c.w) * c.h;
        const Bytes rgb = test::RandomBytes(count * 3, ++seed);
        std::mt19937 rng(++seed);
        Bytes alpha(count);
        for (auto& a : alpha)
            a = int(rng() % 1000) < c.visiblePerMille ? std::uint8_t(1 + rng() % 255) : 0;
        Bytes filled = rgb;
        ASSERT_TRUE(FillHiddenColour(filled.data(), alpha.data(), c.w, c.h));
        EXPECT_EQ(filled, DefinedFill(rgb, alpha, c.w, c.h));
        // What is seen, even faintly, keeps its colour.
        for (std::size_t i = 0; i < count; ++i) {
            if (alpha[i] != 0) {
                ASSERT_TRUE(std::equal(rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3,
                                       filled.begin() + 3 * i));
            }
        }
    }
}

TEST(HiddenColour, APictureWithNothingVisibleKeepsItsColour)
{
    const Bytes rgb = test::RandomBytes(4 * 3 * 3, 7);
    Bytes filled = rgb;
    const Bytes alpha(4 * 3, 0);
    ASSERT_TRUE(FillHiddenColour(filled.data(), alpha.data(), 4, 3));
    EXPECT_EQ(filled, rgb);
}

TEST(HiddenColour, SurveySaysWhetherAPictureIsTranslucentAndHidesColour)
{
    struct Case {
        const char* name;
        Bytes alpha;
        bool translucent, hidden;
    };
    const Case cases[] = {
        {"opaque", {255, 255, 255}, false, false},
        {"one pixel short of opaque", {255, 254, 255}, true, false},
        {"a transparent pixel last", {255, 255, 0}, true, true},
        {"no pixel", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AlphaUse use = SurveyAlpha(c.alpha.data(), c.alpha.size());
        EXPECT_EQ(use.translucent, c.translucent);
        EXPECT_EQ(use.hidden, c.hidden);
    }
}

TEST(HiddenColour, ACancelStopsTheFill)
{
    Bytes rgb(9 * 4 * 3, 0);
    Bytes alpha(9 * 4, 0);
    alpha[0] = 255;
    rgb[0] = 200;
    CancelFlag cancel{1};
    EXPECT_FALSE(FillHiddenColour(rgb.data(), alpha.data(), 9, 4, &cancel));
    cancel = 0;
    EXPECT_TRUE(FillHiddenColour(rgb.data(), alpha.data(), 9, 4, &cancel));
    EXPECT_EQ(rgb[3 * 35], 200) << "the far corner filled";
}
