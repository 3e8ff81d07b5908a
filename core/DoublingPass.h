// One 2x doubling of an 8-bit plane by edge-directed interpolation.
//
// A pass seeds the destination (SeedGrid), then recomputes every new pixel
// off the border as a weighted sum of four known neighbours: the diagonal
// sweep fills odd rows x odd columns from source pixels, the axial sweep the
// remaining new pixels from their axial neighbours. The weights come from a
// least-squares fit over a window of 4, 16 or 64 sample positions around the
// pixel, where each sample's value is predicted from its neighbours at twice
// the distance, so the structure of one level teaches the next.
//
// One object serves every pass of one channel on one thread; nothing in it is
// shared between threads except the cancel flag, which is only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "CancelFlag.h"
#include "NeighbourStats.h"
#include "PositionKey.h"
#include "ProgressTarget.h"
#include "RowScheduler.h"

namespace quillon {

/// Four directions as (row offset, column offset); the index numbers the
/// neighbours, the statistics columns and the weights.
struct NeighbourSet {
    int dy[4];
    int dx[4];
};

inline constexpr NeighbourSet DiagonalSet = {{-1, +1, +1, -1}, {-1, -1, +1, +1}};
inline constexpr NeighbourSet AxialSet = {{-1, 0, +1, 0}, {0, -1, 0, +1}};

class DoublingPass {
public:
    static constexpr int kRingSize = 1024;

    /// Allocates the statistics ring; throws std::bad_alloc when memory is
    /// short (the channel worker turns that into a cancel).
    DoublingPass();
    DoublingPass(const DoublingPass&) = delete;
    DoublingPass& operator=(const DoublingPass&) = delete;

    /// Doubles the w x h source into the n x a destination (n = 2w, a = 2h).
    /// Reports b, b + q, b + 2q and d to the progress target (if any), with
    /// q = (d - b) / 3. A cancel seen while seeding returns at once; one seen
    /// in a sweep ends that sweep, leaving the rest of the seed in place.
    void Run(const std::uint8_t* source, std::uint32_t w, std::uint32_t h,
             std::ptrdiff_t sourceStride, std::uint8_t* destination, std::uint32_t n,
             std::uint32_t a, std::ptrdiff_t destinationStride, ProgressTarget* progress, int b,
             int d, bool lastPass, const CancelFlag* cancelFlag);

    /// Spreads the rows of every sweep over the scheduler's threads; none
    /// (the default) runs them on the calling thread.
    void SetScheduler(RowScheduler* scheduler) { rowScheduler = scheduler; }

    /// One refinement sweep over rows firstRow.. < rowEnd and columns
    /// firstColumn.. < columnEnd (step 2; the axial sweep steps rows by 1 and
    /// alternates its first column between 2 and 1).
    void RefineSweep(std::uint8_t* destination, std::ptrdiff_t destinationStride,
                     std::int64_t firstColumn, std::int64_t firstRow, std::int64_t columnEnd,
                     std::int64_t rowEnd, const NeighbourSet& set, bool axial, bool lastPass);

    /// Sets the plane the statistics read from: destination pixel (2, 2) is
    /// the origin of sample coordinates. Run does this for every pass; tests
    /// use it to look at the statistics alone.
    void SetPlane(const std::uint8_t* destination, std::ptrdiff_t destinationStride,
                  std::uint32_t n, std::uint32_t a);
    /// Sets the neighbour offsets and child deltas of a sweep.
    void SetSweepGeometry(const NeighbourSet& set);

    /// The statistics of one sample position, after clamping, in a ring record.
    const NeighbourStats& SampleStats(std::int64_t x, std::int64_t y);
    /// The statistics summed over the window of `level` (0..3) around the
    /// position of `key`, in a ring record that stays valid until 1023
    /// further records have been handed out. This is the window's
    /// definition, summed recursively from its samples; the sweeps get the
    /// same sums far more cheaply from running row sums.
    const NeighbourStats& WindowStats(PositionKey key, int level);

    /// Clamps a sample coordinate against its limit, keeping its parity.
    static std::int64_t ClampSample(std::int64_t v, std::int64_t limit);

    int RingIndex() const { return ringIndex; }

private:
    // Scratch of one block of rows: prefix sums of sample statistics along
    // the sample rows the block's windows reach.
    struct RowCache;

    NeighbourStats& TakeRecord();
    // The 14 statistics of the sample position (x, y), clamped first.
    void ComputeSample(std::int64_t x, std::int64_t y, std::uint32_t out[16]) const;
    const std::uint32_t* PrefixRow(RowCache& cache, std::int64_t y) const;
    // Refines the rows firstRow + k * rowStep for k in [kBegin, kEnd).
    void RefineRows(std::uint8_t* destination, std::ptrdiff_t destinationStride,
                    std::int64_t firstColumn, std::int64_t firstRow, std::int64_t columnEnd,
                    std::int64_t kBegin, std::int64_t kEnd, const NeighbourSet& set, bool axial,
                    bool lastPass) const;
    // RefineRows compiled for AVX2: the same arithmetic, faster.
    void RefineRowsAvx2(std::uint8_t* destination, std::ptrdiff_t destinationStride,
                        std::int64_t firstColumn, std::int64_t firstRow, std::int64_t columnEnd,
                        std::int64_t kBegin, std::int64_t kEnd, const NeighbourSet& set, bool axial,
                        bool lastPass) const;
    // Reads for planes with a side of 4, where no sample position has all
    // four neighbours inside the plane.
    void ReadNeighboursGuarded(std::int64_t x, std::int64_t y, unsigned N[4], unsigned& q) const;

    const std::uint8_t* sampleOrigin = nullptr;
    std::ptrdiff_t stride = 0;
    std::int64_t sampleLimitX = 0;
    std::int64_t sampleLimitY = 0;
    std::ptrdiff_t sampleOffsets[4] = {};
    PositionKey childDeltas[4] = {};
    std::unique_ptr<NeighbourStats[]> StatsRing;
    int ringIndex = 0;

    std::int64_t planeWidth = 0;
    std::int64_t planeHeight = 0;
    int setDy[4] = {};
    int setDx[4] = {};
    const CancelFlag* cancelFlag = nullptr;
    RowScheduler* rowScheduler = nullptr;
};

} // namespace quillon
