// The worker pool, and that the enlarged bytes never depend on its size.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include <wx/image.h>

#include "engine/EnlargementEngine.h"
#include "engine/WorkerPool.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace quillon;

TEST(WorkerPool, CoversEveryItemOnceInBlocksOfTheGrain)
{
    struct Case {
        unsigned threads;
        std::int64_t count, grain;
    };
    for (const Case c : {Case{1, 10, 3}, Case{3, 1000, 7}, Case{8, 5, 100}, Case{2, 64, 1}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.count) + "/" +
                     std::to_string(c.grain));
        WorkerPool pool(c.threads);
        EXPECT_EQ(pool.ThreadCount(), c.threads);
        std::vector<std::atomic<int>> seen(std::size_t(c.count));
        std::atomic<bool> blockTooLarge{false};
        pool.ForEachBlock(c.count, c.grain, [&](std::int64_t begin, std::int64_t end) {
            if (end - begin > c.grain || begin >= end)
                blockTooLarge = true;
            for (std::int64_t i = begin; i < end; ++i)
                ++seen[std::size_t(i)];
        });
        EXPECT_FALSE(blockTooLarge);
        for (std::size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i].load(), 1) << i;
    }
}

TEST(WorkerPool, NothingToDoCallsNothing)
{
    WorkerPool pool(2);
    bool called = false;
    pool.ForEachBlock(0, 8, [&](std::int64_t, std::int64_t) { called = true; });
    EXPECT_FALSE(called);
}

// A block that fails (memory exhaustion in practice) reaches the caller, so
// the channel's own catch-all can stop the image; the other blocks still end.
TEST(WorkerPool, ABlocksExceptionReachesTheCaller)
{
    WorkerPool pool(3);
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.ForEachBlock(40, 1,
                                   [&](std::int64_t begin, std::int64_t) {
                                       if (begin == 17)
                                           throw std::bad_alloc();
                                       ++finished;
                                   }),
                 std::bad_alloc);
    EXPECT_EQ(finished.load(), 39);
    // The pool is still usable.
    std::atomic<int> again{0};
    pool.ForEachBlock(10, 2, [&](std::int64_t b, std::int64_t e) { again += int(e - b); });
    EXPECT_EQ(again.load(), 10);
}

TEST(WorkerPool, SeveralCallersShareThePool)
{
    WorkerPool pool(2);
    std::atomic<std::int64_t> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c) {
        callers.emplace_back([&] {
            pool.ForEachBlock(300, 7, [&](std::int64_t b, std::int64_t e) { total += e - b; });
        });
    }
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(total.load(), 900);
}

namespace {

std::vector<unsigned char> Enlarge(const wxImage& source, std::uint32_t n)
{
    wxImage input = source.Copy();
    wxImage output(input.GetWidth() << n, input.GetHeight() << n, true);
    CancelFlag cancel{0};
    test::RecordingPanel panel;
    EnlargementEngine engine;
    EXPECT_TRUE(engine.Setup({&input, &output, n, &cancel, &panel}));
    EXPECT_TRUE(engine.Run());
    const unsigned char* p = output.GetData();
    return std::vector<unsigned char>(p,
                                      p + std::size_t(output.GetWidth()) * output.GetHeight() * 3);
}

} // namespace

// Factors 2 to 16 on pictures of several shapes give the same bytes with 1,
// 2 and 8 computing threads. Under a sanitizer the natural picture is
// narrower: its rows, and so the blocks of rows the threads share in every
// sweep and sharpening, stay the same.
TEST(WorkerPool, EnlargedBytesDoNotDependOnTheThreadCount)
{
    struct Picture {
        const char* name;
        wxImage image;
    };
    const int naturalWidth = test::kAnySanitizer ? 19 : 37;
    const Picture pictures[] = {
        {"natural 23 rows", test::MakeNaturalImage(naturalWidth, 23, 3)},
        {"tall 5 x 41", test::MakeNaturalImage(5, 41, 4)},
        {"wide 64 x 3", test::MakeNaturalImage(64, 3, 5)},
    };
    for (const Picture& picture : pictures) {
        for (std::uint32_t n = 1; n <= 4; ++n) {
            SCOPED_TRACE(std::string(picture.name) + " at " + std::to_string(1 << n) + "x");
            WorkerPool::SetThreadLimit(1);
            const auto one = Enlarge(picture.image, n);
            for (unsigned threads : {2u, 8u}) {
                WorkerPool::SetThreadLimit(threads);
                EXPECT_TRUE(Enlarge(picture.image, n) == one) << threads << " threads";
            }
        }
    }
    WorkerPool::SetThreadLimit(0);
}
