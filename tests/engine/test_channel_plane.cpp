/*
 * Checks how a plane tracks its size and memory, and which bytes a resize or copy touches. The
 * fixture fills a plane with known bytes, a test reshapes it or copies into it, and the whole
 * buffer is compared with an expected copy, so stray writes show as well as missing ones.
 * Allocation takes the height first, while reshaping takes the width first. The last test runs a
 * writer thread against a reader to check that both sides of the size change together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

#include "EngineTestHelpers.h"
#include "engine/ChannelPlane.h"

using namespace quillon;
using quillon::test::Bytes;

namespace {

// A 3 x 5 plane (capacity 16) whose every byte, the spare last one
// included, holds its own index plus 100, so any byte a step touches shows.
class SmallPlane : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plane.Allocate(3, 5));
        // A failed ASSERT here also keeps the test body from running, which matters because the
        // loops and copies below index a fixed 16 bytes.
        ASSERT_EQ(plane.Capacity(), 16u);
        for (std::size_t i = 0; i < 16; ++i)
            plane.Data()[i] = std::uint8_t(100 + i);
    }

    Bytes AllBytes() const { return Bytes(plane.Data(), plane.Data() + 16); }

    static Bytes Original()
    {
        Bytes bytes(16);
        for (std::size_t i = 0; i < 16; ++i)
            bytes[i] = std::uint8_t(100 + i);
        return bytes;
    }

    ChannelPlane plane;
};

} // namespace

TEST(ChannelPlane, StartsEmpty)
{
    ChannelPlane plane;
    EXPECT_EQ(plane.Data(), nullptr);
    EXPECT_EQ(plane.Width(), 0u);
    EXPECT_EQ(plane.Height(), 0u);
    EXPECT_EQ(plane.Capacity(), 0u);
}

TEST(ChannelPlane, AllocateTakesHeightFirstAndOneSpareByte)
{
    ChannelPlane plane;
    ASSERT_TRUE(plane.Allocate(3, 5));
    EXPECT_EQ(plane.Width(), 5u);
    EXPECT_EQ(plane.Height(), 3u);
    EXPECT_EQ(plane.Capacity(), 16u);
    EXPECT_EQ(plane.PixelCount(), 15u);
    ASSERT_NE(plane.Data(), nullptr);
}

TEST(ChannelPlane, AllocateFailureKeepsTheRequestedSize)
{
    // Far beyond any address space: the memory cannot be obtained.
    const std::uint32_t huge = std::numeric_limits<std::uint32_t>::max();
    ChannelPlane plane;
    EXPECT_FALSE(plane.Allocate(huge, huge));
    EXPECT_EQ(plane.Data(), nullptr);
    EXPECT_EQ(plane.Width(), huge);
    EXPECT_EQ(plane.Height(), huge);
    // With a 64-bit size_t the cast keeps the product from wrapping: (2^32 - 1)^2 + 1 = 2^64 -
    // 2^33 + 2.
    EXPECT_EQ(plane.Capacity(), std::size_t(huge) * huge + 1);
    plane.Release();
}

TEST_F(SmallPlane, ReshapeZeroesOnlyTheNewActiveArea)
{
    // 4 x 2 makes 8 active bytes, so indexes 8 to 15 must still read 108 to 115.
    plane.Reshape(4, 2);
    EXPECT_EQ(plane.Width(), 4u);
    EXPECT_EQ(plane.Height(), 2u);
    Bytes expected = Original();
    std::fill(expected.begin(), expected.begin() + 8, 0);
    EXPECT_EQ(AllBytes(), expected);
}

TEST_F(SmallPlane, ReshapeToFullCapacityLeavesTheSpareByte)
{
    plane.Reshape(5, 3);
    Bytes expected(16, 0);
    expected[15] = 115;
    EXPECT_EQ(AllBytes(), expected);
}

TEST_F(SmallPlane, ReshapeToAZeroSideTouchesNothing)
{
    struct Case {
        const char* name;
        std::uint32_t width, height;
    };
    for (const Case& c :
         {Case{"zero width", 0, 3}, Case{"zero height", 5, 0}, Case{"both zero", 0, 0}}) {
        SCOPED_TRACE(c.name);
        // The cases share one plane without refilling it, so a byte changed by one case also fails
        // the later ones.
        plane.Reshape(c.width, c.height);
        EXPECT_EQ(plane.Width(), c.width);
        EXPECT_EQ(plane.Height(), c.height);
        EXPECT_EQ(AllBytes(), Original());
    }
}

TEST_F(SmallPlane, CopyFromCountsWithTheReceiversSize)
{
    // The receiver is 2 x 3 (6 bytes); the other plane is larger.
    ChannelPlane receiver;
    ASSERT_TRUE(receiver.Allocate(3, 2));
    std::fill(receiver.Data(), receiver.Data() + receiver.Capacity(), 7);
    receiver.CopyFrom(plane);
    EXPECT_EQ(Bytes(receiver.Data(), receiver.Data() + 7),
              (Bytes{100, 101, 102, 103, 104, 105, 7}));
    EXPECT_EQ(AllBytes(), Original());
}

TEST_F(SmallPlane, CopyFromUsesTheCurrentNotTheAllocatedSize)
{
    ChannelPlane other;
    ASSERT_TRUE(other.Allocate(3, 5));
    for (std::size_t i = 0; i < 16; ++i)
        other.Data()[i] = std::uint8_t(200 + i);

    plane.Reshape(2, 2);
    // The count is 2 x 2 = 4, not the 15 pixels allocated: 200 to 203 replace the reshape's zeros
    // and 104 onwards stays.
    plane.CopyFrom(other);
    Bytes expected = Original();
    for (std::size_t i = 0; i < 4; ++i)
        expected[i] = std::uint8_t(200 + i);
    EXPECT_EQ(AllBytes(), expected);
}

TEST_F(SmallPlane, CopyFromOfAnEmptyReceiverCopiesNothing)
{
    ChannelPlane other;
    ASSERT_TRUE(other.Allocate(3, 5));
    std::fill(other.Data(), other.Data() + 16, 9);
    plane.Reshape(0, 3);
    plane.CopyFrom(other);
    EXPECT_EQ(AllBytes(), Original());
}

TEST_F(SmallPlane, ReleaseTwiceIsHarmlessAndKeepsTheSize)
{
    plane.Release();
    EXPECT_EQ(plane.Data(), nullptr);
    plane.Release();
    EXPECT_EQ(plane.Data(), nullptr);
    // Size and capacity outlive the memory, so a capacity of 16 does not mean that there are bytes
    // to read.
    EXPECT_EQ(plane.Width(), 5u);
    EXPECT_EQ(plane.Height(), 3u);
    EXPECT_EQ(plane.Capacity(), 16u);
}

TEST(ChannelPlane, AReaderSeesEveryResizeAsOneWholePair)
{
    // The writer switches between a wide and a tall shape as fast as it can
    // (no area, so nothing to clear or copy); a reader that paired one
    // shape's width with the other's height would see a square.
    ChannelPlane plane;
    ASSERT_TRUE(plane.Allocate(8, 8));
    // The started flag is stored relaxed, so it does not order the reshapes for the reader. With
    // the tall shape set here, even the oldest size the reader could see is a valid one.
    plane.Reshape(0, 5);
    ChannelPlane widePlane;
    ASSERT_TRUE(widePlane.Allocate(0, 5));
    const PlaneSize wide{5, 0};
    const PlaneSize tall{0, 5};
    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    std::thread writer([&] {
        // Both ways a plane changes shape: cleared, and copied from another.
        for (long i = 0; !done.load(std::memory_order_relaxed); ++i) {
            if (i % 2 == 0)
                plane.Reshape(0, 5);
            else
                plane.ReshapeAndCopyFrom(widePlane);
            started.store(true, std::memory_order_relaxed);
        }
    });
    while (!started.load())
        std::this_thread::yield();
    // Mismatches are counted, not asserted in the loop: returning early with the writer still
    // joinable would terminate the process.
    long torn = 0;
    for (long read = 0; read < 1000000; ++read) {
        const PlaneSize size = plane.Dimensions();
        torn += !(size == wide || size == tall);
    }
    // The writer loops until this is set, so it must come before the join.
    done = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}
