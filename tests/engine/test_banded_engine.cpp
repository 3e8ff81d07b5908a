// The enlargement in bands of rows: byte for byte the whole-plane engine's
// result (today's engine, kept as the reference and as the window's preview
// path) at every factor, for bands down to one row, every small shape, a
// plane wider than 49,148 after a doubling and 1, 2 and 8 threads, with and
// without an alpha channel; the rows reach the sink in order; cancels, a
// refusing sink and progress. Also the pieces the bands are made of: the
// windowed sharpening and the row window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/image.h>

#include "EngineTestHelpers.h"
#include "engine/BandedEngine.h"
#include "engine/EnlargementEngine.h"
#include "engine/RowWindow.h"
#include "engine/SharedPicture.h"
#include "engine/Sharpen.h"
#include "engine/WorkerPool.h"
#include "support/Sanitizers.h"

using namespace quillon;
using quillon::test::Bytes;
using quillon::test::ImageBytes;
using quillon::test::MakeRandomImage;

namespace {

// Keeps every row it is given (and its alpha) and checks that they come in
// order, once.
class CollectingSink : public RowSink {
public:
    CollectingSink(std::uint32_t width, std::uint32_t height)
        : width(width), height(height), rgb(std::size_t(width) * height * 3, 0)
    {
    }

    bool TakeRowsWithAlpha(std::uint32_t first, std::uint32_t count, const std::uint8_t* rows,
                           std::size_t stride, const std::uint8_t* alphaRows,
                           std::size_t alphaStride) override
    {
        alpha.resize(std::size_t(width) * height);
        if (first + count <= height)
            for (std::uint32_t i = 0; i < count; ++i)
                std::memcpy(alpha.data() + std::size_t(first + i) * width,
                            alphaRows + i * alphaStride, width);
        ++bandsWithAlpha;
        return TakeRows(first, count, rows, stride);
    }

    bool TakeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rows,
                  std::size_t stride) override
    {
        EXPECT_EQ(first, nextRow) << "rows out of order";
        EXPECT_GT(count, 0u);
        EXPECT_LE(first + count, height);
        if (first != nextRow || first + count > height)
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
            std::memcpy(rgb.data() + std::size_t(first + i) * width * 3, rows + i * stride,
                        std::size_t(width) * 3);
        nextRow = first + count;
        bands.push_back(count);
        if (onBand)
            return onBand(int(bands.size()));
        return true;
    }

    std::uint32_t width;
    std::uint32_t height;
    Bytes rgb;
    Bytes alpha; // empty unless the rows came with alpha
    int bandsWithAlpha = 0;
    std::uint32_t nextRow = 0;
    std::vector<std::uint32_t> bands; // rows of each call
    /// Called after each band with the number of bands so far; its result
    /// is the sink's.
    std::function<bool(int)> onBand;
};

// `picture` with an alpha channel of random bytes besides its colour.
wxImage WithRandomAlpha(const wxImage& picture, std::uint32_t seed)
{
    wxImage copy = picture.Copy();
    copy.SetAlpha();
    const Bytes alpha = test::RandomBytes(std::size_t(copy.GetWidth()) * copy.GetHeight(), seed);
    std::copy(alpha.begin(), alpha.end(), copy.GetAlpha());
    return copy;
}

// The RGB bytes of an output, followed by its alpha if it has one.
Bytes OutputBytes(const wxImage& output)
{
    Bytes bytes = ImageBytes(output);
    if (output.HasAlpha())
        bytes.insert(bytes.end(), output.GetAlpha(),
                     output.GetAlpha() + std::size_t(output.GetWidth()) * output.GetHeight());
    return bytes;
}

// Today's engine, on whole planes; a picture's alpha is enlarged with it.
Bytes WholePlanes(const wxImage& picture, std::uint32_t n)
{
    wxImage source = picture;
    wxImage output(picture.GetWidth() << n, picture.GetHeight() << n, true);
    if (picture.HasAlpha())
        output.SetAlpha();
    CancelFlag cancel{0};
    EnlargementEngine engine;
    EngineJob job{&source, &output, n, &cancel, nullptr};
    job.withAlpha = picture.HasAlpha();
    EXPECT_TRUE(engine.Setup(job));
    EXPECT_TRUE(engine.Run());
    return OutputBytes(output);
}

struct BandedRun {
    BandedRun(const wxImage& picture, std::uint32_t n, std::uint32_t bandRows = 0)
        : picture(picture),
          sink(std::uint32_t(picture.GetWidth()) << n, std::uint32_t(picture.GetHeight()) << n)
    {
        job.source = this->picture.GetData();
        job.alpha = this->picture.HasAlpha() ? this->picture.GetAlpha() : nullptr;
        job.width = std::uint32_t(picture.GetWidth());
        job.height = std::uint32_t(picture.GetHeight());
        job.passCount = n;
        job.cancelFlag = &cancel;
        job.progress = &panel;
        job.sink = &sink;
        job.bandRows = bandRows;
    }

    bool Run()
    {
        BandedEngine engine;
        EXPECT_TRUE(engine.Setup(job));
        return engine.Run();
    }

    wxImage picture;
    CollectingSink sink;
    CancelFlag cancel{0};
    test::RecordingPanel panel;
    BandedJob job;
};

// The rows the sink took, followed by their alpha if the picture has one.
Bytes Banded(const wxImage& picture, std::uint32_t n, std::uint32_t bandRows)
{
    BandedRun run(picture, n, bandRows);
    EXPECT_TRUE(run.Run());
    EXPECT_EQ(run.sink.nextRow, run.sink.height) << "not every row reached the sink";
    EXPECT_EQ(run.sink.bandsWithAlpha, picture.HasAlpha() ? int(run.sink.bands.size()) : 0);
    Bytes bytes = run.sink.rgb;
    bytes.insert(bytes.end(), run.sink.alpha.begin(), run.sink.alpha.end());
    return bytes;
}

std::string Name(const wxImage& picture, std::uint32_t n, std::uint32_t bandRows)
{
    return std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()) +
           (picture.HasAlpha() ? " with alpha" : "") + " at " + std::to_string(1 << n) +
           "x, bands of " +
           (bandRows == 0 ? std::string("the chosen height") : std::to_string(bandRows));
}

} // namespace

// Bands of 1, 2, 3 and 7 rows put seams everywhere: at every row of the
// output and at every level below, near the top and bottom edges where the
// kernel clamps, and in planes of one, two and four pixels across.
TEST(BandedEngine, MatchesWholePlanesAtEveryFactor)
{
    std::uint32_t seed = 100;
    std::vector<wxImage> pictures;
    const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 2},  {2, 9},
                            {9, 2}, {4, 5}, {5, 4}, {13, 9}, {12, 16}};
    for (const auto& size : sizes)
        pictures.push_back(MakeRandomImage(size[0], size[1], ++seed));
    pictures.push_back(test::MakeNaturalImage(test::kAnySanitizer ? 11 : 21, 17, 4));
    // A fourth plane: its own pipeline's seams, and its rows beside the colour.
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 9}, {13, 9}}) {
        const wxImage colour = MakeRandomImage(w, h, ++seed);
        pictures.push_back(WithRandomAlpha(colour, ++seed));
    }
    for (const wxImage& picture : pictures) {
        for (std::uint32_t n = 1; n <= 4; ++n) {
            const Bytes whole = WholePlanes(picture, n);
            for (std::uint32_t bandRows : {1u, 2u, 3u, 7u, 0u}) {
                SCOPED_TRACE(Name(picture, n, bandRows));
                ASSERT_TRUE(Banded(picture, n, bandRows) == whole);
            }
        }
    }
}

// A plane wider than 49,148 after the doubling. The core tests cover such
// a pass under the sanitizers too; this whole run is left to the normal
// build.
TEST(BandedEngine, MatchesWholePlanesOnAVeryWidePicture)
{
    if (test::kAnySanitizer)
        GTEST_SKIP() << "the wide pass is checked in the core tests";
    const wxImage picture = test::MakeNaturalImage(24600, 2, 7);
    EXPECT_TRUE(Banded(picture, 1, 3) == WholePlanes(picture, 1));
}

TEST(BandedEngine, BytesDoNotDependOnTheThreadCount)
{
    const wxImage opaque = test::MakeNaturalImage(test::kAnySanitizer ? 13 : 29, 19, 6);
    for (const wxImage& picture : {opaque, WithRandomAlpha(opaque, 6)}) {
        for (std::uint32_t n : {1u, 3u}) {
            const Bytes whole = WholePlanes(picture, n);
            for (unsigned threads : {1u, 2u, 8u}) {
                WorkerPool::SetThreadLimit(threads);
                for (std::uint32_t bandRows : {2u, 5u}) {
                    SCOPED_TRACE(Name(picture, n, bandRows) + ", " + std::to_string(threads) +
                                 " threads");
                    EXPECT_TRUE(Banded(picture, n, bandRows) == whole);
                }
            }
        }
    }
    WorkerPool::SetThreadLimit(0);
}

// Progress runs from 10 to 90 with the rows handed over, every value on the
// way reported once, however many rows a band has.
TEST(BandedEngine, HandsOverBandsInOrderAndReportsProgress)
{
    BandedRun run(MakeRandomImage(10, 6, 3), 2, 5); // 24 rows: four bands of 5, one of 4
    std::vector<int> seenAtBand;
    run.sink.onBand = [&](int) {
        const std::vector<int> progress = run.panel.Progress();
        seenAtBand.push_back(progress.back());
        return true;
    };
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.sink.bands, (std::vector<std::uint32_t>{5, 5, 5, 5, 4}));
    // 10 + 80 x 5/24 = 26.7 after the first band, and so on.
    EXPECT_EQ(seenAtBand, (std::vector<int>{0, 26, 43, 60, 76}));
    std::vector<int> expected{0};
    for (int v = 10; v <= 90; ++v)
        expected.push_back(v);
    EXPECT_EQ(run.panel.Progress(), expected);
    EXPECT_EQ(run.cancel.load(), 0);
}

TEST(BandedEngine, BandHeightFollowsTheWidth)
{
    EXPECT_EQ(BandedEngine::BandRowsFor(4), 256u);
    EXPECT_EQ(BandedEngine::BandRowsFor(16384), 64u);
    EXPECT_EQ(BandedEngine::BandRowsFor(96000), 32u);
}

// Every window and buffer is obtained in Setup at the size the run needs,
// whatever the height: none grows while the rows are made (a growth could
// run out of memory halfway), and a taller picture of the same width holds
// the same memory (both have enough bands to fill every band buffer). An
// alpha channel adds a fourth channel's windows and band buffers of one
// byte a pixel beside the three of the colour: a third more.
TEST(BandedEngine, MemoryIsSetUpFrontAndFollowsTheWidthAlone)
{
    for (std::uint32_t n : {1u, 2u, 4u}) {
        for (std::uint32_t bandRows : {1u, 3u, 8u}) {
            std::size_t given[2][2] = {};
            const int heights[2] = {12, 90};
            for (int alpha = 0; alpha < 2; ++alpha) {
                for (int i = 0; i < 2; ++i) {
                    const wxImage rgb = MakeRandomImage(9, heights[i], 1);
                    const wxImage picture = alpha != 0 ? WithRandomAlpha(rgb, 1) : rgb;
                    SCOPED_TRACE(Name(picture, n, bandRows));
                    BandedRun run(picture, n, bandRows);
                    BandedEngine engine;
                    ASSERT_TRUE(engine.Setup(run.job));
                    given[alpha][i] = engine.BytesGiven();
                    EXPECT_GE(engine.BytesHeld(), given[alpha][i]);
                    ASSERT_TRUE(engine.Run());
                    EXPECT_EQ(engine.BytesGiven(), given[alpha][i])
                        << "a window grew during the run";
                }
                EXPECT_EQ(given[alpha][0], given[alpha][1]);
            }
            EXPECT_EQ(given[1][0] * 3, given[0][0] * 4);
        }
    }
}

TEST(BandedEngine, StopsAtACancelOrARefusingSink)
{
    struct Case {
        const char* name;
        std::uint32_t bandRows;
        bool cancelBefore;
        int cancelAfterBand;  // the sink raises the flag after this band
        int refuseBand;       // the sink refuses this band
        int cancelAtProgress; // the flag is raised when this value is reported
        std::size_t bandsTaken;
    };
    const Case cases[] = {
        {"cancelled before the run", 4, true, 0, 0, -1, 0},
        {"cancelled after the second band", 4, false, 2, 0, -1, 2},
        {"the sink refuses the third band", 4, false, 0, 3, -1, 3},
        // One band: the cancel comes after the last rows were handed over.
        {"cancelled while the last band's progress is reported", 0, false, 0, 0, 36, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BandedRun run(test::MakeNaturalImage(12, 10, 9), 2, c.bandRows); // 40 rows
        if (c.cancelBefore)
            run.cancel = 1;
        run.sink.onBand = [&](int bands) {
            if (bands == c.cancelAfterBand)
                RaiseCancel(&run.cancel);
            return bands != c.refuseBand;
        };
        run.panel.onProgress = [&](int value) {
            if (value == c.cancelAtProgress)
                RaiseCancel(&run.cancel);
        };
        EXPECT_FALSE(run.Run());
        EXPECT_EQ(run.cancel.load(), 1);
        EXPECT_EQ(run.sink.bands.size(), c.bandsTaken);
        // No value is reported once the flag is seen.
        const std::vector<int> progress = run.panel.Progress();
        EXPECT_LE(progress.back(), std::max(c.cancelAtProgress, 80));
        EXPECT_TRUE(c.cancelAtProgress < 0 || progress.back() == c.cancelAtProgress);
    }
}

// The engine's banded mode fills the output image (and its alpha) through a
// sink, under the picture's guard, and shows the finished picture once.
TEST(EnlargementEngine, InBandsGivesTheBytesOfWholePlanes)
{
    const wxImage opaque = test::MakeNaturalImage(14, 11, 8);
    for (const wxImage& picture : {opaque, WithRandomAlpha(opaque, 8)}) {
        for (std::uint32_t n : {1u, 2u}) {
            SCOPED_TRACE(Name(picture, n, 0));
            wxImage source = picture;
            wxImage output(14 << n, 11 << n, true);
            if (picture.HasAlpha())
                output.SetAlpha();
            SharedPicture shared(output.GetData(), output.GetWidth(), output.GetHeight(),
                                 output.HasAlpha() ? output.GetAlpha() : nullptr);
            CancelFlag cancel{0};
            test::RecordingPanel panel;
            EnlargementEngine engine;
            EngineJob job{&source, &output, n, &cancel, &panel, &shared};
            job.inBands = true;
            job.withAlpha = picture.HasAlpha();
            ASSERT_TRUE(engine.Setup(job));
            EXPECT_EQ(engine.WorkPlane(0), nullptr) << "no whole planes in bands";
            ASSERT_TRUE(engine.Run());
            EXPECT_TRUE(OutputBytes(output) == WholePlanes(picture, n));
            EXPECT_EQ(panel.PreviewCount(), 1);
            EXPECT_EQ(panel.Progress().front(), 0);
            EXPECT_EQ(panel.Progress().back(), 90);
            shared.Detach();
        }
    }
}

// The windowed sharpening gives the whole plane's rows, for planes too small
// to sharpen and planes with an interior, in bands of any height, reading
// only the rows it names.
TEST(SharpenRows, MatchesTheWholePlaneInBandsOfAnyHeight)
{
    const int sizes[][2] = {{7, 12}, {12, 7}, {8, 8}, {9, 15}, {30, 21}};
    std::uint32_t seed = 60;
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        const Bytes source = test::RandomBytes(std::size_t(W) * H, ++seed);
        for (std::uint32_t amount : {2u, 3u}) {
            auto whole = test::MakePlane(W, H, source);
            auto original = test::MakePlane(W, H, source);
            Sharpen(*original, *whole, amount, nullptr);
            const Bytes want = test::PlaneBytes(*whole);
            for (int step : {1, 2, 5, H}) {
                SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H) + ", amount " +
                             std::to_string(amount) + ", bands of " + std::to_string(step));
                Bytes got(want.size(), 0);
                for (int first = 0; first < H; first += step) {
                    const int end = std::min(H, first + step);
                    const int top = std::max(0, first - 3);
                    const int bottom = std::min(H, end + 3);
                    // Exactly the rows named, at a stride wider than the row.
                    const std::ptrdiff_t stride = W + 3;
                    Bytes in(std::size_t(bottom - top) * stride, 0xEE);
                    for (int r = top; r < bottom; ++r)
                        std::copy_n(source.data() + r * W, W, in.data() + (r - top) * stride);
                    Bytes out(std::size_t(end - first) * stride, 0xEE);
                    EXPECT_FALSE(SharpenRows({in.data(), stride, top}, {out.data(), stride, first},
                                             W, H, amount, first, end, nullptr));
                    for (int r = first; r < end; ++r)
                        std::copy_n(out.data() + (r - first) * stride, W, got.data() + r * W);
                }
                EXPECT_EQ(got, want);
            }
        }
    }
}

TEST(RowWindow, KeepsTheRowsStillNeededWhereverTheyMove)
{
    RowWindow window;
    ASSERT_TRUE(window.Allocate(5, 4));
    const auto fill = [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t r = first; r < end; ++r)
            std::fill_n(window.Row(r), 5, std::uint8_t(r));
    };
    const auto holds = [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t r = first; r < end; ++r)
            if (!std::all_of(window.Row(r), window.Row(r) + 5,
                             [&](std::uint8_t b) { return b == std::uint8_t(r); }))
                return false;
        return true;
    };
    window.Reserve(0, 3);
    fill(0, 3);
    window.Reserve(1, 4); // fits without moving
    fill(3, 4);
    EXPECT_EQ(window.Top(), 0);
    EXPECT_TRUE(holds(0, 4));
    window.Reserve(2, 6); // rows 2 and 3 move to the front
    fill(4, 6);
    EXPECT_EQ(window.Top(), 2);
    EXPECT_EQ(window.Capacity(), 4);
    EXPECT_TRUE(holds(2, 6));
    window.Reserve(3, 10); // seven rows: the buffer grows
    fill(6, 10);
    EXPECT_EQ(window.Top(), 3);
    EXPECT_EQ(window.Capacity(), 7);
    EXPECT_TRUE(holds(3, 10));
    EXPECT_EQ(window.End(), 10);
}
