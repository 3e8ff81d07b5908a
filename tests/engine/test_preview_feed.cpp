// The live preview: the picture shown growing pass by pass while the
// channels are enlarged, then the finished picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <wx/image.h>

#include "engine/ChannelPlane.h"
#include "engine/EnlargementEngine.h"
#include "engine/PreviewFeed.h"
#include "engine/SharedPicture.h"
#include "support/TestSupport.h"

using namespace quillon;

namespace {

// The side of the square blocks the picture is made of: 1 when it is not
// made of blocks of 2 or more.
int BlockSize(const wxImage& image)
{
    for (int s = 64; s >= 2; s /= 2) {
        if (image.GetWidth() % s != 0 || image.GetHeight() % s != 0)
            continue;
        bool blocks = true;
        const unsigned char* rgb = image.GetData();
        for (int y = 0; y < image.GetHeight() && blocks; ++y)
            for (int x = 0; x < image.GetWidth() && blocks; ++x) {
                const int corner = ((y / s * s) * image.GetWidth() + x / s * s) * 3;
                const int here = (y * image.GetWidth() + x) * 3;
                blocks = rgb[here] == rgb[corner] && rgb[here + 1] == rgb[corner + 1] &&
                         rgb[here + 2] == rgb[corner + 2];
            }
        if (blocks)
            return s;
    }
    return 1;
}

// Enlarges a natural picture with the preview on or off and returns the
// block sizes of the pictures shown, in order.
std::vector<int> ShownBlockSizes(std::uint32_t n, bool preview, wxImage* result = nullptr)
{
    const wxImage source = test::MakeNaturalImage(24, 16, 7);
    wxImage output(24 << n, 16 << n, true);
    SharedPicture picture(output.GetData(), output.GetWidth(), output.GetHeight());
    CancelFlag cancel{0};
    test::RecordingPanel panel;
    panel.previewEnabled = preview;
    // Passes of so small a picture could end between two looks of the feed;
    // holding the blue channel at each of its reports makes them last.
    panel.onProgress = [](int value) {
        if (value >= 10 && value < 90)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
    };
    std::mutex mutex;
    std::vector<int> sizes;
    panel.onPreview = [&](const wxImage& shown) {
        // Called on the thread that wrote the picture, so it may be read here.
        const int s = BlockSize(shown);
        std::lock_guard<std::mutex> hold(mutex);
        sizes.push_back(s);
    };
    wxImage copy(source);
    EnlargementEngine engine;
    EXPECT_TRUE(engine.Setup({&copy, &output, n, &cancel, &panel, &picture}));
    EXPECT_TRUE(engine.Run());
    if (result != nullptr)
        *result = output.Copy();
    return sizes;
}

TEST(PreviewFeed, ShowsThePictureGrowingThenTheResult)
{
    // Which intermediate passes are caught depends on how the channels keep
    // pace (the feed waits for the slowest); the pictures only ever get
    // finer, and the engine ends with the result.
    const std::vector<int> sizes = ShownBlockSizes(3, true);
    // Every picture shown is filled: a still black one would be a single
    // block as large as the picture allows.
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_LE(sizes.front(), 8);
    EXPECT_GE(sizes.front(), 2) << "a growing picture came before the result";
    EXPECT_EQ(sizes.back(), 1);
    EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));
}

// The feed on planes the test resizes by hand, as workers would.
class FeedTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Red, green, blue and alpha; the alpha plane only where a test
        // hands the feed four.
        for (int c = 0; c < 4; ++c) {
            ASSERT_TRUE(planes[c].Allocate(32, 32));
            planes[c].Reshape(8, 8);
            std::fill(planes[c].Data(), planes[c].Data() + 32 * 32, std::uint8_t(40 * c + 10));
            pointers[c] = &planes[c];
        }
        panel.onPreview = [this](const wxImage& shown) {
            std::lock_guard<std::mutex> hold(mutex);
            sizes.push_back(BlockSize(shown) == 4 ? 4 : shown.GetRed(0, 0) == 10 ? 8 : 0);
            const unsigned char* rgb = shown.GetData();
            for (int i = 0; i < shown.GetWidth() * shown.GetHeight(); ++i)
                if (rgb[3 * i] == 0 && rgb[3 * i + 1] == 0 && rgb[3 * i + 2] == 0) {
                    ++framesWithBlack;
                    break;
                }
        };
    }
    size_t Shown()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return sizes.size();
    }
    bool WaitForShows(size_t count)
    {
        for (int i = 0; i < 400 && Shown() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Shown() >= count;
    }

    ChannelPlane planes[4];
    ChannelPlane* pointers[4];
    wxImage output{64, 64, true};
    test::RecordingPanel panel;
    // A pattern of 4 x 4 blocks once blown up, in red, green and alpha.
    void NextPass(std::initializer_list<int> channels)
    {
        for (int c : channels) {
            planes[c].Reshape(16, 16);
            if (c < 2 || c == 3)
                for (int i = 0; i < 16 * 16; ++i)
                    planes[c].Data()[i] = std::uint8_t(i % 2 == 0 ? 200 : 10);
        }
    }

    std::mutex mutex;
    std::vector<int> sizes;
    int framesWithBlack = 0;
};

TEST_F(FeedTest, RefillsOnlyOnceAllThreePlanesHaveTheNewSize)
{
    PreviewFeed feed(&output, pointers, 3, &panel, nullptr);
    ASSERT_TRUE(feed.Start());
    ASSERT_TRUE(WaitForShows(1));
    EXPECT_EQ(output.GetRed(63, 63), 10) << "the 8 x 8 planes fill the 64 x 64 picture";

    // Two channels finish a pass: nothing new is shown.
    NextPass({0, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Shown(), 1u);

    // The third one too: the picture is shown again, once, at the new size.
    NextPass({2});
    ASSERT_TRUE(WaitForShows(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    feed.Stop();
    EXPECT_EQ(sizes, (std::vector<int>{8, 4}));
    EXPECT_EQ(output.GetRed(0, 0), 200);
    EXPECT_EQ(output.GetRed(4, 0), 10);
}

// The alpha plane is drawn into the picture's alpha in the same blocks, and
// a pass counts as finished only once it, too, has the new size.
TEST_F(FeedTest, AnAlphaPlaneIsDrawnIntoTheAlphaAndWaitedFor)
{
    output.InitAlpha();
    PreviewFeed feed(&output, pointers, 4, &panel, nullptr);
    ASSERT_TRUE(feed.Start());
    ASSERT_TRUE(WaitForShows(1));
    EXPECT_EQ(output.GetAlpha(63, 63), 130) << "the 8 x 8 alpha fills the 64 x 64 picture";

    NextPass({0, 1, 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Shown(), 1u) << "shown before the alpha plane had the new size";

    NextPass({3});
    ASSERT_TRUE(WaitForShows(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    feed.Stop();
    EXPECT_EQ(sizes, (std::vector<int>{8, 4}));
    for (const auto& [x, y, a] : {std::tuple{0, 0, 200}, {3, 3, 200}, {4, 0, 10}, {63, 63, 10}})
        EXPECT_EQ(output.GetAlpha(x, y), a) << x << ", " << y;
}

TEST_F(FeedTest, NothingIsShownBeforeOneFrameIsDrawnWhole)
{
    // A window holds the picture while a pass ends, so the feed's first
    // frame, begun at the old size, is cut short at its first row: the
    // output, black until then, must not be shown.
    SharedPicture picture(output.GetData(), output.GetWidth(), output.GetHeight());
    std::promise<void> held;
    std::promise<void> release;
    std::thread window([&] {
        picture.TryReadPixels([&](const unsigned char*, const unsigned char*, int, int) {
            held.set_value();
            release.get_future().wait();
        });
    });
    held.get_future().wait();
    PreviewFeed feed(&output, pointers, 3, &panel, &picture); // takes 8 x 8 as seen
    const bool started = feed.Start();
    NextPass({0, 1, 2});
    release.set_value();
    window.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitForShows(1));
    feed.Stop();
    EXPECT_EQ(sizes, (std::vector<int>{4}));
    EXPECT_EQ(framesWithBlack, 0);
}

TEST_F(FeedTest, StopEndsTheFeedWhileItWaits)
{
    PreviewFeed feed(&output, pointers, 3, &panel, nullptr);
    ASSERT_TRUE(feed.Start());
    ASSERT_TRUE(WaitForShows(1));
    feed.Stop(); // returns, although no pass ever finishes
    EXPECT_EQ(Shown(), 1u);
}

TEST(PreviewFeed, OnePassShowsTheSourceTwiceAsLargeThenTheResult)
{
    const std::vector<int> sizes = ShownBlockSizes(1, true);
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes.front(), 2);
    EXPECT_EQ(sizes.back(), 1);
}

TEST(PreviewFeed, WithoutPreviewOnlyTheResultIsShownAndItIsTheSame)
{
    wxImage withFeed, without;
    ShownBlockSizes(2, true, &withFeed);
    EXPECT_EQ(ShownBlockSizes(2, false, &without), (std::vector<int>{1}));
    ASSERT_EQ(withFeed.GetSize(), without.GetSize());
    EXPECT_EQ(0, std::memcmp(withFeed.GetData(), without.GetData(),
                             size_t(without.GetWidth()) * without.GetHeight() * 3))
        << "the feed must not change the result";
}

} // namespace
