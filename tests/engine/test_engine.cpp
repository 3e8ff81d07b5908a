#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/image.h>

#include "EngineTestHelpers.h"
#include "engine/ChannelWorker.h"
#include "engine/EnlargementEngine.h"

using namespace quillon;
using quillon::test::Bytes;
using quillon::test::ImageBytes;
using quillon::test::MakeRandomImage;

namespace {

// One picture through a fresh engine, with its own flag and panel. The
// output starts black, as the per-file job creates it.
struct EngineRun {
    EngineRun(const wxImage& picture, std::uint32_t n)
        : source(picture), output(picture.GetWidth() << n, picture.GetHeight() << n, true),
          passCount(n)
    {
    }

    bool Run()
    {
        EnlargementEngine engine;
        EngineJob job{&source, &output, passCount, &cancel, &panel};
        job.withAlpha = withAlpha;
        EXPECT_TRUE(engine.Setup(job));
        return engine.Run();
    }

    /// The source's alpha is enlarged too, into the output's.
    void EnlargeAlpha()
    {
        withAlpha = true;
        output.SetAlpha();
    }

    wxImage source;
    wxImage output;
    std::uint32_t passCount;
    bool withAlpha = false;
    CancelFlag cancel{0};
    test::RecordingPanel panel;
};

// What the engine should produce: each channel enlarged by its own worker,
// on planes prepared the way the engine prepares them, interleaved again.
Bytes ChannelsEnlargedSeparately(const wxImage& source, std::uint32_t n)
{
    const std::uint32_t w = source.GetWidth(), h = source.GetHeight();
    // Only one factor needs the cast: it widens the multiplication, so the pixel count is not
    // limited to 32 bits.
    const std::size_t count = std::size_t(w << n) * (h << n);
    Bytes rgb(3 * count);
    for (int c = 0; c < 3; ++c) {
        test::WorkerPlanes planes(test::ChannelOf(source, c), w, h, n);
        CancelFlag cancel{0};
        ChannelWorker worker(&planes.workSlot, &planes.resultSlot, n, &cancel, nullptr);
        worker.Entry();
        EXPECT_EQ(planes.result.PixelCount(), count);
        // Channel c of pixel i lands at byte 3 * i + c, so pixel 2 of channel 1 goes to byte 7.
        for (std::size_t i = 0; i < count; ++i)
            rgb[3 * i + c] = planes.result.Data()[i];
    }
    return rgb;
}

// Both ends are included: Range(90, 99) gives ten values.
std::vector<int> Range(int first, int last)
{
    std::vector<int> values;
    for (int v = first; v <= last; ++v)
        values.push_back(v);
    return values;
}

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

bool AllZero(const Bytes& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

TEST(EnlargementEngine, UniformImageStaysUniform)
{
    // Flat input still exercises the sharpening's clamp. By the reference formula a window of 60s
    // has the mean 49 x 60 / 37 = 79.46, so amount 3 (strength 0.24) would pull the pixel down to
    // 55.33. The lowest neighbouring value, 60, brings it back.
    wxImage source = test::MakeImage(12, 9, [](int, int, int c) { return std::uint8_t(60 + c); });
    wxImage output(48, 36, true);
    CancelFlag cancel{0};
    test::RecordingPanel panel;
    EnlargementEngine engine;
    ASSERT_TRUE(engine.Setup({&source, &output, 2, &cancel, &panel}));
    ASSERT_TRUE(engine.Run());
    const unsigned char* p = output.GetData();
    for (int i = 0; i < 48 * 36; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(p[3 * i + c], 60 + c) << i;
}

TEST(EnlargementEngine, OutputIsTheThreeChannelsEnlargedSeparately)
{
    struct Case {
        int w, h;
        std::uint32_t n;
    };
    // The reference sharpening changes pixels only when both sides are at least 8 (x runs from 3
    // to below W - 4). 13 x 9 and 9 x 14 meet that at once, while 5 x 4 first does after one
    // doubling, at 10 x 8, and 2 x 2 after two.
    const Case cases[] = {{13, 9, 1}, {9, 14, 2}, {5, 4, 3}, {2, 2, 4}, {3, 2, 4}};
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) +
                     ", n = " + std::to_string(c.n));
        EngineRun run(MakeRandomImage(c.w, c.h, seed++), c.n);
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(ImageBytes(run.output) == ChannelsEnlargedSeparately(run.source, c.n));
        EXPECT_EQ(run.cancel.load(), 0);
        EXPECT_EQ(run.panel.PreviewCount(), 1);
    }
}

TEST(EnlargementEngine, NaturalPictureMatchesTheChannelsEnlargedSeparately)
{
    EngineRun run(test::MakeNaturalImage(32, 24, 7), 2);
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(ImageBytes(run.output) == ChannelsEnlargedSeparately(run.source, 2));
}

TEST(EnlargementEngine, RepeatedRunsGiveTheSameBytes)
{
    // Each run gets a new engine and a new black output, so equal bytes show that the result
    // depends on the picture and the pass count alone.
    const wxImage picture = test::MakeNaturalImage(24, 20, 2);
    EngineRun first(picture, 2);
    ASSERT_TRUE(first.Run());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 2));
        EngineRun again(picture, 2);
        ASSERT_TRUE(again.Run());
        EXPECT_TRUE(ImageBytes(again.output) == ImageBytes(first.output));
    }
}

// The alpha channel is a fourth plane enlarged exactly as a grey picture of
// it would be, and the colour exactly as without it; the progress is the
// same (the blue channel reports the passes).
TEST(EnlargementEngine, AnAlphaChannelIsEnlargedAsAGreyPictureOfIt)
{
    const int w = 11, h = 8;
    const wxImage colour = MakeRandomImage(w, h, 31);
    const Bytes alpha = test::RandomBytes(std::size_t(w) * h, 32);
    wxImage translucent = colour.Copy();
    translucent.SetAlpha();
    std::copy(alpha.begin(), alpha.end(), translucent.GetAlpha());
    const wxImage grey = test::MakeImage(w, h, [&](int x, int y, int) { return alpha[y * w + x]; });
    for (std::uint32_t n : {1u, 3u}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        EngineRun run(translucent, n);
        run.EnlargeAlpha();
        EngineRun colourRun(colour, n);
        EngineRun greyRun(grey, n);
        ASSERT_TRUE(run.Run());
        ASSERT_TRUE(colourRun.Run());
        ASSERT_TRUE(greyRun.Run());
        EXPECT_TRUE(ImageBytes(run.output) == ImageBytes(colourRun.output));
        const std::size_t count = std::size_t(w << n) * (h << n);
        const unsigned char* greyOut = greyRun.output.GetData();
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(run.output.GetAlpha()[i], greyOut[3 * i + c]) << "pixel " << i;
        EXPECT_EQ(run.panel.Progress(), colourRun.panel.Progress());
        EXPECT_EQ(run.panel.PreviewCount(), 1);
    }
}

// An alpha the job does not ask for (a JPEG output's) is left alone.
TEST(EnlargementEngine, AlphaOfTheSourceDoesNotReachTheOutput)
{
    const wxImage opaque = MakeRandomImage(9, 7, 21);
    // Copy() duplicates the pixels, so the alpha added below stays out of the opaque picture from
    // which the expected bytes are made.
    wxImage translucent = opaque.Copy();
    translucent.InitAlpha();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            translucent.SetAlpha(x, y, std::uint8_t(x * 30 + y));

    EngineRun run(translucent, 1);
    ASSERT_TRUE(run.Run());
    EXPECT_FALSE(run.output.HasAlpha());
    EXPECT_TRUE(ImageBytes(run.output) == ChannelsEnlargedSeparately(opaque, 1));
}

TEST(EnlargementEngine, ProgressOfAWholeRun)
{
    struct Case {
        const char* name;
        int w, h;
        std::uint32_t n;
        std::vector<int> progress;
    };
    // The split and the join each report once per tenth of their pixels, rounded down, and the
    // value rises by one each time. The first 0 comes before the split, whose own first report is
    // 0 again. Neighbouring stages also repeat a value: 50 ends one pass and starts the next, and
    // 90 ends the last pass and starts the join.
    const Case cases[] = {
        {"10 x 10, one pass", 10, 10, 1,
         Concat({{0}, Range(0, 9), {10, 36, 62, 90}, Range(90, 99)})},
        {"10 x 10, two passes", 10, 10, 2,
         Concat({{0}, Range(0, 9), {10, 23, 36, 50, 50, 63, 76, 90}, Range(90, 99)})},
        // 105 pixels: step 10, so the split also reports at pixel 100
        {"15 x 7, one pass", 15, 7, 1,
         Concat({{0}, Range(0, 10), {10, 36, 62, 90}, Range(90, 99)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run(MakeRandomImage(c.w, c.h, 5), c.n);
        ASSERT_TRUE(run.Run());
        // Only the blue channel reports its passes.
        EXPECT_EQ(run.panel.Progress(), c.progress);
        EXPECT_EQ(run.panel.PreviewCount(), 1);
    }
}

TEST(EnlargementEngine, SmallSourcesReportEveryPixelOfTheSplit)
{
    // Below 20 pixels the step is 1. The count is the work plane's size, so
    // this also shows that the work planes were set to the source size.
    struct Case {
        int w, h;
        std::uint32_t n;
    };
    for (const Case& c :
         {Case{3, 3, 1}, Case{4, 4, 1}, Case{3, 3, 2}, Case{3, 2, 3}, Case{2, 2, 4}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) +
                     ", n = " + std::to_string(c.n));
        EngineRun run(MakeRandomImage(c.w, c.h, 8), c.n);
        ASSERT_TRUE(run.Run());
        const std::vector<int> progress = run.panel.Progress();
        const int count = c.w * c.h;
        // Guards the iterator range below, which reads the opening 0, one value per pixel and the
        // first pass's 10. For 4 x 4 that is 18 entries, with the split counting up to 15 before
        // the 10 follows.
        ASSERT_GT(int(progress.size()), count + 2);
        EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + count + 2),
                  Concat({{0}, Range(0, count - 1), {10}}));
    }
}

TEST(EnlargementEngine, SetupObtainsEveryPlaneAtItsLargestSize)
{
    // Work planes are allocated at OW/2 x OH/2 and result planes at OW x OH
    // (plus the spare byte), then switched to the first pass's sizes.
    struct Case {
        const char* name;
        int w, h;
        std::uint32_t n;
    };
    const Case cases[] = {
        {"640 x 480, one pass", 640, 480, 1},
        {"100 x 50, three passes", 100, 50, 3},
        {"9 x 7, four passes", 9, 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixels are left uninitialised because Run is not called here; only the sizes matter.
        wxImage source(c.w, c.h, false);
        wxImage output(c.w << c.n, c.h << c.n, false);
        const std::size_t OW = std::size_t(c.w) << c.n, OH = std::size_t(c.h) << c.n;
        CancelFlag cancel{0};
        test::RecordingPanel panel;

        EnlargementEngine engine;
        ASSERT_TRUE(engine.Setup({&source, &output, c.n, &cancel, &panel}));
        for (int ch = 0; ch < 3; ++ch) {
            const ChannelPlane* work = engine.WorkPlane(ch);
            const ChannelPlane* result = engine.ResultPlane(ch);
            ASSERT_NE(work, nullptr);
            ASSERT_NE(result, nullptr);
            // The work plane holds the input of a pass, so its largest size is half the output on
            // each side. For 100 x 50 at three passes the output is 800 x 400, which gives
            // capacities of 80,001 and 320,001.
            EXPECT_EQ(work->Capacity(), (OW / 2) * (OH / 2) + 1);
            EXPECT_EQ(result->Capacity(), OW * OH + 1);
            EXPECT_EQ(work->Width(), std::uint32_t(c.w));
            EXPECT_EQ(work->Height(), std::uint32_t(c.h));
            EXPECT_EQ(result->Width(), std::uint32_t(2 * c.w));
            EXPECT_EQ(result->Height(), std::uint32_t(2 * c.h));
        }
        engine.Teardown();
        EXPECT_EQ(engine.WorkPlane(0), nullptr);
        EXPECT_EQ(engine.ResultPlane(2), nullptr);
        EXPECT_TRUE(panel.Progress().empty()) << "Setup reports no progress";
    }
}

TEST(EnlargementEngine, SecondSetupIsRefusedAndChangesNothing)
{
    const wxImage first = MakeRandomImage(9, 8, 31);
    // Serves only as a holder for the images, flag and panel. Its own Run() would make a separate
    // engine, and this test needs two Setup calls on the same one.
    EngineRun run(first, 1);

    // A second job that would fail the run (its flag is set) and write
    // elsewhere, if it were taken.
    wxImage otherSource = MakeRandomImage(5, 5, 32);
    // 20 x 20 is the right size for 5 x 5 at two passes, so a size mismatch cannot be what gets
    // the second job refused.
    wxImage otherOutput(20, 20, true);
    CancelFlag otherCancel{1};
    test::RecordingPanel otherPanel;

    EnlargementEngine engine;
    ASSERT_TRUE(engine.Setup({&run.source, &run.output, 1, &run.cancel, &run.panel}));
    EXPECT_FALSE(engine.Setup({&otherSource, &otherOutput, 2, &otherCancel, &otherPanel}));
    ASSERT_TRUE(engine.Run());

    EXPECT_TRUE(ImageBytes(run.output) == ChannelsEnlargedSeparately(first, 1));
    EXPECT_TRUE(AllZero(ImageBytes(otherOutput)));
    EXPECT_TRUE(otherPanel.Progress().empty());
    EXPECT_EQ(otherPanel.PreviewCount(), 0);
    EXPECT_EQ(run.panel.PreviewCount(), 1);
}

TEST(EnlargementEngine, Cancelling)
{
    struct Case {
        const char* name;
        bool setBeforeRun;
        int setAtProgress; // the flag is raised when this value is reported
        bool runResult;
    };
    // With two passes the workers report 10, 23, 36, 50, 50, 63, 76 and 90, so 36 falls inside the
    // first pass and 63 inside the second. A cancel during the join still lets Run return true.
    // The value -1 is never reported, so that case relies on the flag set beforehand.
    const Case cases[] = {
        {"before the run", true, -1, false},         {"during the split", false, 5, false},
        {"during the first pass", false, 36, false}, {"during the second pass", false, 63, false},
        {"during the join", false, 93, true},
    };
    const wxImage picture = MakeRandomImage(10, 10, 17);
    const Bytes complete = ChannelsEnlargedSeparately(picture, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run(picture, 2);
        if (c.setBeforeRun)
            run.cancel = 1;
        bool raised = false;
        run.panel.onProgress = [&, at = c.setAtProgress](int value) {
            if (value == at && !raised) {
                raised = true;
                RaiseCancel(&run.cancel);
            }
        };
        EXPECT_EQ(run.Run(), c.runResult);
        EXPECT_EQ(run.cancel.load(), 1);
        const std::vector<int> progress = run.panel.Progress();
        const Bytes output = ImageBytes(run.output);

        if (!c.runResult) {
            // No join: the output stays black and nothing is shown.
            EXPECT_TRUE(AllZero(output));
            EXPECT_EQ(run.panel.PreviewCount(), 0);
            // 90 is also the end of the last pass, so only values above it prove that the join
            // went on.
            EXPECT_TRUE(
                std::none_of(progress.begin(), progress.end(), [](int v) { return v > 90; }));
        }
        if (c.setAtProgress == 5) {
            // The split stops where the flag was seen.
            EXPECT_TRUE(std::none_of(progress.begin(), progress.end(),
                                     [](int v) { return v >= 6 && v <= 9; }));
        }
        if (c.runResult) {
            // The join stops at its fourth report (pixel 3 x 160 of 1600);
            // the finished part is shown all the same.
            EXPECT_EQ(progress.back(), 93);
            EXPECT_EQ(run.panel.PreviewCount(), 1);
            // Three steps of 160 pixels at 3 bytes each make 1440 of the 4800 output bytes. The
            // report comes before its pixel is written, so pixel 480 is already black.
            const std::size_t joined = 3 * 3 * 160;
            EXPECT_TRUE(std::equal(output.begin(), output.begin() + joined, complete.begin()));
            EXPECT_TRUE(AllZero(Bytes(output.begin() + joined, output.end())));
        }
    }
}
