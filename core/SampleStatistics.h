// The statistics of one sample position of a sweep, and the clamping that
// keeps every position on the plane.
//
// Sample coordinates have destination pixel (2, 2) as their origin. The
// sample at (x, y) is plane pixel (y + 2, x + 2), its centre; its four
// neighbours lie two steps away in the sweep's directions, so a sample
// teaches a fit at twice the distance of the pixels being refined.
// Positions beyond the plane are first clamped onto the nearest position of
// the same parity, which keeps them on the lattice the sweep reads from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NeighbourSet.h"

namespace quillon {

class SampleStatistics {
public:
    /// Sets the plane the statistics read from: the n x a destination whose
    /// pixel (2, 2) is the origin of sample coordinates, held whole.
    void SetPlane(const std::uint8_t* destination, std::ptrdiff_t destinationStride,
                  std::uint32_t n, std::uint32_t a);
    /// For a plane held in part (a pass done in bands): `rows` holds plane
    /// row `firstRow` and the rows after it, at the stride SetPlane gave.
    /// The plane's size, and so every clamp, stays the whole plane's.
    void SetRows(const std::uint8_t* rows, std::int64_t firstRow)
    {
        heldRows = rows;
        heldFirstRow = firstRow;
    }
    /// Sets the directions of a sweep's neighbours. Call after SetPlane, or
    /// again once the stride has changed.
    void SetSweepGeometry(const NeighbourSet& set);

    /// The 14 statistics of the sample position (x, y), clamped first, in
    /// out[0..13]; out[14] and out[15] are 0, so that records sum 16
    /// entries at a time.
    void Compute(std::int64_t x, std::int64_t y, std::uint32_t out[16]) const;

    /// Clamps a sample coordinate against its limit, keeping its parity.
    static std::int64_t ClampSample(std::int64_t v, std::int64_t limit)
    {
        if (v < 0)
            v = v & 1;
        if (v >= limit) {
            // Round limit - 2 down to even (also for negative values), then
            // keep the parity so the position stays on its lattice.
            v = ((limit - 2) & ~std::int64_t(1)) + (v & 1);
        }
        return v;
    }

    // What the sample rows read directly, eight positions at a time.

    /// Plane row r, which must be held.
    const std::uint8_t* PlaneRow(std::int64_t r) const
    {
        return heldRows + (r - heldFirstRow) * stride;
    }
    std::ptrdiff_t Stride() const { return stride; }
    /// The limits ClampSample keeps x and y below.
    std::int64_t LimitX() const { return sampleLimitX; }
    std::int64_t LimitY() const { return sampleLimitY; }
    std::int64_t PlaneWidth() const { return planeWidth; }
    std::int64_t PlaneHeight() const { return planeHeight; }
    /// Neighbour h's direction.
    int Dy(int h) const { return setDy[h]; }
    int Dx(int h) const { return setDx[h]; }
    /// Whether every clamped position has its four neighbours on the plane
    /// (false only for a side of 4).
    bool NeighboursInside() const { return sampleLimitX > 0 && sampleLimitY > 0; }

private:
    // Reads for planes with a side of 4, where no sample position has all
    // four neighbours inside the plane.
    void ReadNeighboursGuarded(std::int64_t x, std::int64_t y, unsigned N[4], unsigned& q) const;

    const std::uint8_t* heldRows = nullptr;
    std::int64_t heldFirstRow = 0;
    std::ptrdiff_t stride = 0;
    std::int64_t sampleLimitX = 0;
    std::int64_t sampleLimitY = 0;
    std::int64_t planeWidth = 0;
    std::int64_t planeHeight = 0;
    std::ptrdiff_t sampleOffsets[4] = {};
    int setDy[4] = {};
    int setDx[4] = {};
};

} // namespace quillon
