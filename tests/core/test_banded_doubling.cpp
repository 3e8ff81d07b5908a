// A doubling pass done in bands of rows: the same bytes as the pass over the
// whole plane (which the other core tests hold to the literal reference), on
// windows that hold only the rows the pass says it reads, for bands of every
// height down to one row, planes of every small shape and a plane wider
// than the reference's packed key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestPlanes.h"
#include "core/BandedDoubling.h"
#include "core/DoublingPass.h"
#include "core/SeedGrid.h"
#include "support/Sanitizers.h"

using quillon::BandedDoubling;
using quillon::CancelFlag;
using quillon::DoublingPass;
using quillon::PlaneRows;
using quillon::testing::FewLevelsImage;
using quillon::testing::NaturalImage;
using quillon::testing::NoiseImage;
using quillon::testing::SourceImage;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMarker = 0xA5;

// Rows [top, top + count) of a plane in a heap block of exactly their size,
// so an address checker catches a read of any other row; padding bytes past
// each row hold the marker.
struct ExactRows {
    ExactRows(std::int64_t top, std::int64_t count, std::ptrdiff_t stride)
        : top(top), count(count), stride(stride),
          bytes(new std::uint8_t[std::size_t(std::max<std::int64_t>(count, 1) * stride)])
    {
        std::fill(bytes.get(), bytes.get() + std::max<std::int64_t>(count, 1) * stride, kMarker);
    }
    PlaneRows Rows() const { return {bytes.get(), stride, top}; }
    std::uint8_t* Row(std::int64_t r) const { return bytes.get() + (r - top) * stride; }

    std::int64_t top;
    std::int64_t count;
    std::ptrdiff_t stride;
    std::unique_ptr<std::uint8_t[]> bytes;
};

// The whole-plane pass.
Bytes WholePass(const SourceImage& src, bool lastPass)
{
    const int n = 2 * src.width, a = 2 * src.height;
    Bytes plane(std::size_t(n) * a, 0);
    DoublingPass pass;
    pass.Run(src.pixels.data(), src.width, src.height, src.width, plane.data(), n, a, n, nullptr,
             10, 90, lastPass, nullptr);
    return plane;
}

// The pass in bands of `step` rows. Before every band the windows are made
// anew, each holding only the rows the pass names (the destination's kept
// rows copied over, as a caller's window keeps them), so a read of any other
// row shows.
Bytes BandedPass(const SourceImage& src, bool lastPass, std::int64_t step)
{
    const int n = 2 * src.width, a = 2 * src.height;
    const std::ptrdiff_t stride = n + 5;
    BandedDoubling pass(src.width, src.height, lastPass, stride);
    EXPECT_EQ(pass.Width(), std::uint32_t(n));
    EXPECT_EQ(pass.Height(), std::uint32_t(a));
    Bytes plane(std::size_t(n) * a, kMarker);
    auto window = std::make_unique<ExactRows>(0, 0, stride);
    for (std::int64_t rowEnd = step; pass.RowsDone() < a; rowEnd += step) {
        const std::int64_t sourceTop = pass.SourceKeepFrom();
        const std::int64_t sourceEnd = pass.SourceEnd(rowEnd);
        ExactRows source(sourceTop, sourceEnd - sourceTop, src.width);
        for (std::int64_t r = sourceTop; r < sourceEnd; ++r)
            std::copy_n(src.pixels.data() + r * src.width, src.width, source.Row(r));

        const std::int64_t top = pass.DestinationKeepFrom();
        const std::int64_t end = pass.DestinationEnd(rowEnd);
        EXPECT_GE(top, window->top) << "a dropped row is asked for again";
        auto next = std::make_unique<ExactRows>(top, end - top, stride);
        for (std::int64_t r = top; r < std::min(end, window->top + window->count); ++r)
            std::copy_n(window->Row(r), stride, next->Row(r));
        window = std::move(next);

        const std::int64_t before = pass.RowsDone();
        EXPECT_TRUE(pass.Advance(rowEnd, source.Rows(), window->Rows(), nullptr));
        EXPECT_EQ(pass.RowsDone(), std::min<std::int64_t>(rowEnd, a));
        for (std::int64_t r = before; r < pass.RowsDone(); ++r) {
            std::copy_n(window->Row(r), n, plane.data() + r * n);
            EXPECT_TRUE(std::all_of(window->Row(r) + n, window->Row(r) + stride,
                                    [](std::uint8_t b) { return b == kMarker; }))
                << "row " << r << " written past its end";
        }
        if (::testing::Test::HasFailure())
            break;
    }
    return plane;
}

std::vector<SourceImage> SmallPlanes()
{
    // Every small shape: one and two pixels wide or high (no refinement, or
    // the side of 4 whose neighbours are pulled into the plane), odd and
    // even sides, and planes tall enough for bands far from both edges.
    const int sizes[][2] = {{1, 1},   {1, 6},   {6, 1},   {2, 2},  {2, 9},  {9, 2},
                            {3, 3},   {4, 4},   {5, 8},   {8, 5},  {3, 17}, {17, 3},
                            {13, 11}, {12, 14}, {31, 30}, {24, 41}};
    std::vector<SourceImage> planes;
    std::uint64_t seed = 900;
    for (const auto& size : sizes) {
        planes.push_back(NoiseImage(size[0], size[1], ++seed));
        planes.push_back(FewLevelsImage(size[0], size[1], ++seed));
        planes.push_back(NaturalImage(size[0], size[1], ++seed));
    }
    return planes;
}

} // namespace

TEST(SeedRows, MatchesTheWholeSeedGridInAnyRowRanges)
{
    const int sizes[][2] = {{1, 1}, {1, 4}, {4, 1}, {2, 2}, {2, 3}, {3, 2}, {5, 7}, {8, 6}};
    std::uint64_t seed = 40;
    for (const auto& size : sizes) {
        const SourceImage src = NoiseImage(size[0], size[1], ++seed);
        const int w = src.width, h = src.height, n = 2 * w, a = 2 * h;
        Bytes whole(std::size_t(n) * a, 0);
        ASSERT_TRUE(quillon::SeedGrid(src.pixels.data(), w, h, w, whole.data(), n, a, n, nullptr));
        for (int step : {1, 2, 3, a}) {
            SCOPED_TRACE(src.name + ", " + std::to_string(step) + " rows at a time");
            Bytes rows(whole.size(), kMarker);
            for (int first = 0; first < a; first += step) {
                const int end = std::min(a, first + step);
                // Only the source rows the function names, in a block of their size.
                const int sourceTop = first / 2;
                const int sourceEnd = std::min(h, (end - 1) / 2 + 2);
                ExactRows source(sourceTop, sourceEnd - sourceTop, w);
                for (int r = sourceTop; r < sourceEnd; ++r)
                    std::copy_n(src.pixels.data() + r * w, w, source.Row(r));
                ExactRows destination(first, end - first, n);
                ASSERT_TRUE(quillon::SeedRows(source.bytes.get(), w, sourceTop, w, h,
                                              destination.bytes.get(), n, first, first, end,
                                              nullptr));
                for (int r = first; r < end; ++r)
                    std::copy_n(destination.Row(r), n, rows.data() + r * n);
            }
            EXPECT_EQ(rows, whole);
        }
    }
}

TEST(BandedDoubling, MatchesTheWholePassForBandsOfAnyHeight)
{
    const std::vector<SourceImage> planes = SmallPlanes();
    for (const SourceImage& src : planes) {
        for (bool last : {false, true}) {
            const Bytes whole = WholePass(src, last);
            for (std::int64_t step : {1, 2, 3, 5, 8, 19, 1000}) {
                SCOPED_TRACE(src.name + (last ? ", last pass" : "") + ", bands of " +
                             std::to_string(step));
                ASSERT_TRUE(BandedPass(src, last, step) == whole);
            }
        }
    }
}

// Large enough that bands run far from both edges and a sweep's sample rows
// are kept across many bands; under a sanitizer a smaller plane.
TEST(BandedDoubling, MatchesTheWholePassOnALargerPlane)
{
    const int side = quillon::test::kAnySanitizer ? 60 : 150;
    const SourceImage src = NaturalImage(side, side + 7, 31);
    for (bool last : {false, true}) {
        const Bytes whole = WholePass(src, last);
        for (std::int64_t step : {1, 7, 64}) {
            SCOPED_TRACE(std::string(last ? "last pass, " : "") + "bands of " +
                         std::to_string(step));
            EXPECT_TRUE(BandedPass(src, last, step) == whole);
        }
    }
}

// Wider than 49,148 after the doubling: the width the literal reference's
// packed key cannot carry.
TEST(BandedDoubling, MatchesTheWholePassOnAVeryWidePlane)
{
    const SourceImage src = NoiseImage(24600, 3, 77);
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "last pass" : "not the last pass");
        EXPECT_TRUE(BandedPass(src, last, 1) == WholePass(src, last));
    }
}

TEST(BandedDoubling, AdvanceStopsAtACancel)
{
    const SourceImage src = NaturalImage(20, 20, 5);
    const std::ptrdiff_t stride = 40;
    BandedDoubling pass(20, 20, false, stride);
    Bytes source = src.pixels;
    Bytes destination(std::size_t(stride) * 40, 0);
    CancelFlag cancel{1};
    EXPECT_FALSE(
        pass.Advance(10, {source.data(), 20, 0}, {destination.data(), stride, 0}, &cancel));
    EXPECT_EQ(pass.RowsDone(), 0);
}
