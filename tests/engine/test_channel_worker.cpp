#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestHelpers.h"
#include "core/DoublingPass.h"
#include "engine/ChannelWorker.h"
#include "engine/Sharpen.h"

using namespace quillon;
using quillon::test::Bytes;
using quillon::test::MakePlane;
using quillon::test::PlaneBytes;
using quillon::test::RandomBytes;
using quillon::test::WorkerPlanes;

namespace {

struct PlaneState {
    Bytes bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ScheduleResult {
    PlaneState work;   // A: the last sharpened input of a pass
    PlaneState result; // B: the enlarged channel
};

// The worker's schedule built by hand from the public pieces, on planes of
// exactly the size of each stage: sharpen 3, then n doubling passes with
// sharpen 2 between them and none after the last.
ScheduleResult HandBuiltSchedule(const Bytes& source, std::uint32_t w, std::uint32_t h,
                                 std::uint32_t n, bool sharpen = true)
{
    CancelFlag cancel{0};
    auto original = MakePlane(w, h, source);
    auto a = MakePlane(w, h, source);
    if (sharpen)
        Sharpen(*original, *a, 3, &cancel);

    DoublingPass pass;
    std::unique_ptr<ChannelPlane> b;
    std::uint32_t W = w, H = h;
    for (std::uint32_t u = 0; u < n; ++u) {
        const bool last = u == n - 1;
        b = MakePlane(2 * W, 2 * H, Bytes(std::size_t(4) * W * H, 0));
        pass.Run(a->Data(), W, H, W, b->Data(), 2 * W, 2 * H, 2 * W, nullptr, int(10 + 80 * u / n),
                 int(10 + 80 * (u + 1) / n), last, &cancel);
        W *= 2;
        H *= 2;
        if (!last) {
            a = MakePlane(W, H, PlaneBytes(*b));
            if (sharpen)
                Sharpen(*b, *a, 2, &cancel);
        }
    }
    return {{PlaneBytes(*a), a->Width(), a->Height()}, {PlaneBytes(*b), W, H}};
}

ScheduleResult RunWorker(WorkerPlanes& planes, std::uint32_t n, CancelFlag& cancel,
                         ProgressTarget* progress)
{
    ChannelWorker worker(&planes.workSlot, &planes.resultSlot, n, &cancel, progress);
    EXPECT_EQ(worker.Entry(), 0);
    return {{PlaneBytes(planes.work), planes.work.Width(), planes.work.Height()},
            {PlaneBytes(planes.result), planes.result.Width(), planes.result.Height()}};
}

void ExpectSame(const PlaneState& actual, const PlaneState& expected, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_TRUE(actual.bytes == expected.bytes) << "bytes differ";
}

} // namespace

TEST(ChannelWorker, PassRanges)
{
    struct Case {
        std::uint32_t n;
        std::vector<int> bounds; // start of every pass, then the end of the last
    };
    const Case cases[] = {
        {1, {10, 90}},
        {2, {10, 50, 90}},
        {3, {10, 36, 63, 90}},
        {4, {10, 30, 50, 70, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        for (std::uint32_t u = 0; u <= c.n; ++u)
            EXPECT_EQ(ChannelWorker::PassStart(u, c.n), c.bounds[u]) << "u = " << u;
    }
}

TEST(ChannelWorker, RunsTheScheduleForEveryPassCount)
{
    struct Case {
        std::uint32_t n, w, h;
        std::vector<int> progress; // four reports per pass
    };
    const Case cases[] = {
        {1, 11, 9, {10, 36, 62, 90}},
        {2, 9, 8, {10, 23, 36, 50, 50, 63, 76, 90}},
        {3, 6, 5, {10, 18, 26, 36, 36, 45, 54, 63, 63, 72, 81, 90}},
        {4, 3, 4, {10, 16, 22, 30, 30, 36, 42, 50, 50, 56, 62, 70, 70, 76, 82, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        const Bytes source = RandomBytes(std::size_t(c.w) * c.h, 40 + c.n);
        const ScheduleResult expected = HandBuiltSchedule(source, c.w, c.h, c.n);
        ASSERT_EQ(expected.result.width, c.w << c.n);
        ASSERT_EQ(expected.result.height, c.h << c.n);
        ASSERT_NE(expected.result.bytes,
                  HandBuiltSchedule(source, c.w, c.h, c.n, false).result.bytes)
            << "the case must show whether the sharpening runs";

        WorkerPlanes planes(source, c.w, c.h, c.n);
        CancelFlag cancel{0};
        test::RecordingPanel progress;
        const ScheduleResult actual = RunWorker(planes, c.n, cancel, &progress);
        ExpectSame(actual.result, expected.result, "result plane");
        ExpectSame(actual.work, expected.work, "work plane");
        EXPECT_EQ(progress.Progress(), c.progress);
        EXPECT_EQ(cancel.load(), 0);

        // The spare byte past every row of both planes is never written.
        EXPECT_EQ(planes.work.Data()[planes.work.Capacity() - 1], WorkerPlanes::kMarker);
        EXPECT_EQ(planes.result.Data()[planes.result.Capacity() - 1], WorkerPlanes::kMarker);

        // A worker without a progress target computes the same bytes.
        WorkerPlanes silentPlanes(source, c.w, c.h, c.n);
        const ScheduleResult silent = RunWorker(silentPlanes, c.n, cancel, nullptr);
        ExpectSame(silent.result, expected.result, "result plane without progress");
    }
}

TEST(ChannelWorker, NaturalPictureMatchesTheHandBuiltSchedule)
{
    // Edges and texture rather than noise, at a size where every sharpening
    // of the schedule has an interior to work on.
    const wxImage image = test::MakeNaturalImage(16, 12, 3);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const Bytes source = test::ChannelOf(image, c);
        const ScheduleResult expected = HandBuiltSchedule(source, 16, 12, 2);
        WorkerPlanes planes(source, 16, 12, 2);
        CancelFlag cancel{0};
        const ScheduleResult actual = RunWorker(planes, 2, cancel, nullptr);
        ExpectSame(actual.result, expected.result, "result plane");
        ExpectSame(actual.work, expected.work, "work plane");
    }
}

TEST(ChannelWorker, StartedCancelledComputesNothing)
{
    for (std::uint32_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const std::uint32_t w = 9, h = 8;
        const Bytes source = RandomBytes(std::size_t(w) * h, 70 + n);
        WorkerPlanes planes(source, w, h, n);
        CancelFlag cancel{1};
        const ScheduleResult actual = RunWorker(planes, n, cancel, nullptr);

        // The reshapes and copies still run: B ends zeroed at full size.
        EXPECT_EQ(actual.result.width, w << n);
        EXPECT_EQ(actual.result.height, h << n);
        EXPECT_EQ(actual.result.bytes, Bytes(std::size_t(w << n) * (h << n), 0));
        // A is the untouched source for one pass, else the copied zeros.
        const std::uint32_t scale = 1u << (n - 1);
        EXPECT_EQ(actual.work.width, w * scale);
        EXPECT_EQ(actual.work.height, h * scale);
        EXPECT_EQ(actual.work.bytes,
                  n == 1 ? source : Bytes(std::size_t(w) * h * scale * scale, 0));
        EXPECT_EQ(cancel.load(), 1);
    }
}
