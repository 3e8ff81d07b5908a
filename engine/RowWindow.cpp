#include "engine/RowWindow.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quillon {

namespace {

// Past the end of every row, so that reads of 16 bytes that start in a row
// never leave the buffer; rows start on a 64-byte boundary.
constexpr std::ptrdiff_t kRowPadding = 32;

std::ptrdiff_t StrideFor(std::uint32_t width)
{
    return (std::ptrdiff_t(width) + kRowPadding + 63) / 64 * 64;
}

std::size_t BufferBytes(std::ptrdiff_t stride, std::int64_t rows)
{
    return std::size_t(stride) * std::size_t(rows) + std::size_t(kRowPadding);
}

} // namespace

RowWindow::~RowWindow()
{
    Free();
}

void RowWindow::Free()
{
    if (data != nullptr)
        memory->deallocate(data, BufferBytes(stride, capacity), 64);
    data = nullptr;
}

bool RowWindow::Allocate(std::uint32_t width, std::int64_t rows,
                         std::pmr::memory_resource* newMemory)
{
    Free();
    memory = newMemory;
    stride = StrideFor(width);
    capacity = std::max<std::int64_t>(rows, 1);
    top = 0;
    end = 0;
    try {
        data = static_cast<std::uint8_t*>(memory->allocate(BufferBytes(stride, capacity), 64));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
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
        auto* larger = static_cast<std::uint8_t*>(memory->allocate(BufferBytes(stride, rows), 64));
        if (kept > 0)
            std::memcpy(larger, Row(keepFrom), std::size_t(kept) * std::size_t(stride));
        Free();
        data = larger;
        capacity = rows;
    }
    top = keepFrom;
    end = rowEnd;
}

} // namespace quillon
