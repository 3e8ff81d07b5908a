#include "SeedGrid.h"

#include <atomic>

namespace quillon {

namespace {

inline std::uint8_t Avg(std::uint8_t u, std::uint8_t v)
{
    return static_cast<std::uint8_t>((unsigned(u) + unsigned(v)) / 2);
}

// Rows `top` and `below` of the destination: the source row sits in `top`;
// odd columns become the horizontal average, and `below` mirrors `top`.
bool SeedEdgeRows(std::uint8_t* top, std::uint8_t* below, std::uint32_t n,
                  const CancelFlag* cancelFlag)
{
    for (std::uint32_t k = 0; k + 2 < n; k += 2) {
        if (IsCancelled(cancelFlag))
            return false;
        below[k] = top[k];
        const std::uint8_t m = Avg(top[k], top[k + 2]);
        top[k + 1] = m;
        below[k + 1] = m;
    }
    const std::uint8_t v = top[n - 2];
    below[n - 2] = v;
    top[n - 1] = v;
    below[n - 1] = v;
    return true;
}

} // namespace

bool SeedGrid(const std::uint8_t* source, std::uint32_t w, std::uint32_t h,
              std::ptrdiff_t sourceStride, std::uint8_t* destination, std::uint32_t n,
              std::uint32_t a, std::ptrdiff_t destinationStride, const CancelFlag* cancelFlag,
              RowScheduler* scheduler)
{
    const std::ptrdiff_t ds = destinationStride;

    // Replication. Source rows are independent of each other.
    std::atomic<bool> stopped{false};
    const auto replicate = [&](std::int64_t first, std::int64_t end) {
        // Local copies: the bytes stored below could otherwise alias what the
        // lambda holds by reference, and every pixel would reload it.
        const std::uint32_t width = w;
        const CancelFlag* const cancel = cancelFlag;
        for (std::int64_t i = first; i < end; ++i) {
            const std::uint8_t* s = source + std::ptrdiff_t(i) * sourceStride;
            std::uint8_t* d0 = destination + std::ptrdiff_t(2 * i) * ds;
            std::uint8_t* d1 = d0 + ds;
            for (std::uint32_t j = 0; j < width; ++j) {
                if (IsCancelled(cancel)) {
                    stopped.store(true, std::memory_order_relaxed);
                    return;
                }
                const std::uint8_t v = s[j];
                const std::size_t c = 2 * std::size_t(j);
                d0[c] = v;
                d0[c + 1] = v;
                d1[c] = v;
                d1[c + 1] = v;
            }
        }
    };
    if (scheduler != nullptr)
        scheduler->ForEachBlock(h, 64, replicate);
    else
        replicate(0, h);
    if (stopped.load(std::memory_order_relaxed))
        return false;

    // Top rows, then bottom rows (for a one-pixel-high source these are the
    // same two rows and the second run gives the same values).
    if (!SeedEdgeRows(destination, destination + ds, n, cancelFlag))
        return false;
    std::uint8_t* lastButOne = destination + std::ptrdiff_t(a - 2) * ds;
    if (!SeedEdgeRows(lastButOne, lastButOne + ds, n, cancelFlag))
        return false;

    // Side columns.
    for (std::uint32_t r = 0; r + 2 < a; r += 2) {
        if (IsCancelled(cancelFlag))
            return false;
        std::uint8_t* row = destination + std::ptrdiff_t(r) * ds;
        std::uint8_t* next = row + ds;
        std::uint8_t* after = next + ds;
        row[n - 1] = row[n - 2];
        next[0] = Avg(row[0], after[0]);
        const std::uint8_t m = Avg(row[n - 2], after[n - 2]);
        next[n - 2] = m;
        next[n - 1] = m;
    }
    return true;
}

bool SeedRows(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::int64_t sourceTop,
              std::uint32_t w, std::uint32_t h, std::uint8_t* destination,
              std::ptrdiff_t destinationStride, std::int64_t destinationTop, std::int64_t rowBegin,
              std::int64_t rowEnd, const CancelFlag* cancelFlag)
{
    const std::uint32_t n = 2 * w;
    const std::int64_t a = 2 * std::int64_t(h);
    for (std::int64_t r = rowBegin; r < rowEnd; ++r) {
        if (IsCancelled(cancelFlag))
            return false;
        const std::int64_t i = r / 2;
        const std::uint8_t* s = source + (i - sourceTop) * sourceStride;
        std::uint8_t* d = destination + (r - destinationTop) * destinationStride;
        if (r < 2 || r >= a - 2) {
            // The two top and two bottom rows: the source row with the
            // horizontal averages between its pixels.
            for (std::uint32_t k = 0; k + 2 < n; k += 2) {
                d[k] = s[k / 2];
                d[k + 1] = Avg(s[k / 2], s[k / 2 + 1]);
            }
            d[n - 2] = s[w - 1];
            d[n - 1] = s[w - 1];
        } else {
            for (std::uint32_t j = 0; j < w; ++j) {
                const std::uint8_t v = s[j];
                d[2 * j] = v;
                d[2 * j + 1] = v;
            }
        }
        // The side columns of the odd rows above the bottom two: vertical
        // averages (SeedGrid writes them after the top rows, so row 1 gets
        // them too).
        if ((r & 1) != 0 && r < a - 2) {
            const std::uint8_t* next = s + sourceStride;
            d[0] = Avg(s[0], next[0]);
            const std::uint8_t m = Avg(s[w - 1], next[w - 1]);
            d[n - 2] = m;
            d[n - 1] = m;
        }
    }
    return true;
}

} // namespace quillon
