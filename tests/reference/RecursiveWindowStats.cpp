/*
 * Gathers window statistics by recursion: WindowStats splits a window into four shifted ones until
 * SampleStats computes single samples, and the results share one ring of reused records, so a
 * returned reference does not last.
 */
#include "RecursiveWindowStats.h"

namespace quillon::reference {

RecursiveWindowStats::RecursiveWindowStats() : ring(new NeighbourStats[kRingSize]) {}

void RecursiveWindowStats::SetPlane(const std::uint8_t* destination,
                                    std::ptrdiff_t destinationStride, std::uint32_t n,
                                    std::uint32_t a)
{
    samples.SetPlane(destination, destinationStride, n, a);
    ringIndex = 0;
}

void RecursiveWindowStats::SetSweepGeometry(const NeighbourSet& set)
{
    samples.SetSweepGeometry(set);
    for (int h = 0; h < 4; ++h)
        childDeltas[h] = PositionDelta(set.dy[h], set.dx[h]);
}

NeighbourStats& RecursiveWindowStats::TakeRecord()
{
    if (ringIndex >= kRingSize)
        ringIndex = 0;
    return ring[ringIndex++];
}

const NeighbourStats& RecursiveWindowStats::SampleStats(std::int64_t x, std::int64_t y)
{
    std::uint32_t values[16];
    samples.Compute(x, y, values);
    NeighbourStats& R = TakeRecord();
    for (int i = 0; i < 14; ++i)
        R.e[i] = std::int32_t(values[i]);
    return R;
}

const NeighbourStats& RecursiveWindowStats::WindowStats(PositionKey key, int level)
{
    if (level == 0)
        return SampleStats(PositionX(key), PositionY(key));

    // The parent takes its record before its children do. Level 1 uses 1 + 4 = 5 records and level
    // 2 uses 1 + 4 * 5 = 21.
    NeighbourStats& R = TakeRecord();
    const std::int64_t scale = std::int64_t(1) << (level - 1);
    // Copying the first child overwrites what an earlier window left in this ring slot, so it
    // needs no clearing.
    R = WindowStats(key + childDeltas[0] * scale, level - 1);
    for (int h = 1; h < 4; ++h) {
        const NeighbourStats& child = WindowStats(key + childDeltas[h] * scale, level - 1);
        for (int i = 0; i < 14; ++i)
            R.e[i] += child.e[i];
    }
    return R;
}

} // namespace quillon::reference
