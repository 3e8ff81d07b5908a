#include "SampleStatistics.h"

#include <algorithm>

namespace quillon {

void SampleStatistics::SetPlane(const std::uint8_t* destination, std::ptrdiff_t destinationStride,
                                std::uint32_t n, std::uint32_t a)
{
    heldRows = destination;
    heldFirstRow = 0;
    stride = destinationStride;
    sampleLimitX = std::int64_t(n) - 4;
    sampleLimitY = std::int64_t(a) - 4;
    planeWidth = n;
    planeHeight = a;
}

void SampleStatistics::SetSweepGeometry(const NeighbourSet& set)
{
    for (int h = 0; h < 4; ++h) {
        setDy[h] = set.dy[h];
        setDx[h] = set.dx[h];
        sampleOffsets[h] = 2 * (std::ptrdiff_t(set.dy[h]) * stride + set.dx[h]);
    }
}

namespace {

// Parity-keeping clamp of a plane coordinate into [0, size - 1] (size even).
inline std::int64_t ClampIntoPlane(std::int64_t c, std::int64_t size)
{
    if (c < 0)
        return c & 1;
    if (c > size - 1)
        return size - 2 + (c & 1);
    return c;
}

} // namespace

// A plane side of 4 (a source side of 2) leaves a sample limit of 0: the
// clamped sample centre still lies in the plane, but a neighbour two steps
// away may not. Such neighbours are clamped into the plane by the same
// parity-keeping rule as sample positions, so every read stays inside the
// plane and on the lattice the sweep reads from.
void SampleStatistics::ReadNeighboursGuarded(std::int64_t x, std::int64_t y, unsigned N[4],
                                             unsigned& q) const
{
    const std::int64_t cx = x + 2;
    const std::int64_t cy = y + 2;
    q = PlaneRow(cy)[cx];
    for (int h = 0; h < 4; ++h) {
        const std::int64_t ny = ClampIntoPlane(cy + 2 * setDy[h], planeHeight);
        const std::int64_t nx = ClampIntoPlane(cx + 2 * setDx[h], planeWidth);
        N[h] = PlaneRow(ny)[nx];
    }
}

void SampleStatistics::Compute(std::int64_t x, std::int64_t y, std::uint32_t out[16]) const
{
    x = ClampSample(x, sampleLimitX);
    y = ClampSample(y, sampleLimitY);

    unsigned N[4];
    unsigned q;
    if (NeighboursInside()) {
        const std::uint8_t* P = PlaneRow(y + 2) + x + 2;
        for (int h = 0; h < 4; ++h)
            N[h] = P[sampleOffsets[h]];
        q = P[0];
    } else {
        ReadNeighboursGuarded(x, y, N, q);
    }

    // Train a centre outside its neighbours' range as the nearest of them.
    const unsigned lo = std::min(std::min(N[0], N[1]), std::min(N[2], N[3]));
    const unsigned hi = std::max(std::max(N[0], N[1]), std::max(N[2], N[3]));
    const unsigned t = std::clamp(q, lo, hi);

    out[0] = N[0] * N[0];
    out[1] = N[1] * N[0];
    out[2] = N[2] * N[0];
    out[3] = N[3] * N[0];
    out[4] = N[1] * N[1];
    out[5] = N[2] * N[1];
    out[6] = N[3] * N[1];
    out[7] = N[2] * N[2];
    out[8] = N[3] * N[2];
    out[9] = N[3] * N[3];
    out[10] = t * N[0];
    out[11] = t * N[1];
    out[12] = t * N[2];
    out[13] = t * N[3];
    out[14] = 0;
    out[15] = 0;
}

} // namespace quillon
