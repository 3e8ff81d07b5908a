#include "engine/EnlargementEngine.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include <wx/image.h>

#include "engine/PreviewFeed.h"
#include "engine/SharedPicture.h"
#include "engine/WorkerPool.h"

namespace quillon {

bool EnlargementEngine::Setup(const EngineJob& job)
{
    if (isSetUp)
        return false;
    isSetUp = true;

    source = job.source;
    output = job.output;
    passCount = job.passCount;
    cancelFlag = job.cancelFlag;
    panel = job.panel;
    picture = job.picture;
    channelCount = job.withAlpha ? 4 : 3;

    if (job.inBands) {
        RowSink* rows = job.rowSink;
        if (rows == nullptr) {
            sink = std::make_unique<ImageRowSink>(output, picture);
            rows = sink.get();
        }
        banded = std::make_unique<BandedEngine>();
        BandedJob bandedJob;
        bandedJob.source = source->GetData();
        bandedJob.alpha = job.withAlpha ? source->GetAlpha() : nullptr;
        bandedJob.width = std::uint32_t(source->GetWidth());
        bandedJob.height = std::uint32_t(source->GetHeight());
        bandedJob.passCount = passCount;
        bandedJob.cancelFlag = cancelFlag;
        bandedJob.progress = panel;
        bandedJob.sink = rows;
        bandedJob.bandRows = job.bandRows;
        return banded->Setup(bandedJob);
    }

    for (int c = 0; c < channelCount; ++c) {
        workPlanes[c] = new (std::nothrow) ChannelPlane;
        resultPlanes[c] = new (std::nothrow) ChannelPlane;
        if (workPlanes[c] == nullptr || resultPlanes[c] == nullptr)
            return false;
    }

    const std::uint32_t OW = std::uint32_t(output->GetWidth());
    const std::uint32_t OH = std::uint32_t(output->GetHeight());
    for (int c = 0; c < channelCount; ++c) {
        if (!workPlanes[c]->Allocate(OH / 2, OW / 2))
            return false;
    }
    for (int c = 0; c < channelCount; ++c) {
        if (!resultPlanes[c]->Allocate(OH, OW))
            return false;
    }

    if (passCount > 1) {
        const std::uint32_t w = std::uint32_t(source->GetWidth());
        const std::uint32_t h = std::uint32_t(source->GetHeight());
        for (int c = 0; c < channelCount; ++c) {
            workPlanes[c]->Reshape(w, h);
            resultPlanes[c]->Reshape(2 * w, 2 * h);
        }
    }
    return true;
}

void EnlargementEngine::SetProgress(int value)
{
    if (panel != nullptr)
        panel->SetFileProgress(value);
}

namespace {

// Walks [0, count) in the progress steps of a split or a join: before each
// step of `step` pixels the progress value k (counting up from `first`) is
// reported, then the step's pixels are handed to copy(begin, end) in short
// runs - spread over the pool when the step is large. A cancel seen before a
// step, or before a run, ends the walk.
template <class Copy>
void WalkInSteps(std::size_t count, int first, const std::function<void(int)>& report,
                 const CancelFlag* cancelFlag, const Copy& copy, SharedPicture* picture = nullptr)
{
    const std::size_t step = count / 10 > 0 ? count / 10 : 1;
    constexpr std::int64_t kGrain = 1 << 16;
    int k = first;
    for (std::size_t begin = 0; begin < count; begin += step) {
        report(k++);
        if (IsCancelled(cancelFlag))
            return;
        const std::size_t end = std::min(count, begin + step);
        const auto work = [&](std::int64_t b, std::int64_t e) {
            // Writers share the guard; only a window reading excludes them.
            std::shared_lock<std::shared_mutex> hold;
            if (picture != nullptr)
                hold = picture->LockForWriting();
            // A run is a few microseconds of copying: short enough for a
            // cancel, long enough for the loop to stay a plain copy.
            constexpr std::size_t kRun = 4096;
            const std::size_t last = begin + std::size_t(e);
            for (std::size_t i = begin + std::size_t(b); i < last; i += kRun) {
                if (IsCancelled(cancelFlag))
                    return;
                copy(i, std::min(last, i + kRun));
            }
        };
        const auto length = std::int64_t(end - begin);
        if (length > kGrain)
            WorkerPool::Shared().ForEachBlock(length, kGrain, work);
        else
            work(0, length);
    }
}

// The copies take their pointers as parameters: inside a lambda that holds
// them by reference, every byte stored could alias the pointers themselves,
// and the compiler would reload them for every byte.
void Deinterleave(const std::uint8_t* rgb, std::uint8_t* red, std::uint8_t* green,
                  std::uint8_t* blue, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        red[i] = rgb[3 * i];
        green[i] = rgb[3 * i + 1];
        blue[i] = rgb[3 * i + 2];
    }
}

void Interleave(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                std::uint8_t* rgb, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        rgb[3 * i] = red[i];
        rgb[3 * i + 1] = green[i];
        rgb[3 * i + 2] = blue[i];
    }
}

// The alpha plane is the image's alpha as it is: a plain copy, or none.
void CopyAlpha(const std::uint8_t* from, std::uint8_t* to, std::size_t begin, std::size_t end)
{
    if (to != nullptr)
        std::memcpy(to + begin, from + begin, end - begin);
}

} // namespace

void EnlargementEngine::SplitChannels()
{
    const unsigned char* rgb = source->GetData();
    std::uint8_t* red = workPlanes[0]->Data();
    std::uint8_t* green = workPlanes[1]->Data();
    std::uint8_t* blue = workPlanes[2]->Data();
    const unsigned char* alpha = channelCount == 4 ? source->GetAlpha() : nullptr;
    std::uint8_t* alphaPlane = channelCount == 4 ? workPlanes[3]->Data() : nullptr;
    WalkInSteps(
        workPlanes[0]->PixelCount(), 0, [this](int k) { SetProgress(k); }, cancelFlag,
        [&](std::size_t b, std::size_t e) {
            Deinterleave(rgb, red, green, blue, b, e);
            CopyAlpha(alpha, alphaPlane, b, e);
        });
}

void EnlargementEngine::JoinChannels()
{
    unsigned char* rgb = output->GetData();
    const std::uint8_t* red = resultPlanes[0]->Data();
    const std::uint8_t* green = resultPlanes[1]->Data();
    const std::uint8_t* blue = resultPlanes[2]->Data();
    const std::uint8_t* alphaPlane = channelCount == 4 ? resultPlanes[3]->Data() : nullptr;
    unsigned char* alpha = channelCount == 4 ? output->GetAlpha() : nullptr;
    WalkInSteps(
        resultPlanes[0]->PixelCount(), 90, [this](int k) { SetProgress(k); }, cancelFlag,
        [&](std::size_t b, std::size_t e) {
            Interleave(red, green, blue, rgb, b, e);
            CopyAlpha(alphaPlane, alpha, b, e);
        },
        picture);
}

void EnlargementEngine::ReleaseWorkers()
{
    for (ChannelWorker*& worker : workers) {
        delete worker;
        worker = nullptr;
    }
}

bool EnlargementEngine::Run()
{
    if (banded) {
        if (!banded->Run())
            return false;
        if (panel != nullptr && output != nullptr)
            panel->ShowPreview(*output);
        return true;
    }

    for (ChannelWorker*& worker : workers)
        worker = nullptr;
    SetProgress(0);

    SplitChannels();

    for (int c = 0; c < channelCount; ++c) {
        // Only the blue channel drives the progress value.
        workers[c] = new (std::nothrow)
            ChannelWorker(&workPlanes[c], &resultPlanes[c], passCount, cancelFlag,
                          c == 2 ? panel : nullptr, &WorkerPool::Shared());
        if (workers[c] == nullptr) {
            // The file must not be kept: the flag makes it a failed file.
            outOfMemory = true;
            RaiseCancel(cancelFlag);
            ReleaseWorkers();
            return false;
        }
    }

    std::thread threads[4];
    bool started = true;
    for (int c = 0; c < channelCount && started; ++c) {
        try {
            ChannelWorker* worker = workers[c];
            threads[c] = std::thread([worker] { worker->Entry(); });
        } catch (const std::system_error& refused) {
            // The platform refused a thread: stop the channels already
            // running and report the file as failed. A refusal for want of
            // resources is, under an address-space cap, memory for its stack.
            outOfMemory =
                outOfMemory || refused.code() == std::errc::resource_unavailable_try_again;
            RaiseCancel(cancelFlag);
            started = false;
        }
    }

    // The live preview runs beside the channel threads when the panel asks
    // for one, and is stopped once they have ended, before the join writes
    // the output. Without a thread for it the file simply has no preview.
    std::unique_ptr<PreviewFeed> feed;
    if (started && panel != nullptr && panel->PreviewEnabled()) {
        feed = std::make_unique<PreviewFeed>(output, workPlanes, channelCount, panel, picture);
        if (!feed->Start())
            feed.reset();
    }

    for (int c = channelCount - 1; c >= 0; --c) {
        if (threads[c].joinable())
            threads[c].join();
    }
    feed.reset();

    for (int c = 0; c < channelCount; ++c)
        outOfMemory = outOfMemory || workers[c]->RanOutOfMemory();
    ReleaseWorkers();

    if (!started || IsCancelled(cancelFlag))
        return false;

    JoinChannels();

    if (panel != nullptr)
        panel->ShowPreview(*output);
    return true;
}

void EnlargementEngine::Teardown()
{
    if (!isSetUp)
        return;
    banded.reset();
    sink.reset();
    for (int c = 0; c < 4; ++c) {
        delete workPlanes[c];
        workPlanes[c] = nullptr;
        delete resultPlanes[c];
        resultPlanes[c] = nullptr;
    }
}

} // namespace quillon
