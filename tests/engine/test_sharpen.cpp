#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "EngineTestHelpers.h"
#include "SharpenReference.h"
#include "engine/Sharpen.h"

using namespace quillon;
using quillon::test::Bytes;
using quillon::test::Generate;
using quillon::test::MakePlane;
using quillon::test::PlaneBytes;
using quillon::test::RandomBytes;
using quillon::test::ReferenceSharpen;
using quillon::test::SharpenCopy;

namespace {

int Pixel(const Bytes& bytes, int W, int x, int y)
{
    return bytes[std::size_t(y) * W + x];
}

} // namespace

TEST(Sharpen, RampPixelExamples)
{
    struct Case {
        const char* name;
        std::function<int(int, int)> f;
        std::uint32_t amount;
        int expected;
    };
    const Case cases[] = {
        // mean 132.43, r = 100 + 0.24 x (100 - 132.43) = 92.22, block 80..100
        {"falling ramp, amount 3", [](int x, int) { return 200 - 10 * x; }, 3, 92},
        // r = 100 + 0.16 x (100 - 132.43) = 94.81: truncated, not rounded to 95
        {"falling ramp, amount 2", [](int x, int) { return 200 - 10 * x; }, 2, 94},
        // r = 92.22 lies below the block minimum 100
        {"rising ramp, amount 3", [](int x, int) { return 10 * x; }, 3, 100},
        {"falling ramp, amount 0", [](int x, int) { return 200 - 10 * x; }, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = Generate(20, 10, c.f);
        const Bytes result = SharpenCopy(source, 20, 10, c.amount);
        EXPECT_EQ(Pixel(result, 20, 10, 4), c.expected);
        EXPECT_EQ(result, ReferenceSharpen(source, 20, 10, c.amount));
    }
}

TEST(Sharpen, PlanesItLeavesUnchanged)
{
    struct Case {
        const char* name;
        int W, H;
        std::function<int(int, int)> f;
        std::uint32_t amount;
    };
    const Bytes noise = RandomBytes(23 * 17, 5);
    const Case cases[] = {
        // the mean is 49k / 37, not k, but the clamp block holds only k
        {"uniform 90", 16, 12, [](int, int) { return 90; }, 3},
        {"uniform 255", 16, 12, [](int, int) { return 255; }, 5},
        {"uniform 1", 16, 12, [](int, int) { return 1; }, 2},
        {"black", 16, 12, [](int, int) { return 0; }, 3},
        {"amount 0 on noise", 23, 17, [&](int x, int y) { return noise[std::size_t(y) * 23 + x]; },
         0},
        {"step 50 to 200", 20, 10, [](int x, int) { return x < 10 ? 50 : 200; }, 3},
        {"horizontal step", 12, 20, [](int, int y) { return y < 9 ? 30 : 220; }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = Generate(c.W, c.H, c.f);
        EXPECT_EQ(SharpenCopy(source, c.W, c.H, c.amount), source);
    }
}

TEST(Sharpen, MatchesTheDefinitionOnRandomPlanes)
{
    struct Case {
        const char* name;
        int W, H;
        std::uint32_t amount;
        std::function<int(std::uint8_t)> shape; // applied to random bytes
    };
    const Case cases[] = {
        {"full range, amount 3", 24, 19, 3, [](std::uint8_t b) { return b; }},
        {"full range, amount 2", 19, 24, 2, [](std::uint8_t b) { return b; }},
        {"full range, amount 7", 16, 16, 7, [](std::uint8_t b) { return b; }},
        // Larger amounts on many pixels: the few bytes that depend on the last
        // bit of the deviation, which the formula mostly cancels, show up.
        {"large plane, amount 5", 160, 120, 5, [](std::uint8_t b) { return b; }},
        {"large plane, amount 10", 160, 120, 10, [](std::uint8_t b) { return b; }},
        // small differences: the fractions of r decide the bytes
        {"low contrast", 21, 18, 3, [](std::uint8_t b) { return 120 + b % 4; }},
        // mostly black: windows with all-zero and near-zero deviation
        {"sparse", 22, 20, 3, [](std::uint8_t b) { return b < 200 ? 0 : b; }},
        {"sparse two levels", 22, 20, 2,
         [](std::uint8_t b) { return b < 128 ? 0 : (b < 200 ? 37 : 38); }},
    };
    std::uint32_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes source = RandomBytes(std::size_t(c.W) * c.H, seed++);
        for (auto& b : source)
            b = std::uint8_t(c.shape(b));
        const Bytes result = SharpenCopy(source, c.W, c.H, c.amount);
        EXPECT_EQ(result, ReferenceSharpen(source, c.W, c.H, c.amount));
        EXPECT_NE(result, source) << "the case should change some pixels";
    }
}

TEST(Sharpen, ZeroDeviationKeepsThePixel)
{
    // 37 window values of 100 and 12 zeros: the mean is 100 and the weighted
    // deviation 0, so the ratio falls back on its floor and r = v. One zero
    // sits in the clamp block (columns and rows 3..5), so the block would let
    // a wrong r through.
    const int W = 8, H = 8;
    Bytes source(W * H, 100);
    const int zeros[12][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1},
                              {5, 5}, {5, 6}, {4, 6}, {6, 5}, {6, 4}, {6, 3}};
    for (const auto& z : zeros)
        source[std::size_t(z[1]) * W + z[0]] = 0;
    const Bytes result = SharpenCopy(source, W, H, 3);
    EXPECT_EQ(Pixel(result, W, 3, 3), 100);
    EXPECT_EQ(result, ReferenceSharpen(source, W, H, 3));
}

TEST(Sharpen, WritesOnlyTheInteriorRange)
{
    // Each size is sharpened twice, into destinations prefilled with 0 and
    // with 255: a pixel that is written gets the same value both times, a
    // pixel that is not keeps the fill.
    struct Case {
        int W, H;
    };
    for (const Case& c : {Case{8, 8}, Case{9, 8}, Case{8, 11}, Case{13, 10}}) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
        const Bytes source = RandomBytes(std::size_t(c.W) * c.H, c.W * 100 + c.H);
        auto s = MakePlane(c.W, c.H, source);
        auto zeros = MakePlane(c.W, c.H, Bytes(source.size(), 0));
        auto full = MakePlane(c.W, c.H, Bytes(source.size(), 255));
        CancelFlag cancel{0};
        EXPECT_FALSE(Sharpen(*s, *zeros, 3, &cancel));
        EXPECT_FALSE(Sharpen(*s, *full, 3, &cancel));
        const Bytes a = PlaneBytes(*zeros);
        const Bytes b = PlaneBytes(*full);
        int written = 0;
        for (int y = 0; y < c.H; ++y) {
            for (int x = 0; x < c.W; ++x) {
                const bool inside = x >= 3 && x < c.W - 4 && y >= 3 && y < c.H - 4;
                const int first = Pixel(a, c.W, x, y);
                const int second = Pixel(b, c.W, x, y);
                if (inside) {
                    EXPECT_EQ(first, second) << "(" << x << ", " << y << ")";
                    ++written;
                } else {
                    EXPECT_EQ(first, 0) << "(" << x << ", " << y << ")";
                    EXPECT_EQ(second, 255) << "(" << x << ", " << y << ")";
                }
            }
        }
        EXPECT_EQ(written, (c.W - 7) * (c.H - 7));
    }
}

TEST(Sharpen, PlanesNarrowerOrLowerThanEightAreNotTouched)
{
    struct Case {
        int W, H;
    };
    for (const Case& c : {Case{7, 20}, Case{20, 7}, Case{7, 7}, Case{1, 1}, Case{3, 12}}) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
        const std::size_t count = std::size_t(c.W) * c.H;
        auto s = MakePlane(c.W, c.H, RandomBytes(count, 3));
        auto d = MakePlane(c.W, c.H, Bytes(count, 77));
        CancelFlag cancel{0};
        EXPECT_FALSE(Sharpen(*s, *d, 3, &cancel));
        EXPECT_EQ(PlaneBytes(*d), Bytes(count, 77));
    }
}

TEST(Sharpen, CancelledBeforeTheCallWritesNothing)
{
    const Bytes source = RandomBytes(20 * 16, 9);
    auto s = MakePlane(20, 16, source);
    auto d = MakePlane(20, 16, Bytes(source.size(), 0));
    CancelFlag cancel{1};
    EXPECT_TRUE(Sharpen(*s, *d, 3, &cancel));
    EXPECT_EQ(PlaneBytes(*d), Bytes(source.size(), 0));
}
