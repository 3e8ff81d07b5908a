// Enlarges one loaded RGB image by 2^n into the output image, in one of two
// ways with the same bytes; an alpha channel, when the job asks for it, is
// enlarged as a fourth plane exactly as the colour channels are.
//
// Whole planes (the default): split into three channel planes (four with
// alpha), enlarge each on its own thread, join into the output image. Each plane holds a whole
// level, so a window can show the picture growing pass by pass. All planes
// are obtained up front in Setup, at the largest size each will reach, so a
// lack of memory shows before any thread starts. Progress: 0 to 9 while
// splitting, 10 to 90 during the passes (reported by the blue channel), 90
// to 99 while joining.
//
// In bands (EngineJob::inBands): BandedEngine writes the output image row
// by row, with memory for a few rows per step besides the output; progress
// as BandedEngine reports it.
//
// Run executes on the calling thread and blocks until the picture is done.
#pragma once

#include <cstdint>

#include "core/CancelFlag.h"
#include <memory>

#include "engine/BandedEngine.h"
#include "engine/ChannelPlane.h"
#include "engine/ChannelWorker.h"
#include "engine/EnginePanel.h"
#include "engine/ImageRowSink.h"

class wxImage;

namespace quillon {

class SharedPicture;

struct EngineJob {
    wxImage* source = nullptr;   // w x h, 3 bytes per pixel (and alpha), borrowed
    wxImage* output = nullptr;   // 2^n w x 2^n h, created by the caller, borrowed
    std::uint32_t passCount = 0; // n, 1 to 4
    CancelFlag* cancelFlag = nullptr;
    EnginePanel* panel = nullptr;
    /// When set, held while the output's pixels are written, so a window may
    /// show the output as it grows.
    SharedPicture* picture = nullptr;
    /// Computes the output in bands of rows instead of whole planes (no
    /// picture growing pass by pass).
    bool inBands = false;
    /// In bands: where the rows go instead of `output` (which may then be
    /// null). Borrowed.
    RowSink* rowSink = nullptr;
    /// In bands: output rows per band, 0 for the engine's choice (tests
    /// force small bands).
    std::uint32_t bandRows = 0;
    /// Enlarges the source's alpha channel (which it must have) too: into
    /// the output's alpha (which it must have too, when there is an output)
    /// or, in bands, to the sink with the rows. Otherwise any alpha of the
    /// source is left alone.
    bool withAlpha = false;
};

class EnlargementEngine {
public:
    EnlargementEngine() = default;
    ~EnlargementEngine() { Teardown(); }
    EnlargementEngine(const EnlargementEngine&) = delete;
    EnlargementEngine& operator=(const EnlargementEngine&) = delete;

    /// Takes the job and obtains all six planes (eight with alpha). False
    /// when this engine was set up before or memory is short (planes already
    /// obtained are freed by Teardown).
    bool Setup(const EngineJob& job);
    /// True when the output holds the enlarged picture; false when the run
    /// was cancelled or a channel thread could not be started (the cancel
    /// flag is then set, so the caller sees a failed file either way).
    bool Run();
    /// Frees the planes; does nothing unless set up.
    void Teardown();
    /// After a Run that returned false: whether an allocation of the run
    /// failed (rather than a cancel or a refused thread).
    bool OutOfMemory() const { return outOfMemory || (banded && banded->OutOfMemory()); }

    /// The work (A) and result (B) plane of channel c (0 red, 1 green,
    /// 2 blue, 3 alpha), or null outside Setup .. Teardown, in bands and for
    /// an alpha the job does not enlarge. For inspection only.
    const ChannelPlane* WorkPlane(int c) const { return workPlanes[c]; }
    const ChannelPlane* ResultPlane(int c) const { return resultPlanes[c]; }

private:
    void SplitChannels();
    void JoinChannels();
    void ReleaseWorkers();
    void SetProgress(int value);

    wxImage* source = nullptr;
    wxImage* output = nullptr;
    int channelCount = 3; // 4 with alpha
    ChannelWorker* workers[4] = {};
    std::uint32_t passCount = 0;
    ChannelPlane* workPlanes[4] = {};
    ChannelPlane* resultPlanes[4] = {};
    bool isSetUp = false;
    bool outOfMemory = false;
    CancelFlag* cancelFlag = nullptr;
    EnginePanel* panel = nullptr;
    SharedPicture* picture = nullptr;
    std::unique_ptr<ImageRowSink> sink;
    std::unique_ptr<BandedEngine> banded;
};

} // namespace quillon
