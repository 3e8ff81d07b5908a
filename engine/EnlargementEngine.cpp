#include "engine/EnlargementEngine.h"

#include <new>
#include <system_error>
#include <thread>

#include <wx/image.h>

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

    for (int c = 0; c < 3; ++c) {
        workPlanes[c] = new (std::nothrow) ChannelPlane;
        resultPlanes[c] = new (std::nothrow) ChannelPlane;
        if (workPlanes[c] == nullptr || resultPlanes[c] == nullptr)
            return false;
    }

    const std::uint32_t OW = std::uint32_t(output->GetWidth());
    const std::uint32_t OH = std::uint32_t(output->GetHeight());
    for (ChannelPlane* plane : workPlanes) {
        if (!plane->Allocate(OH / 2, OW / 2))
            return false;
    }
    for (ChannelPlane* plane : resultPlanes) {
        if (!plane->Allocate(OH, OW))
            return false;
    }

    if (passCount > 1) {
        const std::uint32_t w = std::uint32_t(source->GetWidth());
        const std::uint32_t h = std::uint32_t(source->GetHeight());
        for (int c = 0; c < 3; ++c) {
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

void EnlargementEngine::SplitChannels()
{
    const std::size_t count = workPlanes[0]->PixelCount();
    const std::size_t step = count / 10 > 0 ? count / 10 : 1;
    const unsigned char* rgb = source->GetData();
    std::uint8_t* red = workPlanes[0]->Data();
    std::uint8_t* green = workPlanes[1]->Data();
    std::uint8_t* blue = workPlanes[2]->Data();
    int k = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % step == 0)
            SetProgress(k++);
        if (IsCancelled(cancelFlag))
            break;
        red[i] = rgb[3 * i];
        green[i] = rgb[3 * i + 1];
        blue[i] = rgb[3 * i + 2];
    }
}

void EnlargementEngine::JoinChannels()
{
    const std::size_t count = resultPlanes[0]->PixelCount();
    const std::size_t step = count / 10 > 0 ? count / 10 : 1;
    unsigned char* rgb = output->GetData();
    const std::uint8_t* red = resultPlanes[0]->Data();
    const std::uint8_t* green = resultPlanes[1]->Data();
    const std::uint8_t* blue = resultPlanes[2]->Data();
    int k = 90;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % step == 0)
            SetProgress(k++);
        if (IsCancelled(cancelFlag))
            break;
        rgb[3 * i] = red[i];
        rgb[3 * i + 1] = green[i];
        rgb[3 * i + 2] = blue[i];
    }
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
    for (ChannelWorker*& worker : workers)
        worker = nullptr;
    SetProgress(0);

    SplitChannels();

    for (int c = 0; c < 3; ++c) {
        // Only the blue channel drives the progress value.
        workers[c] = new (std::nothrow) ChannelWorker(&workPlanes[c], &resultPlanes[c],
                                                      passCount, cancelFlag,
                                                      c == 2 ? panel : nullptr,
                                                      &WorkerPool::Shared());
        if (workers[c] == nullptr) {
            // The file must not be kept: the flag makes it a failed file.
            RaiseCancel(cancelFlag);
            ReleaseWorkers();
            return false;
        }
    }

    std::thread threads[3];
    bool started = true;
    for (int c = 0; c < 3 && started; ++c) {
        try {
            ChannelWorker* worker = workers[c];
            threads[c] = std::thread([worker] { worker->Entry(); });
        } catch (const std::system_error&) {
            // The platform refused a thread: stop the channels already
            // running and report the file as failed.
            RaiseCancel(cancelFlag);
            started = false;
        }
    }

    // A live preview feed starts here, beside the channel threads, when the
    // panel asks for one, and is stopped right after they have ended.

    for (int c = 2; c >= 0; --c) {
        if (threads[c].joinable())
            threads[c].join();
    }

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
    for (int c = 0; c < 3; ++c) {
        delete workPlanes[c];
        workPlanes[c] = nullptr;
        delete resultPlanes[c];
        resultPlanes[c] = nullptr;
    }
}

} // namespace quillon
