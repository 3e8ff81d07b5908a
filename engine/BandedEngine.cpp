#include "engine/BandedEngine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/LargeBuffer.h"
#include "engine/WorkerPool.h"

namespace quillon {

namespace {

// How many bands a channel may run ahead of the hand-over: with three
// channels (or four) on two threads, one is always a band behind the others.
constexpr std::int64_t kSlots = 3;

// Banded runs under way in this process. Their worker loops hold the
// pool's threads for as long as they run, so several files enlarged at once
// share the threads out between them (BandedEngine::Work).
std::atomic<int> runsUnderWay{0};

// Output band height: a band of one channel's output is about this many
// bytes. Every call of a step on a band has a fixed cost (a sharpening
// reads six rows beyond the band's own, a sweep takes up its sample rows
// again), and a level below has a half, a quarter.. of the band's rows, so
// taller bands waste less; the memory they add grows with the width only,
// and is small beside the sweeps' sample rows (docs/performance.md).
constexpr std::int64_t kBandBytes = std::int64_t(1) << 20;
constexpr std::int64_t kMinBandRows = 32;
constexpr std::int64_t kMaxBandRows = 256;

// The progress values while the rows are made: the range the passes have
// in the whole-plane engine.
constexpr std::int64_t kFirstRowsValue = 10;
constexpr std::int64_t kLastRowsValue = 90;

// Copies `count` rows of one colour channel into its bytes of the RGB rows.
void Interleave(const ChannelBands& channel, int c, std::int64_t first, std::int64_t count,
                std::uint32_t width, std::uint8_t* rgb, std::size_t stride)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* from = channel.OutputRow(first + i);
        std::uint8_t* to = rgb + std::size_t(i) * stride + c;
        for (std::uint32_t x = 0; x < width; ++x)
            to[3 * std::size_t(x)] = from[x];
    }
}

// Copies `count` rows of the alpha channel into the alpha rows.
void CopyAlpha(const ChannelBands& channel, std::int64_t first, std::int64_t count,
               std::uint32_t width, std::uint8_t* alpha)
{
    for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(alpha + std::size_t(i) * width, channel.OutputRow(first + i), width);
}

} // namespace

BandedEngine::~BandedEngine()
{
    std::free(slots);
    std::free(alphaSlots);
}

std::uint32_t BandedEngine::BandRowsFor(std::uint32_t width)
{
    return std::uint32_t(std::clamp<std::int64_t>(kBandBytes / std::max<std::int64_t>(width, 1),
                                                  kMinBandRows, kMaxBandRows));
}

bool BandedEngine::Setup(const BandedJob& newJob)
{
    if (isSetUp)
        return false;
    isSetUp = true;
    job = newJob;
    outputWidth = job.width << job.passCount;
    outputHeight = job.height << job.passCount;
    bandRows = job.bandRows != 0 ? job.bandRows : BandRowsFor(outputWidth);
    bands = (std::int64_t(outputHeight) + bandRows - 1) / bandRows;

    channelCount = job.alpha != nullptr ? 4 : 3;

    try {
        const std::uint8_t* rgb = job.source;
        const std::uint8_t* alpha = job.alpha;
        const std::uint32_t w = job.width;
        for (int c = 0; c < channelCount; ++c) {
            ChannelBands::SourceRows fill;
            if (c < 3) {
                fill = [rgb, w, c](std::int64_t first, std::int64_t end, const PlaneRows& rows) {
                    for (std::int64_t r = first; r < end; ++r) {
                        const std::uint8_t* from = rgb + std::size_t(r) * w * 3 + c;
                        std::uint8_t* to = rows.Row(r);
                        for (std::uint32_t x = 0; x < w; ++x)
                            to[x] = from[3 * std::size_t(x)];
                    }
                };
            } else {
                fill = [alpha, w](std::int64_t first, std::int64_t end, const PlaneRows& rows) {
                    for (std::int64_t r = first; r < end; ++r)
                        std::memcpy(rows.Row(r), alpha + std::size_t(r) * w, w);
                };
            }
            channels[c] = std::make_unique<ChannelBands>(job.width, job.height, job.passCount,
                                                         std::move(fill));
            if (!channels[c]->Allocate(bandRows))
                return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    slotCount = std::min<std::int64_t>(kSlots, bands);
    slotStride = std::size_t(outputWidth) * 3;
    slots = AllocateLarge(SlotBytes());
    if (slots == nullptr)
        return false;
    if (channelCount == 4) {
        alphaSlots = AllocateLarge(AlphaSlotBytes());
        if (alphaSlots == nullptr)
            return false;
    }
    return true;
}

std::size_t BandedEngine::BytesHeld() const
{
    std::size_t bytes =
        (slots != nullptr ? SlotBytes() : 0) + (alphaSlots != nullptr ? AlphaSlotBytes() : 0);
    for (const auto& channel : channels)
        if (channel)
            bytes += channel->Memory().BytesHeld();
    return bytes;
}

std::size_t BandedEngine::BytesGiven() const
{
    std::size_t bytes =
        (slots != nullptr ? SlotBytes() : 0) + (alphaSlots != nullptr ? AlphaSlotBytes() : 0);
    for (const auto& channel : channels)
        if (channel)
            bytes += channel->Memory().BytesGiven();
    return bytes;
}

std::uint8_t* BandedEngine::Slot(std::int64_t band) const
{
    return slots + std::size_t(band % slotCount) * std::size_t(bandRows) * slotStride;
}

std::uint8_t* BandedEngine::AlphaSlot(std::int64_t band) const
{
    return alphaSlots + std::size_t(band % slotCount) * std::size_t(bandRows) * outputWidth;
}

bool BandedEngine::Run()
{
    if (job.progress != nullptr)
        job.progress->SetFileProgress(0);
    reported = kFirstRowsValue - 1;
    // One worker loop per thread of the pool; they take tasks until the
    // picture is done or the run stops. Without threads the caller runs one
    // loop, which does every task in turn.
    WorkerPool& pool = WorkerPool::Shared();
    const std::int64_t loops = std::max<std::int64_t>(1, pool.ThreadCount());
    poolThreads = int(loops);
    ++runsUnderWay;
    struct Ended {
        ~Ended() { --runsUnderWay; }
    } ended;
    pool.ForEachBlock(loops, 1, [this](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            Work();
    });
    // A cancel seen after the last band (while its progress was reported)
    // still counts: the caller goes by the result.
    const bool complete = !stopped && handedOver == bands && !IsCancelled(job.cancelFlag);
    if (!complete)
        RaiseCancel(job.cancelFlag);
    return complete;
}

// The next task that may start: the hand-over of the next band once all
// channels have finished it, else the channel furthest behind, as long as
// the band it would start has a free buffer.
BandedEngine::Task BandedEngine::Pick() const
{
    Task task;
    if (!handingOver && handedOver < bands &&
        std::all_of(finished, finished + channelCount,
                    [&](std::int64_t f) { return f > handedOver; })) {
        task.kind = Task::Kind::handOver;
        task.band = handedOver;
        return task;
    }
    for (int c = 0; c < channelCount; ++c) {
        if (channelBusy[c] || finished[c] >= bands || finished[c] >= handedOver + slotCount)
            continue;
        if (task.kind == Task::Kind::none || finished[c] < task.band) {
            task.kind = Task::Kind::channelBand;
            task.channel = c;
            task.band = finished[c];
        }
    }
    return task;
}

void BandedEngine::Work()
{
    std::unique_lock<std::mutex> lock(mutex);
    ++loopsRunning;
    for (;;) {
        if (stopped || handedOver == bands)
            break;
        if (IsCancelled(job.cancelFlag)) {
            stopped = true;
            wake.notify_all();
            break;
        }
        // With other runs under way, a loop beyond this run's share of the
        // pool gives its thread back, so that no file waits for another to
        // end; one loop always stays.
        const int share = std::max(1, poolThreads / std::max(1, runsUnderWay.load()));
        if (loopsRunning > share)
            break;
        const Task task = Pick();
        if (task.kind == Task::Kind::none) {
            wake.wait(lock);
            continue;
        }
        if (task.kind == Task::Kind::handOver)
            handingOver = true;
        else
            channelBusy[task.channel] = true;
        lock.unlock();

        bool ok = false;
        bool noMemory = false;
        try {
            ok = RunTask(task);
        } catch (const std::bad_alloc&) {
            // Memory ran out while a window grew: the run fails.
            noMemory = true;
        } catch (...) {
            ok = false;
        }

        lock.lock();
        if (task.kind == Task::Kind::handOver) {
            handingOver = false;
            ++handedOver;
        } else {
            channelBusy[task.channel] = false;
            ++finished[task.channel];
        }
        if (!ok) {
            stopped = true;
            outOfMemory = outOfMemory || noMemory;
            RaiseCancel(job.cancelFlag);
        }
        wake.notify_all();
    }
    --loopsRunning;
}

bool BandedEngine::RunTask(const Task& task)
{
    const std::int64_t first = task.band * bandRows;
    const std::int64_t count = std::min<std::int64_t>(bandRows, outputHeight - first);
    if (task.kind == Task::Kind::channelBand) {
        ChannelBands& channel = *channels[task.channel];
        if (!channel.Advance(first + count, job.cancelFlag))
            return false;
        if (task.channel < 3)
            Interleave(channel, task.channel, first, count, outputWidth, Slot(task.band),
                       slotStride);
        else
            CopyAlpha(channel, first, count, outputWidth, AlphaSlot(task.band));
        channel.Release(first + count);
        return true;
    }
    const bool taken = channelCount == 4
                           ? job.sink->TakeRowsWithAlpha(std::uint32_t(first), std::uint32_t(count),
                                                         Slot(task.band), slotStride,
                                                         AlphaSlot(task.band), outputWidth)
                           : job.sink->TakeRows(std::uint32_t(first), std::uint32_t(count),
                                                Slot(task.band), slotStride);
    if (!taken)
        return false;
    // Every value on the way is reported, so that a gauge, or anyone
    // waiting for a value, sees each one however large the bands.
    const int value = int(kFirstRowsValue + (kLastRowsValue - kFirstRowsValue) * (first + count) /
                                                std::int64_t(outputHeight));
    while (job.progress != nullptr && reported < value && !IsCancelled(job.cancelFlag))
        job.progress->SetFileProgress(++reported);
    return true;
}

} // namespace quillon
