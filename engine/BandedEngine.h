// Enlarges one RGB picture, or one with an alpha channel as a fourth plane,
// by 2^n band by band, top to bottom, handing each band of output rows to a
// sink as soon as it is finished: the bytes of EnlargementEngine, with
// memory bounded by the output's width instead of its size.
//
// Each channel is a ChannelBands pipeline. The work is cut into tasks: one
// band of one channel (all its steps, which puts the band into one of a few
// band buffers: RGB rows, and alpha rows beside them), and the hand-over of
// one band to the sink once every channel has finished it. The shared
// pool's threads take the tasks in order; a channel may run a few bands
// ahead of the others, so two threads stay busy with three channels. A channel's bands follow each
// other (its windows go on from one band to the next), so the bytes are
// the same for any number of threads.
//
// Progress: 0 when the run starts, then 10 to 90 in proportion to the
// output rows handed over, each value on the way reported once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CancelFlag.h"
#include "core/ProgressTarget.h"
#include "engine/ChannelBands.h"
#include "engine/RowSink.h"

namespace quillon {

struct BandedJob {
    const std::uint8_t* source = nullptr; // w x h pixels, 3 bytes each, rows unpadded; borrowed
    /// w x h bytes, rows unpadded: the alpha channel, enlarged as a fourth
    /// plane and handed to the sink with TakeRowsWithAlpha; null for a
    /// picture without one. Borrowed.
    const std::uint8_t* alpha = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t passCount = 0; // n, 1 to 4
    CancelFlag* cancelFlag = nullptr;
    ProgressTarget* progress = nullptr; // may be null
    RowSink* sink = nullptr;
    /// Output rows per band; 0 chooses from the width. Tests force small
    /// bands so that every seam between bands is exercised.
    std::uint32_t bandRows = 0;
};

class BandedEngine {
public:
    BandedEngine() = default;
    ~BandedEngine();
    BandedEngine(const BandedEngine&) = delete;
    BandedEngine& operator=(const BandedEngine&) = delete;

    /// The band height chosen for an output `width` pixels wide.
    static std::uint32_t BandRowsFor(std::uint32_t width);

    /// Takes the job and obtains every window and buffer. False when memory
    /// is short or this engine was set up before.
    bool Setup(const BandedJob& job);
    /// True when every output row reached the sink and no cancel was seen.
    /// False when the run was cancelled, the sink refused rows or memory ran
    /// out; the cancel flag is then set.
    bool Run();
    /// After a Run that returned false: whether memory ran out (rather than
    /// a cancel or a sink that refused rows).
    bool OutOfMemory() const { return outOfMemory; }

    /// Bytes the run holds besides the caller's source and sink: the band
    /// buffers and the blocks of the channels' windows and scratch.
    std::size_t BytesHeld() const;
    /// Of those, the bytes handed out to the band buffers, windows and
    /// scratch; they grow during a run only if a window has to grow.
    std::size_t BytesGiven() const;

private:
    struct Task {
        enum class Kind { none, channelBand, handOver } kind = Kind::none;
        int channel = 0;
        std::int64_t band = 0;
    };

    void Work();
    Task Pick() const;
    bool RunTask(const Task& task);
    std::uint8_t* Slot(std::int64_t band) const;
    std::uint8_t* AlphaSlot(std::int64_t band) const;
    std::size_t SlotBytes() const
    {
        return slotStride * std::size_t(bandRows) * std::size_t(slotCount);
    }
    std::size_t AlphaSlotBytes() const
    {
        return std::size_t(outputWidth) * std::size_t(bandRows) * std::size_t(slotCount);
    }

    BandedJob job;
    bool isSetUp = false;
    std::uint32_t outputWidth = 0;
    std::uint32_t outputHeight = 0;
    std::int64_t bandRows = 0;
    std::int64_t bands = 0;
    int channelCount = 3; // 4 with an alpha channel
    std::unique_ptr<ChannelBands> channels[4];
    // RGB band buffers, and alpha ones with an alpha channel: band b goes
    // into slot b % slotCount.
    std::uint8_t* slots = nullptr;
    std::uint8_t* alphaSlots = nullptr;
    std::size_t slotStride = 0; // bytes per RGB row; an alpha row is the width
    std::int64_t slotCount = 0;

    // Guarded by mutex.
    std::mutex mutex;
    std::condition_variable wake;
    std::int64_t finished[4] = {}; // bands each channel has finished
    bool channelBusy[4] = {};
    std::int64_t handedOver = 0; // bands the sink has taken
    bool handingOver = false;
    bool stopped = false;
    bool outOfMemory = false;
    int reported = -1;
    int loopsRunning = 0; // worker loops in Work
    int poolThreads = 1;  // the loops Run started
};

} // namespace quillon
