#include "engine/RowWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/LargeBuffer.h"

namespace quillon {

namespace {

// Past the end of every row, so that reads of 16 bytes that start in a row
// never leave the buffer; rows start on a 64-byte boundary.
constexpr std::ptrdiff_t kRowPadding = 32;

std::ptrdiff_t StrideFor(std::uint32_t width)
{
    return (std::ptrdiff_t(width) + kRowPadding + 63) / 64 * 64;
}

std::uint8_t* Obtain(std::ptrdiff_t stride, std::int64_t rows)
{
    return AllocateLarge(std::size_t(stride) * std::size_t(rows) + std::size_t(kRowPadding));
}

} // namespace

RowWindow::~RowWindow()
{
    std::free(data);
}

bool RowWindow::Allocate(std::uint32_t width, std::int64_t rows)
{
    std::free(data);
    stride = StrideFor(width);
    capacity = std::max<std::int64_t>(rows, 1);
    top = 0;
    end = 0;
    data = Obtain(stride, capacity);
    return data != nullptr;
}

void RowWindow::Reserve(std::int64_t keepFrom, std::int64_t rowEnd)
{
    if (rowEnd <= end)
        return;
    if (rowEnd - top <= capacity) {
        end = rowEnd;
        return;
    }
    keepFrom = std::max(keepFrom, top);
    const std::int64_t kept = std::max<std::int64_t>(0, end - keepFrom);
    if (rowEnd - keepFrom <= capacity) {
        if (kept > 0 && keepFrom > top)
            std::memmove(data, Row(keepFrom), std::size_t(kept) * std::size_t(stride));
    } else {
        // More rows at once than ever before: a larger buffer, kept rows first.
        const std::int64_t rows = rowEnd - keepFrom;
        std::uint8_t* larger = Obtain(stride, rows);
        if (larger == nullptr)
            throw std::bad_alloc();
        if (kept > 0)
            std::memcpy(larger, Row(keepFrom), std::size_t(kept) * std::size_t(stride));
        std::free(data);
        data = larger;
        capacity = rows;
    }
    top = keepFrom;
    end = rowEnd;
}

} // namespace quillon
