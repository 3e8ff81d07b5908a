#include "RefinementRows.h"

#include <algorithm>
#include <bit>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "KernelInstructionSet.h"
#include "SampleRows.h"
#include "WeightSolver.h"

namespace quillon {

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

// Always inlined, so that each version below is compiled whole for its own
// instruction set. The sweep's fields are copied to locals: every byte
// stored may alias them, and locals are not reloaded after each store.
[[gnu::always_inline]] inline void RefineBlock(const RefinementSweep& sweep,
                                               const SampleStatistics& samples,
                                               RefinementScratch& scratch, std::int64_t kBegin,
                                               std::int64_t kEnd)
{
    std::uint8_t* const destination = sweep.destination;
    const std::ptrdiff_t destinationStride = sweep.destinationStride;
    const std::int64_t destinationTop = sweep.destinationTop;
    const std::int64_t firstColumn = sweep.firstColumn;
    const std::int64_t firstRow = sweep.firstRow;
    const std::int64_t columnEnd = sweep.columnEnd;
    const NeighbourSet& set = *sweep.set;
    const bool axial = sweep.axial;
    const bool lastPass = sweep.lastPass;
    const CancelFlag* const cancelFlag = sweep.cancelFlag;

    std::ptrdiff_t offsets[4];
    for (int h = 0; h < 4; ++h)
        offsets[h] = std::ptrdiff_t(set.dy[h]) * destinationStride + set.dx[h];

    SampleRows& sampleRows = scratch.sampleRows;

    // Per row: the pixels waiting on each window size, and their windows
    // and weights.
    const std::size_t rowPixels = scratch.windows.size();
    std::int64_t* const waiting[4] = {scratch.waiting[0].data(), scratch.waiting[1].data(),
                                      scratch.waiting[2].data(), scratch.waiting[3].data()};
    std::size_t waitingCount[4];
    NeighbourStats* const windows = scratch.windows.data();
    Weights* const weights = scratch.weights.data();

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
        std::uint8_t* row = destination + (y - destinationTop) * destinationStride;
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
            vectorRow = vectorRow && sampleRows.Unshared(y + set.dy[h]);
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
                    rows[dy + 7] = sampleRows.Row(y0 + dy);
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
                            samples.Compute(x, y0 + dy, sample);
                            for (int e = 0; e < 16; ++e)
                                acc[e] += sample[e];
                        }
                    } else {
                        const std::int64_t xs = sampleRows.First(y0 + dy);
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
            SolveWeightsBatch(windows, weights, count);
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

} // namespace

RefinementScratch::RefinementScratch(const SampleStatistics& samples, const RefinementSweep& sweep,
                                     std::int64_t kBegin, std::int64_t kEnd,
                                     std::pmr::memory_resource* memory)
    : sampleRows(samples, sweep.firstRow, sweep.axial ? 1 : 2, kBegin, kEnd, memory),
      waiting{std::pmr::vector<std::int64_t>(memory), std::pmr::vector<std::int64_t>(memory),
              std::pmr::vector<std::int64_t>(memory), std::pmr::vector<std::int64_t>(memory)},
      windows(memory), weights(memory)
{
    const std::size_t rowPixels = std::size_t(std::max<std::int64_t>(0, sweep.columnEnd) / 2 + 2);
    for (auto& list : waiting)
        list.resize(rowPixels);
    windows.resize(rowPixels);
    weights.resize(rowPixels);
}

void RefineRows(const RefinementSweep& sweep, const SampleStatistics& samples,
                RefinementScratch& scratch, std::int64_t kBegin, std::int64_t kEnd)
{
    RefineBlock(sweep, samples, scratch, kBegin, kEnd);
}

QUILLON_TARGET_AVX2 void RefineRowsAvx2(const RefinementSweep& sweep,
                                        const SampleStatistics& samples, RefinementScratch& scratch,
                                        std::int64_t kBegin, std::int64_t kEnd)
{
    RefineBlock(sweep, samples, scratch, kBegin, kEnd);
}

} // namespace quillon
