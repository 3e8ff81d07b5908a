// Window statistics: clamping, the per-sample record, window shapes and the
// record ring, checked against the reference recursion and against a plain
// enumeration of the window shapes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "TestPlanes.h"
#include "core/SampleStatistics.h"
#include "reference/RecursiveWindowStats.h"
#include "reference/ReferenceDoubling.h"

namespace ref = quillon::reference;
using quillon::NeighbourSet;
using quillon::NeighbourStats;
using quillon::SampleStatistics;
using quillon::reference::EncodePosition;
using quillon::reference::RecursiveWindowStats;
using quillon::testing::NoiseImage;
using quillon::testing::SourceImage;
using quillon::testing::ToRecord;

namespace {

struct SetUnderTest {
    const char* name;
    const NeighbourSet& production;
    const ref::Directions& reference;
};

const SetUnderTest kSets[] = {
    {"diagonal", quillon::DiagonalSet, ref::kDiagonal},
    {"axial", quillon::AxialSet, ref::kAxial},
};

// A plane of noise with the given destination size.
ref::Plane NoisePlane(int n, int a, std::uint64_t seed)
{
    const SourceImage img = NoiseImage(n, a, seed);
    ref::Plane p(n, a);
    p.pixels = img.pixels;
    return p;
}

// Statistics of destination pixel (row, column) at `level`, summed
// recursively from the production kernel's sample statistics.
ref::Record ProductionWindow(RecursiveWindowStats& stats, std::int64_t row, std::int64_t column,
                             int level)
{
    return ToRecord(stats.WindowStats(EncodePosition(column - 2, row - 2), level));
}

} // namespace

TEST(ClampSample, KeepsParityAgainstBothEdges)
{
    struct Case {
        std::int64_t v, limit, expected;
    };
    const Case cases[] = {
        // Near edge.
        {-1, 100, 1},
        {-2, 100, 0},
        {-7, 100, 1},
        {-8, 100, 0},
        {0, 100, 0},
        {1, 100, 1},
        // Far edge.
        {98, 100, 98},
        {99, 100, 99},
        {100, 100, 98},
        {101, 100, 99},
        {150, 100, 98},
        {151, 100, 99},
        // Smallest plane with a usable sample: one position per parity is left.
        {-3, 2, 1},
        {2, 2, 0},
        {5, 2, 1},
        // A side of 4 leaves limit 0: every coordinate lands on -2 or -1, that
        // is plane column 0 or 1, still inside the plane.
        {0, 0, -2},
        {1, 0, -1},
        {-4, 0, -2},
        {-1, 0, -1},
        {7, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "v " << c.v << " limit " << c.limit);
        EXPECT_EQ(SampleStatistics::ClampSample(c.v, c.limit), c.expected);
        EXPECT_EQ(ref::ClampSampleCoordinate(c.v, c.limit), c.expected);
    }
}

// One sample whose four neighbours are 10, 20, 30 and 40: the centre is
// trained clamped into the neighbours' range.
TEST(SampleStats, TargetIsTheCentreClampedIntoTheNeighbourRange)
{
    struct Case {
        int centre, target;
    };
    const Case cases[] = {{50, 40}, {5, 10}, {25, 25}, {10, 10}, {40, 40}};
    for (const SetUnderTest& set : kSets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << set.name << " centre " << c.centre);
            ref::Plane plane(10, 10, 77);
            // Sample (x, y) = (2, 2) is plane pixel (4, 4).
            plane.At(4, 4) = std::uint8_t(c.centre);
            for (int h = 0; h < 4; ++h)
                plane.At(4 + 2 * set.reference[h].dy, 4 + 2 * set.reference[h].dx) =
                    std::uint8_t(10 * (h + 1));

            RecursiveWindowStats stats;
            stats.SetPlane(plane.pixels.data(), plane.width, plane.width, plane.height);
            stats.SetSweepGeometry(set.production);
            const ref::Record got = ToRecord(stats.SampleStats(2, 2));
            const std::int64_t t = c.target;
            const ref::Record expected = {100, 200,  300,  400,    400,    600,    800,
                                          900, 1200, 1600, t * 10, t * 20, t * 30, t * 40};
            EXPECT_EQ(got, expected);
            EXPECT_EQ(ref::SampleRecord(plane, set.reference, 2, 2), expected);
        }
    }
}

// A black area just big enough for the level-3 windows of pixels (20, 20)
// and (21, 21) with their samples' neighbours (nine positions either way),
// framed by white: any sample outside the window would show.
TEST(WindowStats, BlackWindowGivesAnAllZeroRecord)
{
    ref::Plane plane(40, 40, 255);
    for (int r = 11; r <= 30; ++r)
        for (int c = 11; c <= 30; ++c)
            plane.At(r, c) = 0;
    RecursiveWindowStats stats;
    stats.SetPlane(plane.pixels.data(), plane.width, plane.width, plane.height);
    for (const SetUnderTest& set : kSets) {
        stats.SetSweepGeometry(set.production);
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE(::testing::Message() << set.name << " level " << level);
            EXPECT_EQ(ProductionWindow(stats, 20, 20, level), ref::Record{});
            EXPECT_EQ(ProductionWindow(stats, 21, 21, level), ref::Record{});
        }
        // One step further and the window reaches the white frame.
        EXPECT_NE(ProductionWindow(stats, 19, 19, 3), ref::Record{});
        EXPECT_NE(ProductionWindow(stats, 22, 22, 3), ref::Record{});
    }
}

// The level-3 diagonal window of a mid-plane pixel is the 8x8 block of source
// pixels around it; entry 0 sums the square of the pixel two rows up and two
// columns left of each.
TEST(WindowStats, DiagonalLevel3IsTheSurroundingEightByEightBlock)
{
    const ref::Plane plane = NoisePlane(60, 50, 31);
    RecursiveWindowStats stats;
    stats.SetPlane(plane.pixels.data(), plane.width, plane.width, plane.height);
    stats.SetSweepGeometry(quillon::DiagonalSet);
    for (int Y : {21, 25}) {
        for (int X : {29, 31}) {
            SCOPED_TRACE(::testing::Message() << "pixel " << Y << "," << X);
            std::int64_t entry0 = 0;
            int positions = 0;
            for (int dy = -7; dy <= 7; dy += 2) {
                for (int dx = -7; dx <= 7; dx += 2) {
                    const std::int64_t p = plane.At(Y + dy - 2, X + dx - 2);
                    entry0 += p * p;
                    ++positions;
                }
            }
            ASSERT_EQ(positions, 64);
            const ref::Record got = ProductionWindow(stats, Y, X, 3);
            EXPECT_EQ(got[0], entry0);
            EXPECT_EQ(got, ref::WindowRecord(plane, ref::kDiagonal, Y, X, 3));
        }
    }
}

TEST(WindowStats, WindowShapesHoldFourToTheLevelDistinctPositions)
{
    for (const SetUnderTest& set : kSets) {
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE(::testing::Message() << set.name << " level " << level);
            const auto shape = ref::WindowShape(set.reference, level);
            EXPECT_EQ(shape.size(), std::size_t(1) << (2 * level));
        }
    }
}

TEST(StatsRing, The1025thRecordIsSlotZeroAgain)
{
    const ref::Plane plane = NoisePlane(20, 20, 5);
    RecursiveWindowStats stats;
    stats.SetPlane(plane.pixels.data(), plane.width, plane.width, plane.height);
    stats.SetSweepGeometry(quillon::DiagonalSet);
    EXPECT_EQ(stats.RingIndex(), 0);

    const NeighbourStats* first = &stats.SampleStats(0, 0);
    for (int i = 1; i < RecursiveWindowStats::kRingSize; ++i)
        stats.SampleStats(i % 7, i % 5);
    EXPECT_EQ(stats.RingIndex(), 1024);
    const NeighbourStats* again = &stats.SampleStats(3, 3);
    EXPECT_EQ(again, first);
    EXPECT_EQ(stats.RingIndex(), 1);

    // A level-3 window takes 1 + 4 + 16 + 64 records.
    stats.SetPlane(plane.pixels.data(), plane.width, plane.width, plane.height);
    EXPECT_EQ(stats.RingIndex(), 0);
    stats.WindowStats(EncodePosition(7, 7), 3);
    EXPECT_EQ(stats.RingIndex(), 85);
}

// Windows summed across the wrap of the ring must not overwrite records
// still being summed.
TEST(StatsRing, WindowsAcrossTheWrapAreUnharmed)
{
    const ref::Plane plane = NoisePlane(30, 30, 6);
    RecursiveWindowStats stats;
    stats.SetPlane(plane.pixels.data(), plane.width, plane.width, plane.height);
    for (const SetUnderTest& set : kSets) {
        stats.SetSweepGeometry(set.production);
        const ref::Record expected = ref::WindowRecord(plane, set.reference, 15, 15, 3);
        for (int before = 930; before < 1024; before += 3) {
            SCOPED_TRACE(::testing::Message() << set.name << " after " << before);
            stats.SetPlane(plane.pixels.data(), plane.width, plane.width, plane.height);
            for (int i = 0; i < before; ++i)
                stats.SampleStats(1, 1);
            ASSERT_EQ(ProductionWindow(stats, 15, 15, 3), expected);
        }
    }
}

// Every pixel of planes of many shapes (including sides of 4, where reads are
// guarded, and sides of 6, the smallest usable), every level, both sets:
// production, the packed-key recursion, the coordinate recursion and the
// enumerated shape all agree.
TEST(WindowStats, MatchesReferenceOnEveryPixelOfSmallPlanes)
{
    const std::array<int, 2> sizes[] = {{4, 4},   {4, 6},   {6, 4},  {4, 14}, {14, 4},
                                        {6, 6},   {6, 18},  {18, 6}, {8, 10}, {10, 8},
                                        {16, 14}, {26, 20}, {62, 34}};
    std::uint64_t seed = 1;
    for (const auto& size : sizes) {
        const int n = size[0], a = size[1];
        const ref::Plane plane = NoisePlane(n, a, ++seed);
        // The production plane has padded rows, so a stride mix-up shows.
        const std::ptrdiff_t stride = n + 3;
        std::vector<std::uint8_t> buffer(std::size_t(stride) * a, 0);
        for (int r = 0; r < a; ++r)
            for (int c = 0; c < stride; ++c)
                buffer[r * stride + c] = c < n ? plane.At(r, c) : std::uint8_t(200 + c);
        RecursiveWindowStats stats;
        stats.SetPlane(buffer.data(), stride, n, a);
        for (const SetUnderTest& set : kSets) {
            stats.SetSweepGeometry(set.production);
            for (int level = 0; level <= 3; ++level) {
                for (int Y = 0; Y < a; ++Y) {
                    for (int X = 0; X < n; ++X) {
                        SCOPED_TRACE(::testing::Message()
                                     << n << "x" << a << " " << set.name << " level " << level
                                     << " pixel " << Y << "," << X);
                        const ref::Record packed = ref::WindowRecord(
                            plane, set.reference, Y, X, level, ref::Addressing::PackedKey);
                        ASSERT_EQ(ref::WindowRecord(plane, set.reference, Y, X, level,
                                                    ref::Addressing::Coordinates),
                                  packed);
                        ASSERT_EQ(ref::WindowRecordFromShape(plane, set.reference, Y, X, level),
                                  packed);
                        ASSERT_EQ(ProductionWindow(stats, Y, X, level), packed);
                    }
                }
            }
        }
    }
}

namespace {

// A plane too wide or too tall for the 32-bit key: production windows next
// to the far edges against the enumerated shapes and the coordinate
// recursion.
void CheckWindowsNearFarEdges(int n, int a, int firstRow, int firstColumn)
{
    ASSERT_FALSE(ref::FitsPackedKey(n, a));
    const ref::Plane plane = NoisePlane(n, a, std::uint64_t(n) * 7 + a);
    RecursiveWindowStats stats;
    stats.SetPlane(plane.pixels.data(), n, n, a);
    for (const SetUnderTest& set : kSets) {
        stats.SetSweepGeometry(set.production);
        for (int level = 1; level <= 3; ++level) {
            for (int Y = firstRow; Y < a; ++Y) {
                for (int X = firstColumn; X < n; ++X) {
                    SCOPED_TRACE(::testing::Message()
                                 << n << "x" << a << " " << set.name << " level " << level
                                 << " pixel " << Y << "," << X);
                    const ref::Record shape =
                        ref::WindowRecordFromShape(plane, set.reference, Y, X, level);
                    ASSERT_EQ(ProductionWindow(stats, Y, X, level), shape);
                    ASSERT_EQ(ref::WindowRecord(plane, set.reference, Y, X, level), shape);
                }
            }
        }
    }
}

} // namespace

TEST(WindowStats, WidePlaneBeyondThePackedKeyKeepsItsWindows)
{
    // 49,200 columns: positions near the right edge reach x = 49,201.
    CheckWindowsNearFarEdges(49200, 6, 0, 49200 - 24);
}

TEST(WindowStats, TallPlaneBeyondThePackedKeyKeepsItsWindows)
{
    // 16,400 rows: positions near the bottom reach y = 16,401.
    CheckWindowsNearFarEdges(8, 16400, 16400 - 24, 0);
}

// The widest and tallest planes the 32-bit key still covers: the packed-key
// recursion is exact up to its last position.
TEST(WindowStats, PackedKeyCoversPlanesUpToItsLimits)
{
    ASSERT_TRUE(ref::FitsPackedKey(49148, 6));
    ASSERT_TRUE(ref::FitsPackedKey(8, 16380));
    ASSERT_FALSE(ref::FitsPackedKey(49150, 6));
    ASSERT_FALSE(ref::FitsPackedKey(8, 16382));
    struct Case {
        int n, a, firstRow, firstColumn;
    };
    for (const Case& c : {Case{49148, 6, 0, 49148 - 12}, Case{8, 16380, 16380 - 12, 0}}) {
        const ref::Plane plane = NoisePlane(c.n, c.a, 17);
        for (const SetUnderTest& set : kSets) {
            // Up to the last refined pixel, (a - 2, n - 2).
            for (int Y = c.firstRow; Y <= c.a - 2; ++Y) {
                for (int X = c.firstColumn; X <= c.n - 2; ++X) {
                    SCOPED_TRACE(::testing::Message() << c.n << "x" << c.a << " " << set.name
                                                      << " pixel " << Y << "," << X);
                    ASSERT_EQ(ref::WindowRecord(plane, set.reference, Y, X, 3,
                                                ref::Addressing::PackedKey),
                              ref::WindowRecordFromShape(plane, set.reference, Y, X, 3));
                }
            }
        }
    }
}
