/*
 * Checks how a w x h byte plane is doubled to 2w x 2h: source pixels land on even rows and
 * columns, and the gaps take averages or edge copies. Fixed examples pin exact bytes, then shapes
 * up to 7x7 are compared with a reference run on the same pixels. The remaining tests cover the
 * cancel flag, whose state decides between a true return with a filled plane and a false return
 * with an untouched one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TestPlanes.h"
#include "core/SeedGrid.h"
#include "reference/ReferenceDoubling.h"

using quillon::CancelFlag;
using quillon::SeedGrid;
using quillon::testing::NoiseImage;
using quillon::testing::SourceImage;

TEST(SeedGrid, TwoByTwoSource)
{
    const std::uint8_t source[] = {10, 20, 30, 40};
    std::vector<std::uint8_t> d(16, 0);
    CancelFlag cancel{0};
    ASSERT_TRUE(SeedGrid(source, 2, 2, 2, d.data(), 4, 4, 4, &cancel));
    // Row 0 is 10, (10+20)/2 = 15, 20, then 20 again because nothing lies to its right. In row 1
    // the even columns average vertically, (10+30)/2 = 20 and (20+40)/2 = 30, while column 1 holds
    // 15 like the pixel above it, not 25, the mean of all four. Row 3 repeats row 2.
    const std::vector<std::uint8_t> expected = {10, 15, 20, 20, 20, 15, 30, 30,
                                                30, 35, 40, 40, 30, 35, 40, 40};
    EXPECT_EQ(d, expected);
}

namespace {

struct SeedCase {
    const char* name;
    std::uint32_t w, h;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> expected; // 2w x 2h, row by row
};

} // namespace

// Small sources worked out by hand, covering the degenerate shapes where the
// border loops do not run and the rounding of the averages.
TEST(SeedGrid, HandWorkedSources)
{
    const SeedCase cases[] = {
        {"1x1 replicates", 1, 1, {7}, {7, 7, 7, 7}},
        {"one pixel wide: column copies, vertical averages round down",
         1,
         3,
         {10, 13, 255},
         {10, 10, 11, 11, 13, 13, 134, 134, 255, 255, 255, 255}},
        {"one pixel high: both row steps agree, horizontal averages round down",
         3,
         1,
         {254, 255, 10},
         {254, 254, 255, 132, 10, 10, 254, 254, 255, 132, 10, 10}},
        {"2x1: 10 and 13 average to 11", 2, 1, {10, 13}, {10, 11, 13, 13, 10, 11, 13, 13}},
        {"1x2: 255 and 254 average to 254",
         1,
         2,
         {255, 254},
         {255, 255, 254, 254, 254, 254, 254, 254}},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler 0x5A (90) occurs in none of the expected results, so a pixel left unwritten
        // fails the comparison.
        std::vector<std::uint8_t> d(4 * c.w * c.h, 0x5A);
        CancelFlag cancel{0};
        ASSERT_TRUE(
            SeedGrid(c.source.data(), c.w, c.h, c.w, d.data(), 2 * c.w, 2 * c.h, 2 * c.w, &cancel));
        EXPECT_EQ(d, c.expected);
    }
}

// Against the literal reference on many shapes, with padded source and
// destination rows: the padding of either must neither be read nor written.
TEST(SeedGrid, MatchesReferenceAndLeavesRowPaddingAlone)
{
    const std::uint8_t sentinel = 0xA7;
    for (int h = 1; h <= 7; ++h) {
        for (int w = 1; w <= 7; ++w) {
            for (int padding : {0, 5}) {
                SCOPED_TRACE(::testing::Message() << w << "x" << h << " padding " << padding);
                // With w at most 7, the seed differs for every shape (w = 3, h = 2 gives 203) but
                // is the same for both paddings.
                const SourceImage img = NoiseImage(w, h, 100 * h + w);
                const std::ptrdiff_t ss = w + padding;
                std::vector<std::uint8_t> source(std::size_t(ss) * h, 0);
                for (int i = 0; i < h; ++i) {
                    // Padding bytes get 255 - j instead of staying zero, so an average that reads
                    // past column w - 1 would normally differ from the reference.
                    for (int j = 0; j < ss; ++j)
                        source[i * ss + j] = j < w ? img.At(i, j) : std::uint8_t(255 - j);
                }
                const int n = 2 * w, a = 2 * h;
                const std::ptrdiff_t ds = n + padding;
                std::vector<std::uint8_t> d(std::size_t(ds) * a, sentinel);
                CancelFlag cancel{0};
                ASSERT_TRUE(SeedGrid(source.data(), w, h, ss, d.data(), n, a, ds, &cancel));

                // The reference reads the unpadded pixels with stride w, so source padding cannot
                // influence the expected values.
                const auto expected = quillon::reference::Seed(img.pixels.data(), w, h, w);
                for (int r = 0; r < a; ++r) {
                    for (int c = 0; c < ds; ++c) {
                        const std::uint8_t want = c < n ? expected.At(r, c) : sentinel;
                        ASSERT_EQ(d[r * ds + c], want) << "row " << r << " column " << c;
                    }
                }
            }
        }
    }
}

TEST(SeedGrid, CancelSetBeforeTheCallWritesNothing)
{
    const SourceImage img = NoiseImage(5, 4, 9);
    std::vector<std::uint8_t> d(10 * 8, 0x33);
    CancelFlag cancel{1};
    EXPECT_FALSE(SeedGrid(img.pixels.data(), 5, 4, 5, d.data(), 10, 8, 10, &cancel));
    // Comparing all 80 bytes also catches a partial write before the flag is noticed.
    EXPECT_EQ(d, std::vector<std::uint8_t>(10 * 8, 0x33));
}

TEST(SeedGrid, RunsWithoutACancelFlag)
{
    const std::uint8_t source[] = {10, 20, 30, 40};
    std::vector<std::uint8_t> d(16, 0);
    ASSERT_TRUE(SeedGrid(source, 2, 2, 2, d.data(), 4, 4, 4, nullptr));
    // Index 5 is row 1, column 1 of the four-wide result; 15 differs from the initial zero, so the
    // call must have written it.
    EXPECT_EQ(d[5], 15);
}
