// The sharpening's shortcut (running window sums, the deviation skipped where
// it cannot change the byte) and its rows spread over a scheduler, checked
// byte for byte against the sharpening written out pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineTestHelpers.h"
#include "SharpenReference.h"
#include "engine/Sharpen.h"
#include "support/Sanitizers.h"

using namespace quillon;
using quillon::test::Bytes;
using quillon::test::Generate;
using quillon::test::MakePlane;
using quillon::test::PlaneBytes;
using quillon::test::RandomBytes;
using quillon::test::ReferenceSharpen;
using quillon::test::SharpenCopy;

namespace {

Bytes Shaped(int W, int H, std::uint32_t seed, int (*shape)(int b))
{
    Bytes bytes = RandomBytes(std::size_t(W) * H, seed);
    for (auto& b : bytes)
        b = std::uint8_t(shape(b));
    return bytes;
}

// Shading, hard edges and a little sensor noise, like a photograph.
Bytes Natural(int W, int H, std::uint32_t seed)
{
    const Bytes noise = RandomBytes(std::size_t(W) * H, seed);
    return Generate(W, H, [&](int x, int y) {
        double v = 110 + 60 * std::sin(x / 11.0) * std::cos(y / 17.0) + 0.3 * (x - y);
        if ((x - 2 * y) % 53 > 40)
            v -= 70;
        if (x * x + y * y < 900)
            v = 250;
        return int(v) + noise[std::size_t(y) * W + x] % 5 - 2;
    });
}

struct PlaneKind {
    const char* name;
    std::function<Bytes(int W, int H, std::uint32_t seed)> make;
};

// The kinds of content the shortcut has to get right. The later ones put r
// on an integer or on the zero-deviation fallback at many pixels: all
// nonzero window values equal to the mean, 37 v equal to the window's sum
// with nonzero deviation, flat and linear windows.
const std::vector<PlaneKind>& Kinds()
{
    static const std::vector<PlaneKind> kinds = {
        {"noise",
         [](int W, int H, std::uint32_t seed) { return RandomBytes(std::size_t(W) * H, seed); }},
        {"natural", Natural},
        {"low contrast",
         [](int W, int H, std::uint32_t seed) {
             return Shaped(W, H, seed, [](int b) { return 120 + b % 4; });
         }},
        {"black heavy",
         [](int W, int H, std::uint32_t seed) {
             return Shaped(W, H, seed, [](int b) { return b < 220 ? 0 : b; });
         }},
        {"one level on 37 of 49",
         [](int W, int H, std::uint32_t seed) {
             return Shaped(W, H, seed, [](int b) { return b % 49 < 37 ? 90 : 0; });
         }},
        {"values 0 to 2",
         [](int W, int H, std::uint32_t seed) {
             return Shaped(W, H, seed, [](int b) { return b % 3; });
         }},
        {"flat patches",
         [](int W, int H, std::uint32_t seed) {
             const Bytes levels = RandomBytes(std::size_t(W / 9 + 1) * (H / 9 + 1), seed);
             return Generate(W, H, [&](int x, int y) {
                 return int(levels[std::size_t(y / 9) * (W / 9 + 1) + x / 9]);
             });
         }},
        {"ramps",
         [](int W, int H, std::uint32_t) {
             return Generate(W, H, [](int x, int y) { return (x / 2 + 3 * y) % 256; });
         }},
    };
    return kinds;
}

// Runs the blocks on the calling thread in order or in reverse, or each on a
// thread of its own, at the requested grain or at its own.
class TestScheduler : public RowScheduler {
public:
    enum class Mode { InOrder, Reverse, Threads };

    TestScheduler(Mode mode, std::int64_t grain) : mode(mode), ownGrain(grain) {}

    void ForEachBlock(std::int64_t count, std::int64_t grain,
                      const std::function<void(std::int64_t, std::int64_t)>& work) override
    {
        ++calls;
        const std::int64_t step = ownGrain > 0 ? ownGrain : grain;
        std::vector<std::pair<std::int64_t, std::int64_t>> blocks;
        for (std::int64_t begin = 0; begin < count; begin += step)
            blocks.emplace_back(begin, std::min(count, begin + step));
        if (mode == Mode::Reverse)
            std::reverse(blocks.begin(), blocks.end());
        if (mode == Mode::Threads) {
            std::vector<std::thread> threads;
            for (const auto& b : blocks)
                threads.emplace_back([&work, b] { work(b.first, b.second); });
            for (auto& t : threads)
                t.join();
            return;
        }
        for (const auto& b : blocks) {
            ran.push_back(b);
            work(b.first, b.second);
            if (afterBlock)
                afterBlock();
        }
    }

    int calls = 0;
    // The blocks run on the calling thread, in the order they ran.
    std::vector<std::pair<std::int64_t, std::int64_t>> ran;
    std::function<void()> afterBlock;

private:
    Mode mode;
    std::int64_t ownGrain;
};

struct SchedulerCase {
    const char* name;
    TestScheduler::Mode mode;
    std::int64_t grain; // 0: the one Sharpen asks for
};

const SchedulerCase kSchedulers[] = {
    {"in order", TestScheduler::Mode::InOrder, 0},
    {"reverse, grain 1", TestScheduler::Mode::Reverse, 1},
    {"reverse, grain 5", TestScheduler::Mode::Reverse, 5},
    {"a thread per block of 13", TestScheduler::Mode::Threads, 13},
};

} // namespace

TEST(SharpenFast, MatchesTheLiteralOnEveryKindAndAmount)
{
    struct Size {
        int W, H;
    };
    const std::uint32_t amounts[] = {2, 3, 5, 10};
    // amount 25 makes strength exactly 2, so r is an integer wherever 37
    // divides the window's sum; amount 0 makes r = v everywhere.
    const std::uint32_t extraAmounts[] = {0, 25, 4294967295u};
    // The large plane spans two strips of columns and gives the rare pixels
    // near an integer many chances. Under a sanitizer a quarter of its rows
    // still crosses the strips and reaches every read at the plane's edges;
    // the plain build keeps the whole plane for the rare pixels.
    const Size large = test::kAnySanitizer ? Size{300, 50} : Size{300, 200};
    std::uint32_t seed = 100;
    for (const PlaneKind& kind : Kinds()) {
        for (const Size size : {Size{61, 47}, large}) {
            const Bytes source = kind.make(size.W, size.H, seed++);
            std::vector<std::uint32_t> all(std::begin(amounts), std::end(amounts));
            if (size.W < 100)
                all.insert(all.end(), std::begin(extraAmounts), std::end(extraAmounts));
            for (std::uint32_t amount : all) {
                SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(size.W) + " x " +
                             std::to_string(size.H) + ", amount " + std::to_string(amount));
                EXPECT_EQ(SharpenCopy(source, size.W, size.H, amount, nullptr),
                          ReferenceSharpen(source, size.W, size.H, amount));
            }
        }
    }
}

TEST(SharpenFast, MatchesTheLiteralAtEverySize)
{
    // Around the empty range (below 8), odd and even, and around the width of
    // 256 pixels that the kernel handles at a time.
    struct Size {
        int W, H;
    };
    const Size sizes[] = {{1, 1},    {7, 7},    {8, 8},   {9, 8},    {8, 9},    {12, 31},
                          {31, 12},  {10, 10},  {262, 9}, {263, 10}, {264, 11}, {265, 8},
                          {270, 21}, {519, 12}, {520, 9}, {33, 300}};
    for (const Size& size : sizes) {
        for (const PlaneKind& kind : {Kinds()[0], Kinds()[1]}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(size.W) + " x " +
                         std::to_string(size.H));
            const Bytes source = kind.make(size.W, size.H, std::uint32_t(size.W * 1000 + size.H));
            EXPECT_EQ(SharpenCopy(source, size.W, size.H, 3, nullptr),
                      ReferenceSharpen(source, size.W, size.H, 3));
        }
    }
}

TEST(SharpenFast, ZeroDeviationWindowsAroundBlackPixels)
{
    // 37 values of k and 12 zeros in a window give mean k and deviation 0:
    // the centre keeps its value whether it is k or 0. The zeros are placed
    // so that some centres are black and some clamp blocks hold no zero.
    const int W = 40, H = 30;
    for (int k : {1, 37, 200, 255}) {
        SCOPED_TRACE("level " + std::to_string(k));
        const Bytes source =
            Generate(W, H, [&](int x, int y) { return ((x * 5 + y * 3) % 49) < 12 ? 0 : k; });
        for (std::uint32_t amount : {2u, 3u, 25u}) {
            EXPECT_EQ(SharpenCopy(source, W, H, amount, nullptr),
                      ReferenceSharpen(source, W, H, amount));
        }
    }
}

TEST(SharpenFast, TheSplitOverRowsDoesNotChangeTheBytes)
{
    struct Plane {
        const char* name;
        int W, H;
        std::uint32_t amount;
        Bytes source;
    };
    const Plane planes[] = {
        {"natural 300 x 200", 300, 200, 2, Natural(300, 200, 7)},
        {"noise 97 x 61", 97, 61, 5, RandomBytes(97 * 61, 8)},
        {"black heavy 40 x 9", 40, 9, 3, Shaped(40, 9, 9, [](int b) { return b < 200 ? 0 : b; })},
    };
    for (const Plane& plane : planes) {
        const Bytes expected = ReferenceSharpen(plane.source, plane.W, plane.H, plane.amount);
        for (const SchedulerCase& c : kSchedulers) {
            SCOPED_TRACE(std::string(plane.name) + ", " + c.name);
            TestScheduler scheduler(c.mode, c.grain);
            EXPECT_EQ(SharpenCopy(plane.source, plane.W, plane.H, plane.amount, &scheduler),
                      expected);
            EXPECT_EQ(scheduler.calls, 1) << "the rows should go through the scheduler";
        }
    }
}

TEST(SharpenFast, CancelledBeforeTheCallWritesNothing)
{
    const int W = 30, H = 25;
    const Bytes source = RandomBytes(W * H, 9);
    const Bytes zeros(source.size(), 0);
    auto s = MakePlane(W, H, source);
    CancelFlag cancel{1};
    {
        SCOPED_TRACE("without a scheduler argument");
        auto d = MakePlane(W, H, zeros);
        EXPECT_TRUE(Sharpen(*s, *d, 3, &cancel));
        EXPECT_EQ(PlaneBytes(*d), zeros);
    }
    {
        SCOPED_TRACE("no scheduler");
        auto d = MakePlane(W, H, zeros);
        EXPECT_TRUE(Sharpen(*s, *d, 3, &cancel, nullptr));
        EXPECT_EQ(PlaneBytes(*d), zeros);
    }
    for (const SchedulerCase& c : kSchedulers) {
        SCOPED_TRACE(c.name);
        TestScheduler scheduler(c.mode, c.grain);
        auto d = MakePlane(W, H, zeros);
        EXPECT_TRUE(Sharpen(*s, *d, 3, &cancel, &scheduler));
        EXPECT_EQ(PlaneBytes(*d), zeros);
    }
}

TEST(SharpenFast, ACancelSeenByALaterBlockIsReported)
{
    // The flag is raised after the first block has finished: that block's
    // rows are sharpened, the others are not touched, and the call reports
    // the cancel although the first block did not see it.
    const int W = 30, H = 40;
    const Bytes source = Natural(W, H, 3);
    const Bytes expected = ReferenceSharpen(source, W, H, 3);
    const SchedulerCase cases[] = {
        {"in order, grain 8", TestScheduler::Mode::InOrder, 8},
        {"reverse, grain 1", TestScheduler::Mode::Reverse, 1},
        {"reverse, grain 5", TestScheduler::Mode::Reverse, 5},
    };
    for (const SchedulerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestScheduler scheduler(c.mode, c.grain);
        CancelFlag cancel{0};
        scheduler.afterBlock = [&] { RaiseCancel(&cancel); };
        auto s = MakePlane(W, H, source);
        auto d = MakePlane(W, H, source);
        EXPECT_TRUE(Sharpen(*s, *d, 3, &cancel, &scheduler));

        ASSERT_GT(scheduler.ran.size(), 1u);
        const auto [firstDone, endDone] = scheduler.ran.front();
        const Bytes result = PlaneBytes(*d);
        for (int y = 0; y < H; ++y) {
            const bool done = y >= 3 + firstDone && y < 3 + endDone;
            const Bytes& want = done ? expected : source;
            for (int x = 0; x < W; ++x) {
                const std::size_t i = std::size_t(y) * W + x;
                ASSERT_EQ(result[i], want[i]) << "(" << x << ", " << y << ")";
            }
        }
    }
}
