// Enlarges one channel (a colour, or the alpha) by 2^n on its own thread:
// sharpen (amount 3), then n doubling passes with sharpening (amount 2)
// between them. Progress for the passes runs from 10 to 90; only the worker
// given a progress target reports it. With a scheduler, the rows of every
// sweep run on its threads and this thread only orchestrates. The worker
// never tests the cancel flag itself: every stage does and returns early,
// and the remaining steps run quickly through.
#pragma once

#include <cstdint>

#include "core/CancelFlag.h"
#include "core/ProgressTarget.h"
#include "core/RowScheduler.h"
#include "engine/ChannelPlane.h"

namespace quillon {

class ChannelWorker {
public:
    /// The planes are reached through the engine's slots. Plane A (work)
    /// holds the channel at source size w x h and plane B (result) is
    /// 2w x 2h; both have capacity for every size of the schedule.
    ChannelWorker(ChannelPlane** workPlane, ChannelPlane** resultPlane, std::uint32_t passCount,
                  CancelFlag* cancelFlag, ProgressTarget* progressGauge,
                  RowScheduler* scheduler = nullptr);

    /// Runs the whole schedule; returns 0 in every case. Any exception (in
    /// practice memory exhaustion) sets the cancel flag so that the other
    /// channels stop too.
    int Entry();
    /// After Entry: whether the schedule stopped because an allocation failed.
    bool RanOutOfMemory() const { return outOfMemory; }

    /// The progress range of pass u of n: 10 + 80u/n to 10 + 80(u+1)/n.
    static int PassStart(std::uint32_t u, std::uint32_t n);

private:
    void RunSchedule();

    ChannelPlane** workPlane;
    ChannelPlane** resultPlane;
    std::uint32_t passCount;
    CancelFlag* cancelFlag;
    ProgressTarget* progressGauge;
    RowScheduler* scheduler; // spreads each sweep's rows; none: this thread
    bool outOfMemory = false;
};

} // namespace quillon
