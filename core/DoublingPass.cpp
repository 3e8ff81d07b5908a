#include "DoublingPass.h"

#include <algorithm>
#include <climits>
#include <vector>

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

void DoublingPass::ComputeSample(std::int64_t x, std::int64_t y, std::uint32_t out[16]) const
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

const NeighbourStats& DoublingPass::SampleStats(std::int64_t x, std::int64_t y)
{
    std::uint32_t values[16];
    ComputeSample(x, y, values);
    NeighbourStats& R = TakeRecord();
    for (int i = 0; i < 14; ++i)
        R.e[i] = std::int32_t(values[i]);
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

// Every window is a union of runs along sample rows: the diagonal sweep's
// windows are square blocks of the source lattice (2, 4 or 8 rows, each a run
// of as many positions), the axial sweep's diamonds take 3, 7 or 15 rows with
// runs that shrink towards the tips. A block of rows keeps, for each sample
// row its windows reach, the running sums of the sample statistics along the
// row, so a run costs one subtraction per entry and every sample position is
// computed once per block instead of once per window. Clamped positions are
// part of the rows like any other (a row outside the plane is its clamped
// row), so windows at the border are the same multisets the recursive sums
// give. Integer sums are exact in any order; differences are taken modulo
// 2^32, which is exact because every run sum is below 2^31.
struct DoublingPass::RowCache {
    static constexpr int kSlots = 16; // > 15, the tallest window
    std::int64_t xStart[2] = {};      // first position of rows of parity 0, 1
    std::int64_t positions[2] = {};
    std::int64_t slotRow[kSlots];
    std::unique_ptr<std::uint32_t[]> data;
    std::size_t slotSize = 0;
};

const std::uint32_t* DoublingPass::PrefixRow(RowCache& cache, std::int64_t y) const
{
    const int slot = int(y & (RowCache::kSlots - 1));
    std::uint32_t* Q = cache.data.get() + std::size_t(slot) * cache.slotSize;
    if (cache.slotRow[slot] == y)
        return Q;
    cache.slotRow[slot] = y;

    const int p = int(y & 1);
    std::uint32_t sums[16] = {};
    std::uint32_t sample[16];
    for (int i = 0; i < 16; ++i)
        Q[i] = 0;
    std::int64_t x = cache.xStart[p];
    for (std::int64_t k = 0; k < cache.positions[p]; ++k, x += 2) {
        ComputeSample(x, y, sample);
        std::uint32_t* out = Q + std::size_t(k + 1) * 16;
        for (int i = 0; i < 16; ++i) {
            sums[i] += sample[i];
            out[i] = sums[i];
        }
    }
    return Q;
}

namespace {

// Adds the run of positions [ka, kb] (prefix indices) of one row to acc.
inline void AddRun(std::uint32_t acc[16], const std::uint32_t* Q, std::int64_t ka,
                   std::int64_t kb)
{
    const std::uint32_t* hi = Q + std::size_t(kb + 1) * 16;
    const std::uint32_t* lo = Q + std::size_t(ka) * 16;
    for (int i = 0; i < 16; ++i)
        acc[i] += hi[i] - lo[i];
}

} // namespace

void DoublingPass::RefineRows(std::uint8_t* destination, std::ptrdiff_t destinationStride,
                              std::int64_t firstColumn, std::int64_t firstRow,
                              std::int64_t columnEnd, std::int64_t kBegin, std::int64_t kEnd,
                              const NeighbourSet& set, bool axial, bool lastPass) const
{
    std::ptrdiff_t offsets[4];
    for (int h = 0; h < 4; ++h)
        offsets[h] = std::ptrdiff_t(set.dy[h]) * destinationStride + set.dx[h];

    // Sample positions of a row y have the parity of y; windows reach seven
    // columns and rows beyond the refined pixel's position.
    RowCache cache;
    const std::int64_t xLow = -8;
    const std::int64_t xHigh = planeWidth + 3;
    for (int p = 0; p < 2; ++p) {
        cache.xStart[p] = xLow + p;
        cache.positions[p] = (xHigh - cache.xStart[p]) / 2 + 1;
    }
    cache.slotSize = std::size_t(std::max(cache.positions[0], cache.positions[1]) + 1) * 16;
    cache.data.reset(new std::uint32_t[cache.slotSize * RowCache::kSlots]);
    for (std::int64_t& row : cache.slotRow)
        row = INT64_MIN;

    // Per row: the pixels waiting on each window size, and their windows
    // and weights.
    const std::size_t rowPixels = std::size_t(std::max<std::int64_t>(0, columnEnd) / 2 + 2);
    std::vector<std::int64_t> waiting[4];
    for (auto& list : waiting)
        list.reserve(rowPixels);
    std::vector<NeighbourStats> windows(rowPixels);
    std::vector<Weights> weights(rowPixels);

    const std::int64_t rowStep = axial ? 1 : 2;
    for (std::int64_t k = kBegin; k < kEnd; ++k) {
        const std::int64_t y = firstRow + k * rowStep;
        const std::int64_t y0 = y - 2;
        const std::int64_t first = (axial && (k & 1)) ? 3 - firstColumn : firstColumn;

        // A row is refined in rounds: first every pixel's spread decides its
        // first window (or the plain average); then each window size in
        // turn is fitted for all the pixels waiting on it, the solves side
        // by side, and pixels whose fit is not acceptable wait on the next
        // size. A sweep never reads what it writes, so the order in which
        // the row's pixels are finished does not matter.
        std::uint8_t* row = destination + y * destinationStride;
        for (auto& list : waiting)
            list.clear();
        for (std::int64_t x = first; x < columnEnd; x += 2) {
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
            // The plain average: quarter weights make every product and
            // partial sum exact in double, so the rounded value is exactly
            // (sum + 2) / 4 in integers.
            if (lastPass && K < 512)
                *p = std::uint8_t((sum + 2) >> 2);
            else
                waiting[K < 2048 ? 1 : 3].push_back(x);
        }

        if (waiting[1].empty() && waiting[3].empty())
            continue; // all averaged: no window needed, no sample row made

        // Where only a few pixels of the row need windows (the last pass
        // averages most of them), their samples are summed one by one: that
        // costs less than making the sample rows. Otherwise the rows every
        // window of this pixel row may use are filled once. Both give the
        // same integer sums over the same positions.
        const std::size_t directSamples = 4 * waiting[1].size() + 64 * waiting[3].size();
        const bool direct = 4 * directSamples < rowPixels;
        const std::uint32_t* rows[15] = {};
        if (!direct) {
            for (int dy = -7; dy <= 7; ++dy) {
                if (axial || ((y0 + dy) & 1) == 0)
                    rows[dy + 7] = PrefixRow(cache, y0 + dy);
            }
        }

        for (int L = 1; L <= 3; ++L) {
            const std::vector<std::int64_t>& pixels = waiting[L];
            const std::size_t count = pixels.size();
            if (count == 0)
                continue;
            const int R = (1 << L) - 1;
            for (std::size_t i = 0; i < count; ++i) {
                if (IsCancelled(cancelFlag))
                    return;
                const std::int64_t x0 = pixels[i] - 2;
                std::uint32_t acc[16] = {};
                // One run of the window: positions xa, xa + 2, .., xb of
                // sample row y0 + dy.
                const auto addRun = [&](int dy, std::int64_t xa, std::int64_t xb) {
                    if (direct) {
                        std::uint32_t sample[16];
                        for (std::int64_t x = xa; x <= xb; x += 2) {
                            ComputeSample(x, y0 + dy, sample);
                            for (int e = 0; e < 16; ++e)
                                acc[e] += sample[e];
                        }
                    } else {
                        const std::int64_t xs = cache.xStart[(y0 + dy) & 1];
                        AddRun(acc, rows[dy + 7], (xa - xs) / 2, (xb - xs) / 2);
                    }
                };
                if (axial) {
                    for (int dy = -R; dy <= R; ++dy) {
                        const int reach = R - (dy < 0 ? -dy : dy);
                        addRun(dy, x0 - reach, x0 + reach);
                    }
                } else {
                    for (int dy = -R; dy <= R; dy += 2)
                        addRun(dy, x0 - R, x0 + R);
                }
                for (int e = 0; e < 14; ++e)
                    windows[i].e[e] = std::int32_t(acc[e]);
            }
            SolveWeightsBatch(windows.data(), weights.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::int64_t x = pixels[i];
                if (L < 3 && !Acceptable(weights[i])) {
                    waiting[L + 1].push_back(x);
                    continue;
                }
                std::uint8_t* p = row + x;
                const unsigned N[4] = {p[offsets[0]], p[offsets[1]], p[offsets[2]], p[offsets[3]]};
                *p = WeightedValue(weights[i], N);
            }
        }
    }
}

void DoublingPass::RefineSweep(std::uint8_t* destination,
                               std::ptrdiff_t destinationStride,
                               std::int64_t firstColumn, std::int64_t firstRow,
                               std::int64_t columnEnd, std::int64_t rowEnd,
                               const NeighbourSet& set, bool axial, bool lastPass)
{
    SetSweepGeometry(set);
    const std::int64_t rowStep = axial ? 1 : 2;
    if (rowEnd <= firstRow || columnEnd <= firstColumn)
        return;
    const std::int64_t rows = (rowEnd - firstRow + rowStep - 1) / rowStep;

    auto work = [&](std::int64_t kBegin, std::int64_t kEnd) {
        RefineRows(destination, destinationStride, firstColumn, firstRow, columnEnd, kBegin,
                   kEnd, set, axial, lastPass);
    };
    // Small enough blocks to share rows among threads and see a cancel
    // quickly, large enough that the rows shared by neighbouring blocks'
    // windows are computed again only now and then.
    const std::int64_t grain = 64;
    if (rowScheduler != nullptr)
        rowScheduler->ForEachBlock(rows, grain, work);
    else
        work(0, rows);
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
                  cancelFlag, rowScheduler))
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
