#include "SampleRows.h"

#include <algorithm>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon {

// Sample positions of a row y have the parity of y; windows reach seven
// columns and rows beyond the refined pixel's position.
SampleRows::SampleRows(const SampleStatistics& samples, std::int64_t firstRow, std::int64_t rowStep,
                       std::int64_t kBegin, std::int64_t kEnd, std::pmr::memory_resource* memory)
    : samples(samples), firstRow(firstRow), rowStep(rowStep), kBegin(kBegin), kEnd(kEnd),
      memory(memory)
{
    const std::int64_t planeWidth = samples.PlaneWidth();
    const std::int64_t xLow = -8;
    const std::int64_t xHigh = planeWidth + 3;
    for (int p = 0; p < 2; ++p) {
        xStart[p] = xLow + p;
        positions[p] = (xHigh - xStart[p]) / 2 + 1;
    }
    if (rowStep == 2) {
        slotShift = 1;
        slots = kSlots / 2;
    }
    slotSize = std::size_t(std::max(positions[0], positions[1]) + 1) * 16;
    data = static_cast<std::uint32_t*>(
        memory->allocate(slotSize * std::size_t(slots) * sizeof(std::uint32_t), 64));
    for (std::int64_t& row : slotRow)
        row = INT64_MIN;
    packedSize = std::size_t(planeWidth / 2 + 16);
    try {
        packed = static_cast<std::uint8_t*>(memory->allocate(packedSize * 3, 64));
    } catch (...) {
        memory->deallocate(data, slotSize * std::size_t(slots) * sizeof(std::uint32_t), 64);
        throw;
    }
}

SampleRows::~SampleRows()
{
    memory->deallocate(packed, packedSize * 3, 64);
    memory->deallocate(data, slotSize * std::size_t(slots) * sizeof(std::uint32_t), 64);
}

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

const std::uint32_t* SampleRows::Row(std::int64_t y)
{
    const int slot = int((y >> slotShift) & (slots - 1));
    std::uint32_t* Q = data + std::size_t(slot) * slotSize;
    if (slotRow[slot] == y)
        return Q;
    slotRow[slot] = y;

    const int p = int(y & 1);
    std::uint32_t sums[16] = {};
    std::uint32_t sample[16];
    for (int i = 0; i < 16; ++i)
        Q[i] = 0;
    std::int64_t x = xStart[p];
    std::int64_t k = 0;
    const std::int64_t rowPositions = positions[p];
    const auto scalarUntil = [&](std::int64_t end) {
        for (; k < end; ++k, x += 2) {
            samples.Compute(x, y, sample);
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
    if (samples.NeighboursInside()) {
        while (x < 0 && k < rowPositions)
            scalarUntil(k + 1);
        const std::int64_t centreRow = SampleStatistics::ClampSample(y, samples.LimitY()) + 2;
        const std::ptrdiff_t stride = samples.Stride();
        const std::int64_t planeWidth = samples.PlaneWidth();
        // A 16-byte load also covers the new pixels between the samples. Where
        // another thread may be writing those in one of the rows read, the
        // samples of the three rows are first packed side by side, one byte
        // load each, and the positions are read from the packed rows.
        bool direct = Unshared(centreRow);
        for (int h = 0; h < 4; ++h)
            direct = direct && Unshared(centreRow + 2 * samples.Dy(h));
        const std::int64_t packedStart = x;
        const std::uint8_t* packedRow[3] = {};
        if (!direct && k + 8 <= rowPositions && x + 19 <= planeWidth - 1) {
            const std::int64_t count = (planeWidth - 1 - packedStart) / 2 + 1;
            for (int r = 0; r < 3; ++r) {
                std::uint8_t* to = packed + std::size_t(r) * packedSize;
                const std::uint8_t* from = samples.PlaneRow(centreRow + 2 * (r - 1)) + packedStart;
                for (std::int64_t j = 0; j < count; ++j)
                    to[j] = from[2 * j];
                packedRow[r] = to;
            }
        }
        // Sample x's centre is P[x].
        const std::uint8_t* P = samples.PlaneRow(centreRow) + 2;
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i zero = _mm_setzero_si128();
        __m128i run[4] = {};
        bool started = false;
        for (; k + 8 <= rowPositions && x + 19 <= planeWidth - 1; k += 8, x += 16) {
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
            EightSamples(lane(samples.Dy(0), samples.Dx(0)), lane(samples.Dy(1), samples.Dx(1)),
                         lane(samples.Dy(2), samples.Dx(2)), lane(samples.Dy(3), samples.Dx(3)),
                         lane(0, 0), run, Q + std::size_t(k + 1) * 16);
        }
        if (started) {
            for (int g = 0; g < 4; ++g)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * g), run[g]);
        }
    }
#endif
    scalarUntil(rowPositions);
    return Q;
}

} // namespace quillon
