#include "DoublingPass.h"

#include <algorithm>

#include "SeedGrid.h"

namespace quillon {

DoublingPass::DoublingPass() : StatsRing(new NeighbourStats[kRingSize]) {}

void DoublingPass::SetPlane(const std::uint8_t* destination,
                            std::ptrdiff_t destinationStride, std::uint32_t n,
                            std::uint32_t a)
{
    sampleOrigin = destination + 2 * destinationStride + 2;
    stride = destinationStride;
    sampleLimitX = std::int64_t(n) - 4;
    sampleLimitY = std::int64_t(a) - 4;
    planeWidth = n;
    planeHeight = a;
    ringIndex = 0;
}

void DoublingPass::SetSweepGeometry(const NeighbourSet& set)
{
    for (int h = 0; h < 4; ++h) {
        setDy[h] = set.dy[h];
        setDx[h] = set.dx[h];
        sampleOffsets[h] = 2 * (std::ptrdiff_t(set.dy[h]) * stride + set.dx[h]);
        childDeltas[h] = PositionDelta(set.dy[h], set.dx[h]);
    }
}

std::int64_t DoublingPass::ClampSample(std::int64_t v, std::int64_t limit)
{
    if (v < 0)
        v = v & 1;
    if (v >= limit) {
        // Round limit - 2 down to even (also for negative values), then keep
        // the parity so the position stays on its lattice.
        v = ((limit - 2) & ~std::int64_t(1)) + (v & 1);
    }
    return v;
}

NeighbourStats& DoublingPass::TakeRecord()
{
    if (ringIndex >= kRingSize)
        ringIndex = 0;
    return StatsRing[ringIndex++];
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
void DoublingPass::ReadNeighboursGuarded(std::int64_t x, std::int64_t y,
                                         unsigned N[4], unsigned& q) const
{
    const std::uint8_t* plane = sampleOrigin - 2 * stride - 2;
    const std::int64_t cx = x + 2;
    const std::int64_t cy = y + 2;
    q = plane[cy * stride + cx];
    for (int h = 0; h < 4; ++h) {
        const std::int64_t ny = ClampIntoPlane(cy + 2 * setDy[h], planeHeight);
        const std::int64_t nx = ClampIntoPlane(cx + 2 * setDx[h], planeWidth);
        N[h] = plane[ny * stride + nx];
    }
}

const NeighbourStats& DoublingPass::SampleStats(std::int64_t x, std::int64_t y)
{
    x = ClampSample(x, sampleLimitX);
    y = ClampSample(y, sampleLimitY);

    unsigned N[4];
    unsigned q;
    if (sampleLimitX > 0 && sampleLimitY > 0) {
        const std::uint8_t* P = sampleOrigin + y * stride + x;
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

    NeighbourStats& R = TakeRecord();
    std::int32_t* e = R.e;
    e[0] = std::int32_t(N[0] * N[0]);
    e[1] = std::int32_t(N[1] * N[0]);
    e[2] = std::int32_t(N[2] * N[0]);
    e[3] = std::int32_t(N[3] * N[0]);
    e[4] = std::int32_t(N[1] * N[1]);
    e[5] = std::int32_t(N[2] * N[1]);
    e[6] = std::int32_t(N[3] * N[1]);
    e[7] = std::int32_t(N[2] * N[2]);
    e[8] = std::int32_t(N[3] * N[2]);
    e[9] = std::int32_t(N[3] * N[3]);
    e[10] = std::int32_t(t * N[0]);
    e[11] = std::int32_t(t * N[1]);
    e[12] = std::int32_t(t * N[2]);
    e[13] = std::int32_t(t * N[3]);
    return R;
}

const NeighbourStats& DoublingPass::WindowStats(PositionKey key, int level)
{
    if (level == 0)
        return SampleStats(PositionX(key), PositionY(key));

    NeighbourStats& R = TakeRecord();
    const std::int64_t scale = std::int64_t(1) << (level - 1);
    R = WindowStats(key + childDeltas[0] * scale, level - 1);
    for (int h = 1; h < 4; ++h) {
        const NeighbourStats& child = WindowStats(key + childDeltas[h] * scale, level - 1);
        for (int i = 0; i < 14; ++i)
            R.e[i] += child.e[i];
    }
    return R;
}

namespace {

inline bool Acceptable(const Weights& w)
{
    for (float v : w.w) {
        if (!(v >= -0.4f && v <= 1.4f))
            return false;
    }
    // The sum is formed in double and rounded once; the bounds are
    // single-precision constants. Both decide fits that land on a bound.
    const float S = float(double(w.w[0]) + double(w.w[1]) + double(w.w[2]) + double(w.w[3]));
    return S > 0.8f && S < 1.4f;
}

inline std::uint8_t WeightedValue(const Weights& w, const unsigned N[4])
{
    double v = double(w.w[0]) * N[0];
    v = v + double(w.w[1]) * N[1];
    v = v + double(w.w[2]) * N[2];
    v = v + double(w.w[3]) * N[3];
    v = v + 0.5;
    if (v <= 0.0)
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<std::uint8_t>(v);
}

} // namespace

void DoublingPass::RefineSweep(std::uint8_t* destination,
                               std::ptrdiff_t destinationStride,
                               std::int64_t firstColumn, std::int64_t firstRow,
                               std::int64_t columnEnd, std::int64_t rowEnd,
                               const NeighbourSet& set, bool axial, bool lastPass)
{
    SetSweepGeometry(set);
    std::ptrdiff_t offsets[4];
    for (int h = 0; h < 4; ++h)
        offsets[h] = std::ptrdiff_t(set.dy[h]) * destinationStride + set.dx[h];

    const std::int64_t rowStep = axial ? 1 : 2;
    for (std::int64_t y = firstRow; y < rowEnd; y += rowStep) {
        std::uint8_t* row = destination + y * destinationStride;
        for (std::int64_t x = firstColumn; x < columnEnd; x += 2) {
            if (IsCancelled(cancelFlag))
                return;
            std::uint8_t* p = row + x;
            unsigned N[4];
            unsigned sum = 0;
            unsigned squares = 0;
            for (int h = 0; h < 4; ++h) {
                N[h] = p[offsets[h]];
                sum += N[h];
                squares += N[h] * N[h];
            }
            const std::int64_t K = 4 * std::int64_t(squares) - std::int64_t(sum) * sum;

            Weights w;
            if (lastPass && K < 512) {
                w = {{0.25f, 0.25f, 0.25f, 0.25f}};
            } else {
                const PositionKey key = EncodePosition(x - 2, y - 2);
                for (int L = K < 2048 ? 1 : 3; L <= 3; ++L) {
                    w = SolveWeights(WindowStats(key, L));
                    if (Acceptable(w))
                        break;
                }
            }
            *p = WeightedValue(w, N);
        }
        if (axial)
            firstColumn = 3 - firstColumn;
    }
}

void DoublingPass::Run(const std::uint8_t* source, std::uint32_t w, std::uint32_t h,
                       std::ptrdiff_t sourceStride, std::uint8_t* destination,
                       std::uint32_t n, std::uint32_t a,
                       std::ptrdiff_t destinationStride, ProgressTarget* progress,
                       int b, int d, bool lastPass, const CancelFlag* cancel)
{
    if (progress != nullptr)
        progress->SetFileProgress(b);
    SetPlane(destination, destinationStride, n, a);
    cancelFlag = cancel;

    if (!SeedGrid(source, w, h, sourceStride, destination, n, a, destinationStride,
                  cancelFlag))
        return;

    const int q = (d - b) / 3;
    if (progress != nullptr)
        progress->SetFileProgress(b + q);
    RefineSweep(destination, destinationStride, 1, 1, std::int64_t(n) - 1,
                std::int64_t(a) - 1, DiagonalSet, false, lastPass);
    if (progress != nullptr)
        progress->SetFileProgress(b + 2 * q);
    RefineSweep(destination, destinationStride, 2, 1, std::int64_t(n) - 1,
                std::int64_t(a) - 1, AxialSet, true, lastPass);
    if (progress != nullptr)
        progress->SetFileProgress(d);
}

} // namespace quillon
