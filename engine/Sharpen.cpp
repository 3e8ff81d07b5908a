// The divisors 37 and 36 (not 49 and 48) and the clamp block anchored at the
// pixel's top-left are part of the output's definition; the arithmetic is
// double precision in a fixed order and is truncated, so that every machine
// produces the same bytes.
//
// Most pixels are settled without the weighted deviation. When sd is at least
// the floor, r = v + strength * sd * (v - mean) / sd differs from
// rQuick = v + (strength / 37) * (37 v - sum) only by rounding, under
// 4e-13 * (1 + strength), far less than the tolerance 1e-9 * (1 + strength).
// The byte, trunc(clamp(r, lo, hi)), never falls as r rises, so when it is the
// same at rQuick - tolerance and at rQuick + tolerance it is the byte of r;
// only pixels with an integer inside the clamp range that close to rQuick are
// computed in full, in the defining order (FullPixel). sd is below the floor only when V is 0
// (a nonzero value t that is not the mean, a multiple of 1/37, adds about
// t / 37^2 or more), so that every nonzero window value is the mean: then
// either v is the mean and r = rQuick = v, or v is 0, so lo is 0 and r and
// rQuick are both at most 0.
#include "Sharpen.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace quillon {

namespace {

constexpr double kAmountScale = 0.08;
constexpr double kWindowDivisor = 37.0;
constexpr double kDeviationDivisor = 36.0;
constexpr double kDeviationFloor = 0.00001;
constexpr double kTolerance = 1e-9;

// A block of rows is walked in strips of columns so that the running sums fit
// in fixed arrays on the stack. The loops over a strip always run their full
// length (the compiler vectorises fixed counts); the columns beyond a narrow
// strip hold stale bytes whose results are never written.
constexpr int kStripPixels = 256;
constexpr int kStripColumns = kStripPixels + 16; // the window's six more, rounded up
constexpr int kRingRows = 8;                     // the window's seven, rounded up
// Rows per scheduled block: each block and strip starts by summing six rows.
constexpr std::int64_t kGrain = 32;

// Source and destination rows as held: s holds plane row sTop, d row dTop
// (both 0 for planes held whole).
struct Job {
    const std::uint8_t* s;
    std::int64_t sw;
    std::int64_t sTop = 0;
    std::uint8_t* d;
    std::int64_t dw;
    std::int64_t dTop = 0;
    std::int64_t columnEnd;
    double strength;
    double rate; // strength / 37
    double tolerance;
    const CancelFlag* cancelFlag;
};

// One pixel computed by the definition: columns outer, rows inner, every
// expression left to right. `s` is the pixel's row.
std::uint8_t FullPixel(const std::uint8_t* s, std::int64_t sw, std::int64_t x, double strength)
{
    double window[49];
    double sum = 0.0;
    int k = 0;
    for (int i = -3; i <= 3; ++i) {
        for (int j = -3; j <= 3; ++j) {
            const double t = s[j * sw + (x + i)];
            window[k++] = t;
            sum += t;
        }
    }
    double lo = 256.0;
    double hi = 0.0;
    for (int i = 0; i <= 2; ++i) {
        for (int j = 0; j <= 2; ++j) {
            const double t = s[j * sw + (x + i)];
            if (t < lo)
                lo = t;
            if (t > hi)
                hi = t;
        }
    }

    const double mean = sum / kWindowDivisor;
    double V = 0.0;
    for (double t : window) {
        const double diff = t - mean;
        V += t * (diff * diff);
    }
    const double sd = std::sqrt(V / kDeviationDivisor);
    const double v = s[x];
    double r = v + strength * sd * (v - mean) / std::max(sd, kDeviationFloor);
    if (r < lo)
        r = lo;
    if (r > hi)
        r = hi;
    return static_cast<std::uint8_t>(r);
}

// Sharpens rows yBegin.. < yEnd. Returns true if it saw the cancel flag.
bool SharpenBlock(const Job& job, std::int64_t yBegin, std::int64_t yEnd)
{
    // ring[y % 8] holds row y of the strip from the window's first column.
    alignas(16) std::uint8_t ring[kRingRows][kStripColumns] = {};
    // Per column: the sum of the window's seven rows and the extremes of
    // the clamp block's three.
    alignas(16) std::uint16_t columnSum[kStripColumns];
    alignas(16) std::uint8_t columnLo[kStripColumns];
    alignas(16) std::uint8_t columnHi[kStripColumns];
    // Per pixel: the window's sum, the clamp range, and the clamped r at
    // rQuick - tolerance and rQuick + tolerance.
    alignas(16) std::uint16_t windowSum[kStripPixels];
    alignas(16) std::uint8_t blockLo[kStripPixels];
    alignas(16) std::uint8_t blockHi[kStripPixels];
    alignas(16) double below[kStripPixels];
    alignas(16) double above[kStripPixels];
    // Per pixel: the byte of rQuick - tolerance, and whether the byte of
    // rQuick + tolerance differs from it.
    alignas(16) std::uint8_t quick[kStripPixels];
    alignas(16) std::uint8_t unsure[kStripPixels];

    const double rate = job.rate;
    const double tolerance = job.tolerance;
    for (std::int64_t x0 = 3; x0 < job.columnEnd; x0 += kStripPixels) {
        const std::int64_t n = std::min<std::int64_t>(kStripPixels, job.columnEnd - x0);
        auto load = [&](std::int64_t y) {
            std::uint8_t* row = ring[y % kRingRows];
            std::memcpy(row, job.s + (y - job.sTop) * job.sw + (x0 - 3), std::size_t(n + 6));
            return row;
        };

        std::fill(std::begin(columnSum), std::end(columnSum), std::uint16_t(0));
        for (std::int64_t y = yBegin - 3; y < yBegin + 3; ++y) {
            const std::uint8_t* row = load(y);
            for (int k = 0; k < kStripColumns; ++k)
                columnSum[k] = std::uint16_t(columnSum[k] + row[k]);
        }

        for (std::int64_t y = yBegin; y < yEnd; ++y) {
            const std::uint8_t* entering = load(y + 3);
            for (int k = 0; k < kStripColumns; ++k)
                columnSum[k] = std::uint16_t(columnSum[k] + entering[k]);
            const std::uint8_t* r0 = ring[y % kRingRows];
            const std::uint8_t* r1 = ring[(y + 1) % kRingRows];
            const std::uint8_t* r2 = ring[(y + 2) % kRingRows];
            for (int k = 0; k < kStripColumns; ++k) {
                columnLo[k] = std::min(std::min(r0[k], r1[k]), r2[k]);
                columnHi[k] = std::max(std::max(r0[k], r1[k]), r2[k]);
            }

            for (int i = 0; i < kStripPixels; ++i) {
                windowSum[i] = std::uint16_t(columnSum[i] + columnSum[i + 1] + columnSum[i + 2] +
                                             columnSum[i + 3] + columnSum[i + 4] +
                                             columnSum[i + 5] + columnSum[i + 6]);
                blockLo[i] = std::min(std::min(columnLo[i + 3], columnLo[i + 4]), columnLo[i + 5]);
                blockHi[i] = std::max(std::max(columnHi[i + 3], columnHi[i + 4]), columnHi[i + 5]);
            }
            for (int i = 0; i < kStripPixels; ++i) {
                const int v = r0[i + 3];
                const double r = double(v) + rate * double(37 * v - int(windowSum[i]));
                const double lo = blockLo[i];
                const double hi = blockHi[i];
                double b = r - tolerance;
                b = b < lo ? lo : b;
                below[i] = b > hi ? hi : b;
                double a = r + tolerance;
                a = a < lo ? lo : a;
                above[i] = a > hi ? hi : a;
            }

            for (int i = 0; i < kStripPixels; ++i) {
                const int low = int(below[i]);
                quick[i] = std::uint8_t(low);
                unsure[i] = std::uint8_t(low != int(above[i]));
            }

            std::uint8_t* out = job.d + (y - job.dTop) * job.dw + x0;
            const std::uint8_t* in = job.s + (y - job.sTop) * job.sw;
            for (std::int64_t i = 0; i < n; ++i) {
                if (IsCancelled(job.cancelFlag))
                    return true;
                out[i] = unsure[i] ? FullPixel(in, job.sw, x0 + i, job.strength) : quick[i];
            }

            const std::uint8_t* leaving = ring[(y - 3) % kRingRows];
            for (int k = 0; k < kStripColumns; ++k)
                columnSum[k] = std::uint16_t(columnSum[k] - leaving[k]);
        }
    }
    return false;
}

Job MakeJob(std::int64_t W, std::uint32_t amount, const CancelFlag* cancelFlag)
{
    Job job;
    job.columnEnd = W - 4;
    job.strength = double(amount) * kAmountScale;
    job.rate = job.strength / kWindowDivisor;
    job.tolerance = kTolerance * (1.0 + job.strength);
    job.cancelFlag = cancelFlag;
    return job;
}

} // namespace

bool Sharpen(const ChannelPlane& source, ChannelPlane& destination, std::uint32_t amount,
             const CancelFlag* cancelFlag)
{
    return Sharpen(source, destination, amount, cancelFlag, nullptr);
}

bool Sharpen(const ChannelPlane& source, ChannelPlane& destination, std::uint32_t amount,
             const CancelFlag* cancelFlag, RowScheduler* scheduler)
{
    const std::int64_t W = source.Width();
    const std::int64_t H = source.Height();
    if (W < 8 || H < 8)
        return false;

    Job job = MakeJob(W, amount, cancelFlag);
    job.s = source.Data();
    job.sw = W;
    job.d = destination.Data();
    job.dw = destination.Width();

    const std::int64_t rows = H - 7;
    if (scheduler == nullptr)
        return SharpenBlock(job, 3, 3 + rows);

    std::atomic<bool> cancelled{false};
    scheduler->ForEachBlock(rows, kGrain, [&](std::int64_t begin, std::int64_t end) {
        if (SharpenBlock(job, 3 + begin, 3 + end))
            cancelled.store(true, std::memory_order_relaxed);
    });
    return cancelled.load(std::memory_order_relaxed);
}

bool SharpenRows(const PlaneRows& source, const PlaneRows& destination, std::uint32_t width,
                 std::uint32_t height, std::uint32_t amount, std::int64_t rowBegin,
                 std::int64_t rowEnd, const CancelFlag* cancelFlag)
{
    for (std::int64_t y = rowBegin; y < rowEnd; ++y)
        std::memcpy(destination.Row(y), source.Row(y), width);
    const std::int64_t W = width;
    const std::int64_t H = height;
    if (W < 8 || H < 8)
        return false;
    const std::int64_t first = std::max<std::int64_t>(rowBegin, 3);
    const std::int64_t end = std::min<std::int64_t>(rowEnd, H - 4);
    if (first >= end)
        return false;
    Job job = MakeJob(W, amount, cancelFlag);
    job.s = source.data;
    job.sw = source.stride;
    job.sTop = source.top;
    job.d = destination.data;
    job.dw = destination.stride;
    job.dTop = destination.top;
    return SharpenBlock(job, first, end);
}

} // namespace quillon
