// One 2x doubling of an 8-bit plane by edge-directed interpolation.
//
// A pass seeds the destination (SeedGrid), then recomputes every new pixel
// off the border as a weighted sum of four known neighbours: the diagonal
// sweep fills odd rows x odd columns from source pixels, the axial sweep the
// remaining new pixels from their axial neighbours. The weights come from a
// least-squares fit over a window of 4, 16 or 64 sample positions around the
// pixel, where each sample's value is predicted from its neighbours at twice
// the distance, so the structure of one level teaches the next
// (SampleStatistics, SampleRows, WeightSolver, RefinementRows).
//
// One object serves every pass of one channel on one thread; nothing in it is
// shared between threads except the cancel flag, which is only read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CancelFlag.h"
#include "NeighbourSet.h"
#include "ProgressTarget.h"
#include "RowScheduler.h"
#include "SampleStatistics.h"

namespace quillon {

class DoublingPass {
public:
    DoublingPass() = default;
    DoublingPass(const DoublingPass&) = delete;
    DoublingPass& operator=(const DoublingPass&) = delete;

    /// Doubles the w x h source into the n x a destination (n = 2w, a = 2h).
    /// Reports b, b + q, b + 2q and d to the progress target (if any), with
    /// q = (d - b) / 3. A cancel seen while seeding returns at once; one seen
    /// in a sweep ends that sweep, leaving the rest of the seed in place.
    /// Throws std::bad_alloc when a block of rows cannot have its scratch
    /// (the channel worker turns that into a cancel).
    void Run(const std::uint8_t* source, std::uint32_t w, std::uint32_t h,
             std::ptrdiff_t sourceStride, std::uint8_t* destination, std::uint32_t n,
             std::uint32_t a, std::ptrdiff_t destinationStride, ProgressTarget* progress, int b,
             int d, bool lastPass, const CancelFlag* cancelFlag);

    /// Spreads the rows of every sweep over the scheduler's threads; none
    /// (the default) runs them on the calling thread.
    void SetScheduler(RowScheduler* scheduler) { rowScheduler = scheduler; }

private:
    // One refinement sweep over rows firstRow.. < rowEnd and columns
    // firstColumn.. < columnEnd (step 2; the axial sweep steps rows by 1 and
    // alternates its first column between 2 and 1).
    void RefineSweep(std::uint8_t* destination, std::ptrdiff_t destinationStride,
                     std::int64_t firstColumn, std::int64_t firstRow, std::int64_t columnEnd,
                     std::int64_t rowEnd, const NeighbourSet& set, bool axial, bool lastPass);

    SampleStatistics samples;
    const CancelFlag* cancelFlag = nullptr;
    RowScheduler* rowScheduler = nullptr;
};

} // namespace quillon
