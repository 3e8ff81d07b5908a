#include "DoublingPass.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "KernelInstructionSet.h"
#include "SeedGrid.h"

namespace quillon {

DoublingPass::DoublingPass() : StatsRing(new NeighbourStats[kRingSize]) {}

void DoublingPass::SetPlane(const std::uint8_t* destination, std::ptrdiff_t destinationStride,
                            std::uint32_t n, std::uint32_t a)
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
void DoublingPass::ReadNeighboursGuarded(std::int64_t x, std::int64_t y, unsigned N[4],
                                         unsigned& q) const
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
    // The rows this block refines: firstRow + k * rowStep, k in [kBegin, kEnd).
    std::int64_t firstRow = 0;
    std::int64_t rowStep = 1;
    std::int64_t kBegin = 0;
    std::int64_t kEnd = 0;
    // Sample bytes of three plane rows, packed side by side.
    std::unique_ptr<std::uint8_t[]> packed;
    std::size_t packedSize = 0;

    // Whether no other thread writes plane row r during the sweep, so that
    // 16-byte loads may also cover the row's new pixels: it is this block's
    // own row, or no row of the sweep. Rows at the top and bottom edge count
    // as written, which only costs them the packed loads.
    bool Unshared(std::int64_t r) const
    {
        const std::int64_t d = r - firstRow;
        if (d % rowStep != 0)
            return true;
        const std::int64_t k = d / rowStep;
        return k >= kBegin && k < kEnd;
    }
};

#if defined(__SSE2__)
namespace {

// The statistics of eight sample positions two columns apart, from their
// neighbours N0..N3 and centres q (one 16-bit lane per position), added in
// turn to the running sums `run` (four groups of four entries) and stored as
// the next eight prefix records from `out`. Products of two bytes fit 16
// bits, so eight positions are multiplied at once; the records are then
// transposed to one position per four vectors and widened to 32 bits.
inline void EightSamples(__m128i N0, __m128i N1, __m128i N2, __m128i N3, __m128i q, __m128i run[4],
                         std::uint32_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_min_epi16(_mm_min_epi16(N0, N1), _mm_min_epi16(N2, N3));
    const __m128i hi = _mm_max_epi16(_mm_max_epi16(N0, N1), _mm_max_epi16(N2, N3));
    const __m128i t = _mm_min_epi16(_mm_max_epi16(q, lo), hi);

    // Entry e of position k is lane k of S[e].
    // clang-format off
    const __m128i S[16] = {
        _mm_mullo_epi16(N0, N0), _mm_mullo_epi16(N1, N0), _mm_mullo_epi16(N2, N0),
        _mm_mullo_epi16(N3, N0), _mm_mullo_epi16(N1, N1), _mm_mullo_epi16(N2, N1),
        _mm_mullo_epi16(N3, N1), _mm_mullo_epi16(N2, N2), _mm_mullo_epi16(N3, N2),
        _mm_mullo_epi16(N3, N3), _mm_mullo_epi16(t, N0),  _mm_mullo_epi16(t, N1),
        _mm_mullo_epi16(t, N2),  _mm_mullo_epi16(t, N3),  zero, zero,
    };
    // clang-format on
    // For each group of four entries: B[g][i] holds those entries of
    // positions 2i (low half) and 2i + 1 (high half).
    for (int g = 0; g < 4; ++g) {
        const __m128i a0 = _mm_unpacklo_epi16(S[4 * g], S[4 * g + 1]);
        const __m128i a1 = _mm_unpackhi_epi16(S[4 * g], S[4 * g + 1]);
        const __m128i a2 = _mm_unpacklo_epi16(S[4 * g + 2], S[4 * g + 3]);
        const __m128i a3 = _mm_unpackhi_epi16(S[4 * g + 2], S[4 * g + 3]);
        const __m128i B[4] = {_mm_unpacklo_epi32(a0, a2), _mm_unpackhi_epi32(a0, a2),
                              _mm_unpacklo_epi32(a1, a3), _mm_unpackhi_epi32(a1, a3)};
        __m128i sum = run[g];
        for (int i = 0; i < 4; ++i) {
            sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(B[i], zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * i) * 16 + 4 * g), sum);
            sum = _mm_add_epi32(sum, _mm_unpackhi_epi16(B[i], zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * i + 1) * 16 + 4 * g), sum);
        }
        run[g] = sum;
    }
}

} // namespace
#endif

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
    std::int64_t k = 0;
    const std::int64_t positions = cache.positions[p];
    const auto scalarUntil = [&](std::int64_t end) {
        for (; k < end; ++k, x += 2) {
            ComputeSample(x, y, sample);
            std::uint32_t* out = Q + std::size_t(k + 1) * 16;
            for (int i = 0; i < 16; ++i) {
                sums[i] += sample[i];
                out[i] = sums[i];
            }
        }
    };
#if defined(__SSE2__)
    // Positions that need no clamping, eight at a time: from x >= 0 while
    // the eight's rightmost read, plane column x + 19 (the centre is 2 on,
    // a neighbour 2 more, and 16 bytes are loaded from there), is inside
    // the row.
    if (sampleLimitX > 0 && sampleLimitY > 0) {
        while (x < 0 && k < positions)
            scalarUntil(k + 1);
        const std::int64_t centreRow = ClampSample(y, sampleLimitY) + 2;
        const std::uint8_t* plane = sampleOrigin - 2 * stride - 2;
        // A 16-byte load also covers the new pixels between the samples. Where
        // another thread may be writing those in one of the rows read, the
        // samples of the three rows are first packed side by side, one byte
        // load each, and the positions are read from the packed rows.
        bool direct = cache.Unshared(centreRow);
        for (int h = 0; h < 4; ++h)
            direct = direct && cache.Unshared(centreRow + 2 * setDy[h]);
        const std::int64_t packedStart = x;
        const std::uint8_t* packedRow[3] = {};
        if (!direct && k + 8 <= positions && x + 19 <= planeWidth - 1) {
            const std::int64_t count = (planeWidth - 1 - packedStart) / 2 + 1;
            for (int r = 0; r < 3; ++r) {
                std::uint8_t* to = cache.packed.get() + std::size_t(r) * cache.packedSize;
                const std::uint8_t* from = plane + (centreRow + 2 * (r - 1)) * stride + packedStart;
                for (std::int64_t j = 0; j < count; ++j)
                    to[j] = from[2 * j];
                packedRow[r] = to;
            }
        }
        const std::uint8_t* P = sampleOrigin + (centreRow - 2) * stride;
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i zero = _mm_setzero_si128();
        __m128i run[4] = {};
        bool started = false;
        for (; k + 8 <= positions && x + 19 <= planeWidth - 1; k += 8, x += 16) {
            if (!started) {
                for (int g = 0; g < 4; ++g)
                    run[g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * g));
                started = true;
            }
            // The samples two steps dy, dx from the eight centres, one per lane.
            const auto lane = [&](int dy, int dx) {
                if (direct) {
                    const std::uint8_t* at = P + x + 2 * (dy * stride + dx);
                    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                         low);
                }
                const std::uint8_t* at = packedRow[dy + 1] + (x - packedStart) / 2 + 1 + dx;
                return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                                         zero);
            };
            EightSamples(lane(setDy[0], setDx[0]), lane(setDy[1], setDx[1]),
                         lane(setDy[2], setDx[2]), lane(setDy[3], setDx[3]), lane(0, 0), run,
                         Q + std::size_t(k + 1) * 16);
        }
        if (started) {
            for (int g = 0; g < 4; ++g)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * g), run[g]);
        }
    }
#endif
    scalarUntil(positions);
    return Q;
}

namespace {

// Adds the run of positions [ka, kb] (prefix indices) of one row to acc.
inline void AddRun(std::uint32_t acc[16], const std::uint32_t* Q, std::int64_t ka, std::int64_t kb)
{
    const std::uint32_t* hi = Q + std::size_t(kb + 1) * 16;
    const std::uint32_t* lo = Q + std::size_t(ka) * 16;
    for (int i = 0; i < 16; ++i)
        acc[i] += hi[i] - lo[i];
}

#if defined(__SSE2__)
// The spreads of eight pixels two columns apart from p (the neighbours' sum
// of squared pairwise differences, 4 * sum of squares - square of the sum):
// bit i of the results says whether pixel i's spread is below 512 and below
// 2048; average[i] is its plain average (sum + 2) / 4. Reads go up to
// p + 16 + the offsets; bytes at odd distances from p are read but unused,
// so the caller keeps other threads from writing them meanwhile.
inline void EightSpreads(const std::uint8_t* p, const std::ptrdiff_t offsets[4], unsigned& below512,
                         unsigned& below2048, std::uint8_t average[16])
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    __m128i N[4];
    for (int h = 0; h < 4; ++h)
        N[h] =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offsets[h])), low);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(N[0], N[1]), _mm_add_epi16(N[2], N[3]));
    // Pairs of 16-bit lanes multiplied and added give 32-bit sums of squares.
    const auto spread = [&](__m128i n01, __m128i n23, __m128i s) {
        const __m128i squares = _mm_add_epi32(_mm_madd_epi16(n01, n01), _mm_madd_epi16(n23, n23));
        return _mm_sub_epi32(_mm_slli_epi32(squares, 2), _mm_madd_epi16(s, s));
    };
    const __m128i K0 = spread(_mm_unpacklo_epi16(N[0], N[1]), _mm_unpacklo_epi16(N[2], N[3]),
                              _mm_unpacklo_epi16(sum, zero));
    const __m128i K1 = spread(_mm_unpackhi_epi16(N[0], N[1]), _mm_unpackhi_epi16(N[2], N[3]),
                              _mm_unpackhi_epi16(sum, zero));
    const auto bits = [&](int bound) {
        const __m128i b = _mm_set1_epi32(bound);
        const __m128i mask = _mm_packs_epi32(_mm_cmplt_epi32(K0, b), _mm_cmplt_epi32(K1, b));
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(mask, zero)));
    };
    below512 = bits(512);
    below2048 = bits(2048);
    const __m128i rounded = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(average), _mm_packus_epi16(rounded, zero));
}
#endif

} // namespace

// Always inlined, so that each version below is compiled whole for its own
// instruction set.
[[gnu::always_inline]] inline void
DoublingPass::RefineRows(std::uint8_t* destination, std::ptrdiff_t destinationStride,
                         std::int64_t firstColumn, std::int64_t firstRow, std::int64_t columnEnd,
                         std::int64_t kBegin, std::int64_t kEnd, const NeighbourSet& set,
                         bool axial, bool lastPass) const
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
    cache.firstRow = firstRow;
    cache.rowStep = axial ? 1 : 2;
    cache.kBegin = kBegin;
    cache.kEnd = kEnd;
    cache.packedSize = std::size_t(planeWidth / 2 + 16);
    cache.packed.reset(new std::uint8_t[cache.packedSize * 3]);

    // Per row: the pixels waiting on each window size, and their windows
    // and weights.
    const std::size_t rowPixels = std::size_t(std::max<std::int64_t>(0, columnEnd) / 2 + 2);
    // Every pixel waits at most once on each size.
    std::vector<std::int64_t> waitingList[4];
    for (auto& list : waitingList)
        list.resize(rowPixels);
    std::int64_t* const waiting[4] = {waitingList[0].data(), waitingList[1].data(),
                                      waitingList[2].data(), waitingList[3].data()};
    std::size_t waitingCount[4];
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
        for (std::size_t& c : waitingCount)
            c = 0;
        std::int64_t x = first;
#if defined(__SSE2__)
        // Eight pixels at a time while their reads (up to 16 columns on)
        // stay left of columnEnd, which the scalar loop reads up to as well.
        // The 16-byte loads also cover the new pixels of the neighbours'
        // rows, so rows next to another thread's block go one by one.
        bool vectorRow = true;
        for (int h = 0; h < 4; ++h)
            vectorRow = vectorRow && cache.Unshared(y + set.dy[h]);
        for (; vectorRow && x + 16 <= columnEnd; x += 16) {
            if (IsCancelled(cancelFlag))
                return;
            std::uint8_t* p = row + x;
            unsigned below512, below2048;
            std::uint8_t average[16];
            EightSpreads(p, offsets, below512, below2048, average);
            unsigned fitted = 0xFF;
            if (lastPass) {
                // Only this sweep's own pixels are written: other threads
                // read the bytes in between.
                for (int i = 0; i < 8; ++i)
                    p[2 * i] = (below512 >> i) & 1 ? average[i] : p[2 * i];
                fitted = ~below512 & 0xFF;
            }
            while (fitted != 0) {
                const int i = std::countr_zero(fitted);
                fitted &= fitted - 1;
                const int L = (below2048 >> i) & 1 ? 1 : 3;
                waiting[L][waitingCount[L]++] = x + 2 * i;
            }
        }
#endif
        for (; x < columnEnd; x += 2) {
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
            else {
                const int L = K < 2048 ? 1 : 3;
                waiting[L][waitingCount[L]++] = x;
            }
        }

        if (waitingCount[1] == 0 && waitingCount[3] == 0)
            continue; // all averaged: no window needed, no sample row made

        // Where only a few pixels of the row need windows (the last pass
        // averages most of them), their samples are summed one by one: that
        // costs less than making the sample rows. Otherwise the rows every
        // window of this pixel row may use are filled once. Both give the
        // same integer sums over the same positions.
        const std::size_t directSamples = 4 * waitingCount[1] + 64 * waitingCount[3];
        const bool direct = 4 * directSamples < rowPixels;
        const std::uint32_t* rows[15] = {};
        if (!direct) {
            for (int dy = -7; dy <= 7; ++dy) {
                if (axial || ((y0 + dy) & 1) == 0)
                    rows[dy + 7] = PrefixRow(cache, y0 + dy);
            }
        }

        for (int L = 1; L <= 3; ++L) {
            const std::int64_t* pixels = waiting[L];
            const std::size_t count = waitingCount[L];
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
                    waiting[L + 1][waitingCount[L + 1]++] = x;
                    continue;
                }
                std::uint8_t* p = row + x;
                const unsigned N[4] = {p[offsets[0]], p[offsets[1]], p[offsets[2]], p[offsets[3]]};
                *p = WeightedValue(weights[i], N);
            }
        }
    }
}

QUILLON_TARGET_AVX2 void
DoublingPass::RefineRowsAvx2(std::uint8_t* destination, std::ptrdiff_t destinationStride,
                             std::int64_t firstColumn, std::int64_t firstRow,
                             std::int64_t columnEnd, std::int64_t kBegin, std::int64_t kEnd,
                             const NeighbourSet& set, bool axial, bool lastPass) const
{
    RefineRows(destination, destinationStride, firstColumn, firstRow, columnEnd, kBegin, kEnd, set,
               axial, lastPass);
}

void DoublingPass::RefineSweep(std::uint8_t* destination, std::ptrdiff_t destinationStride,
                               std::int64_t firstColumn, std::int64_t firstRow,
                               std::int64_t columnEnd, std::int64_t rowEnd, const NeighbourSet& set,
                               bool axial, bool lastPass)
{
    SetSweepGeometry(set);
    const std::int64_t rowStep = axial ? 1 : 2;
    if (rowEnd <= firstRow || columnEnd <= firstColumn)
        return;
    const std::int64_t rows = (rowEnd - firstRow + rowStep - 1) / rowStep;

    const bool avx2 = ActiveKernelInstructionSet() == KernelInstructionSet::Avx2;
    auto work = [&](std::int64_t kBegin, std::int64_t kEnd) {
        if (avx2)
            RefineRowsAvx2(destination, destinationStride, firstColumn, firstRow, columnEnd, kBegin,
                           kEnd, set, axial, lastPass);
        else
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
                       std::ptrdiff_t sourceStride, std::uint8_t* destination, std::uint32_t n,
                       std::uint32_t a, std::ptrdiff_t destinationStride, ProgressTarget* progress,
                       int b, int d, bool lastPass, const CancelFlag* cancel)
{
    if (progress != nullptr)
        progress->SetFileProgress(b);
    SetPlane(destination, destinationStride, n, a);
    cancelFlag = cancel;

    if (!SeedGrid(source, w, h, sourceStride, destination, n, a, destinationStride, cancelFlag,
                  rowScheduler))
        return;

    const int q = (d - b) / 3;
    if (progress != nullptr)
        progress->SetFileProgress(b + q);
    RefineSweep(destination, destinationStride, 1, 1, std::int64_t(n) - 1, std::int64_t(a) - 1,
                DiagonalSet, false, lastPass);
    if (progress != nullptr)
        progress->SetFileProgress(b + 2 * q);
    RefineSweep(destination, destinationStride, 2, 1, std::int64_t(n) - 1, std::int64_t(a) - 1,
                AxialSet, true, lastPass);
    if (progress != nullptr)
        progress->SetFileProgress(d);
}

} // namespace quillon
