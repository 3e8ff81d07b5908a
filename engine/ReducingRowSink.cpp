/*
 * Rows are added into one row of running sums, three per reduced column, and each finished block
 * row is divided out into the reduced picture. Setup must succeed before rows are accepted, and
 * nextRow enforces their order. Both entry points end in TakeRow, which decides when the sums are
 * written and cleared.
 */
#include "engine/ReducingRowSink.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "engine/SharedPicture.h"

namespace quillon {

std::uint32_t ReducingRowSink::FactorFor(std::uint64_t width, std::uint64_t height,
                                         std::uint64_t maxPixels)
{
    maxPixels = std::max<std::uint64_t>(maxPixels, 1);
    for (std::uint32_t factor = 1;; factor *= 2) {
        const std::uint64_t w = std::max<std::uint64_t>(ReducedSide(width, factor), 1);
        const std::uint64_t h = std::max<std::uint64_t>(ReducedSide(height, factor), 1);
        // Dividing the budget avoids overflow in w * h. For 10000 x 5000, factor 1 fails (10000 >
        // 16777216 / 5000 = 3355) and factor 2 passes (5000 <= 16777216 / 2500 = 6710). Stopping
        // at 2^31 keeps the next doubling from wrapping to 0.
        if ((w <= kMaxSide && h <= kMaxSide && w <= maxPixels / h) || factor == 1u << 31)
            return factor;
    }
}

ReducingRowSink::ReducingRowSink(std::uint64_t width, std::uint64_t height, std::uint32_t factor,
                                 std::uint8_t* reduced, SharedPicture* picture)
    : width(width), height(height), factor(factor), reduced(reduced), picture(picture)
{
}

ReducingRowSink::~ReducingRowSink() = default;

bool ReducingRowSink::Setup()
{
    const bool powerOfTwo = factor != 0 && (factor & (factor - 1)) == 0;
    if (width == 0 || height == 0 || !powerOfTwo || reduced == nullptr ||
        ReducedWidth() > kMaxSide || ReducedHeight() > kMaxSide)
        return false;
    // The trailing () zeroes the sums, which the first block row relies on; later ones find them
    // cleared by WriteReducedRow.
    sums.reset(new (std::nothrow) std::uint64_t[3 * ReducedWidth()]());
    return sums != nullptr;
}

void ReducingRowSink::AddRow(const std::uint8_t* rgb)
{
    std::uint64_t* sum = sums.get();
    for (std::uint64_t x = 0; x < width; x += factor, sum += 3) {
        std::uint64_t r = 0, g = 0, b = 0;
        const std::uint8_t* p = rgb + 3 * x;
        const std::uint8_t* end = rgb + 3 * std::min(width, x + factor);
        for (; p != end; p += 3) {
            r += p[0];
            g += p[1];
            b += p[2];
        }
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
    }
}

void ReducingRowSink::WriteReducedRow(std::uint64_t row, std::uint64_t rows)
{
    std::shared_lock<std::shared_mutex> hold;
    if (picture != nullptr)
        hold = picture->LockForWriting();
    std::uint8_t* to = reduced + 3 * row * ReducedWidth();
    std::uint64_t* sum = sums.get();
    for (std::uint64_t x = 0; x < width; x += factor, sum += 3, to += 3) {
        // Pixels really summed: with width 10 and factor 4, the last column is 2 wide, so 3 rows
        // give 6. It is never 0, as rows is at least 1.
        const std::uint64_t count = rows * (std::min(width, x + factor) - x);
        for (int c = 0; c < 3; ++c) {
            // Adding half the count rounds to nearest: a sum of 1000 over 6 pixels gives 1003 / 6
            // = 167.
            to[c] = std::uint8_t((sum[c] + count / 2) / count);
            sum[c] = 0;
        }
    }
}

bool ReducingRowSink::TakeRow(std::uint64_t row, const std::uint8_t* rgb)
{
    if (sums == nullptr || row != nextRow || row >= height)
        return false;
    AddRow(rgb);
    ++nextRow;
    // The block row is complete at its last row, or at the picture's.
    if (nextRow % factor == 0 || nextRow == height) {
        const std::uint64_t reducedRow = row / factor;
        // With height 10 and factor 4, row 9 closes reduced row 2 with 10 - 8 = 2 rows.
        WriteReducedRow(reducedRow, nextRow - reducedRow * factor);
    }
    return true;
}

bool ReducingRowSink::TakeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                               std::size_t stride)
{
    if (sums == nullptr || first != nextRow || std::uint64_t(first) + count > height)
        return false;
    // The check above covers the whole band, so no TakeRow here can refuse its row.
    for (std::uint32_t i = 0; i < count; ++i)
        TakeRow(std::uint64_t(first) + i, rgb + i * stride);
    return true;
}

} // namespace quillon
