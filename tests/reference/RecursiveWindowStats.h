// The window statistics by their recursive definition, on the production
// kernel's own sample statistics (core/SampleStatistics.h).
//
// Level 0 is one clamped sample; level L sums the four level L-1 windows at
// the sweep's directions scaled by 2^(L-1). The fast sweeps get the same
// sums from running row sums (core/SampleRows.h); this is what they are
// checked against, sample statistics and clamping shared, the summing not.
// Records are handed out from a ring of 1024; a level-3 window takes 85 of
// them, so no window overwrites a record it is still summing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "PositionKey.h"
#include "core/NeighbourSet.h"
#include "core/NeighbourStats.h"
#include "core/SampleStatistics.h"

namespace quillon::reference {

class RecursiveWindowStats {
public:
    static constexpr int kRingSize = 1024;

    RecursiveWindowStats();
    RecursiveWindowStats(const RecursiveWindowStats&) = delete;
    RecursiveWindowStats& operator=(const RecursiveWindowStats&) = delete;

    /// Sets the plane the statistics read from (destination pixel (2, 2) is
    /// the origin of sample coordinates) and starts the ring again at its
    /// first record.
    void SetPlane(const std::uint8_t* destination, std::ptrdiff_t destinationStride,
                  std::uint32_t n, std::uint32_t a);
    /// Sets the sweep's directions. Call after SetPlane.
    void SetSweepGeometry(const NeighbourSet& set);

    /// The statistics of one sample position, after clamping, in a ring record.
    const NeighbourStats& SampleStats(std::int64_t x, std::int64_t y);
    /// The statistics summed over the window of `level` (0..3) around the
    /// position of `key`, in a ring record that stays valid until 1023
    /// further records have been handed out.
    const NeighbourStats& WindowStats(PositionKey key, int level);

    /// The ring record handed out next.
    int RingIndex() const { return ringIndex; }

private:
    NeighbourStats& TakeRecord();

    SampleStatistics samples;
    PositionKey childDeltas[4] = {};
    std::unique_ptr<NeighbourStats[]> ring;
    int ringIndex = 0;
};

} // namespace quillon::reference
