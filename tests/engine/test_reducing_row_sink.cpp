// The reducing row sink: the factor each output size gets, and the reduced
// picture, which must be the plain box reduction of the whole picture for
// any band heights, sides that the factor does not divide and pictures
// smaller than one block; rows out of order are refused, and reduced rows are
// written only under the shown picture's guard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <wx/image.h>

#include "EngineTestHelpers.h"
#include "engine/BandedEngine.h"
#include "engine/EnlargementEngine.h"
#include "engine/ReducingRowSink.h"
#include "engine/SharedPicture.h"

using namespace quillon;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixel (x, y) tells where it came from, differently in each channel, and
// reaches both ends of the range.
Bytes Pattern(std::uint64_t width, std::uint64_t height)
{
    Bytes rgb(width * height * 3);
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(y * width + x) * 3];
            p[0] = std::uint8_t(x * 37 + y * 11);
            p[1] = std::uint8_t((x ^ y) * 29);
            p[2] = (x + y) % 3 == 0 ? 255 : 0;
        }
    return rgb;
}

// The box reduction written out plainly: each reduced pixel the rounded mean
// of the pixels its block holds.
Bytes BoxReduction(const Bytes& rgb, std::uint64_t width, std::uint64_t height, std::uint32_t f)
{
    const std::uint64_t rw = (width + f - 1) / f, rh = (height + f - 1) / f;
    Bytes out(rw * rh * 3);
    for (std::uint64_t ry = 0; ry < rh; ++ry)
        for (std::uint64_t rx = 0; rx < rw; ++rx)
            for (int c = 0; c < 3; ++c) {
                std::uint64_t sum = 0, count = 0;
                for (std::uint64_t y = ry * f; y < height && y < (ry + 1) * f; ++y)
                    for (std::uint64_t x = rx * f; x < width && x < (rx + 1) * f; ++x, ++count)
                        sum += rgb[(y * width + x) * 3 + c];
                out[(ry * rw + rx) * 3 + c] = std::uint8_t((sum + count / 2) / count);
            }
    return out;
}

TEST(ReducingRowSink, FactorIsTheSmallestPowerOfTwoWithinTheBudget)
{
    struct Case {
        const char* name;
        std::uint64_t width, height, budget;
        std::uint32_t factor;
    };
    constexpr std::uint64_t kDefault = ReducingRowSink::kMaxPixels;
    const Case cases[] = {
        {"within the budget", 4096, 4096, kDefault, 1},
        {"one pixel over", 4097, 4096, kDefault, 2},
        {"the largest toolkit image", 26754, 26754, kDefault, 8},
        {"the largest JPEG", 65500, 65500, kDefault, 16},
        {"a long strip, by its side", 1000000, 10, kDefault, 32},
        {"BigTIFF's largest", 0xffffffffu, 0xffffffffu, kDefault, 1u << 20},
        {"a forced budget", 20, 10, 16, 4},
        {"a forced budget, exact", 8, 8, 16, 2},
        {"the smallest budget", 0xffffffffu, 0xffffffffu, 4, 1u << 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t f = ReducingRowSink::FactorFor(c.width, c.height, c.budget);
        EXPECT_EQ(f, c.factor);
        const std::uint64_t w = ReducingRowSink::ReducedSide(c.width, f);
        const std::uint64_t h = ReducingRowSink::ReducedSide(c.height, f);
        EXPECT_LE(w * h, c.budget);
        EXPECT_LE(std::max(w, h), ReducingRowSink::kMaxSide);
    }
}

TEST(ReducingRowSink, EqualsTheBoxReductionForAnyBands)
{
    struct Case {
        const char* name;
        std::uint64_t width, height;
        std::uint32_t factor;
    };
    const Case cases[] = {
        {"factor 1 copies", 7, 5, 1},
        {"divisible sides", 16, 8, 4},
        {"odd sides, factor 2", 9, 7, 2},
        {"sides the factor does not divide", 37, 21, 8},
        {"smaller than one block", 5, 3, 16},
        {"one row", 50, 1, 4},
        {"one column", 1, 50, 4},
        {"large factor, edge blocks of one", 65, 33, 32},
    };
    for (const Case& c : cases) {
        const Bytes picture = Pattern(c.width, c.height);
        const Bytes expected = BoxReduction(picture, c.width, c.height, c.factor);
        for (std::uint32_t band : {1u, 2u, 3u, 7u, 64u}) {
            SCOPED_TRACE(std::string(c.name) + ", bands of " + std::to_string(band));
            Bytes reduced(expected.size(), 0xAA);
            ReducingRowSink sink(c.width, c.height, c.factor, reduced.data());
            ASSERT_TRUE(sink.Setup());
            EXPECT_EQ(sink.ReducedWidth() * sink.ReducedHeight() * 3, expected.size());
            // Rows handed from a buffer wider than the picture, as the
            // engine's band buffers are.
            const std::size_t stride = c.width * 3 + 5;
            for (std::uint64_t first = 0; first < c.height; first += band) {
                const auto count = std::uint32_t(std::min<std::uint64_t>(band, c.height - first));
                Bytes rows(stride * count, 0x55);
                for (std::uint32_t i = 0; i < count; ++i)
                    std::copy_n(&picture[(first + i) * c.width * 3], c.width * 3,
                                &rows[i * stride]);
                EXPECT_FALSE(sink.Complete());
                ASSERT_TRUE(sink.TakeRows(std::uint32_t(first), count, rows.data(), stride));
            }
            EXPECT_TRUE(sink.Complete());
            EXPECT_EQ(reduced, expected);
        }
    }
}

TEST(ReducingRowSink, TakesTheBandedEnginesRowsAsTheyCome)
{
    // The engine's own bands (a few rows each, from buffers with a stride of
    // their own) give the box reduction of the whole-plane engine's output.
    const wxImage picture = test::MakeRandomImage(23, 17, 7);
    constexpr std::uint32_t n = 2;
    wxImage source = picture;
    wxImage whole(23 << n, 17 << n, true);
    CancelFlag cancel{0};
    EnlargementEngine reference;
    ASSERT_TRUE(reference.Setup({&source, &whole, n, &cancel, nullptr}));
    ASSERT_TRUE(reference.Run());

    constexpr std::uint32_t f = 8;
    Bytes reduced(ReducingRowSink::ReducedSide(23 << n, f) *
                  ReducingRowSink::ReducedSide(17 << n, f) * 3);
    ReducingRowSink sink(23 << n, 17 << n, f, reduced.data());
    ASSERT_TRUE(sink.Setup());
    BandedJob job;
    job.source = picture.GetData();
    job.width = 23;
    job.height = 17;
    job.passCount = n;
    job.cancelFlag = &cancel;
    job.sink = &sink;
    job.bandRows = 5;
    BandedEngine engine;
    ASSERT_TRUE(engine.Setup(job));
    ASSERT_TRUE(engine.Run());
    EXPECT_TRUE(sink.Complete());
    EXPECT_EQ(reduced, BoxReduction(test::ImageBytes(whole), 23 << n, 17 << n, f));
}

TEST(ReducingRowSink, RefusesRowsOutOfOrderOrBeyondThePicture)
{
    const Bytes picture = Pattern(8, 6);
    Bytes reduced(4 * 3 * 3);
    ReducingRowSink sink(8, 6, 2, reduced.data());
    EXPECT_FALSE(sink.TakeRows(0, 1, picture.data(), 24)) << "before Setup";
    ASSERT_TRUE(sink.Setup());
    EXPECT_FALSE(sink.TakeRows(1, 1, picture.data(), 24)) << "a row skipped";
    EXPECT_TRUE(sink.TakeRows(0, 2, picture.data(), 24));
    EXPECT_FALSE(sink.TakeRows(0, 1, picture.data(), 24)) << "a row again";
    EXPECT_FALSE(sink.TakeRows(2, 5, picture.data() + 48, 24)) << "beyond the last";
    EXPECT_EQ(sink.RowsTaken(), 2u) << "a refused band takes nothing";
    EXPECT_TRUE(sink.TakeRows(2, 4, picture.data() + 48, 24));
    EXPECT_TRUE(sink.Complete());
    EXPECT_FALSE(sink.TakeRow(6, picture.data()));
    EXPECT_EQ(reduced, BoxReduction(picture, 8, 6, 2));

    struct Bad {
        const char* name;
        std::uint64_t width, height;
        std::uint32_t factor;
    };
    for (const Bad& bad : {Bad{"no width", 0, 4, 1}, Bad{"no height", 4, 0, 1},
                           Bad{"factor 0", 4, 4, 0}, Bad{"factor 3", 4, 4, 3},
                           Bad{"reduced side too long", ReducingRowSink::kMaxSide * 2 + 1, 1, 2}}) {
        SCOPED_TRACE(bad.name);
        ReducingRowSink refused(bad.width, bad.height, bad.factor, reduced.data());
        EXPECT_FALSE(refused.Setup());
    }
}

TEST(ReducingRowSink, WritesReducedRowsOnlyUnderTheGuard)
{
    // While the window holds the guard (as it does while it copies what it
    // shows), a completed reduced row must wait; it appears once the guard
    // is free again.
    const Bytes picture(16 * 2 * 3, 200);
    Bytes reduced(8 * 3, 0);
    SharedPicture shown(reduced.data(), 8, 1);
    ReducingRowSink sink(16, 2, 2, reduced.data(), &shown);
    ASSERT_TRUE(sink.Setup());
    std::atomic<bool> handed{false};
    std::thread writer;
    const SharedPicture::Read read =
        shown.TryReadPixels([&](const std::uint8_t* rgb, const std::uint8_t*, int, int) {
            writer = std::thread([&] {
                sink.TakeRows(0, 2, picture.data(), 16 * 3);
                handed = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(handed.load()) << "the row was handed over while the guard was held";
            EXPECT_EQ(rgb[0], 0) << "a pixel was written while the guard was held";
        });
    ASSERT_EQ(read, SharedPicture::Read::done);
    writer.join();
    EXPECT_TRUE(handed.load());
    EXPECT_EQ(reduced, Bytes(8 * 3, 200));
}

} // namespace
