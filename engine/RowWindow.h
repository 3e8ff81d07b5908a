// Consecutive rows of one plane that is computed band by band, top to
// bottom: a buffer of a few rows in which the rows still needed stay at the
// front. When new rows would not fit, the rows still needed move to the
// front of the buffer (a few rows, against a band of new ones); only when
// they alone would not fit does the buffer grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>

#include "core/PlaneRows.h"

namespace quillon {

class RowWindow {
public:
    RowWindow() = default;
    ~RowWindow();
    RowWindow(const RowWindow&) = delete;
    RowWindow& operator=(const RowWindow&) = delete;

    /// Obtains room for `rows` rows of `width` bytes (each row padded, so
    /// 16-byte reads that start in a row stay in the buffer) from `memory`,
    /// which serves any later growth too. False when the memory cannot be
    /// had.
    bool Allocate(std::uint32_t width, std::int64_t rows,
                  std::pmr::memory_resource* memory = std::pmr::get_default_resource());

    /// Makes rows up to rowEnd (exclusive) writable, keeping the rows from
    /// keepFrom on where they are in the plane (their bytes move in the
    /// buffer); rows above keepFrom may be dropped. Throws std::bad_alloc
    /// when the buffer must grow and cannot.
    void Reserve(std::int64_t keepFrom, std::int64_t rowEnd);

    /// The rows held, for the kernels; valid until the next Reserve.
    PlaneRows Rows() const { return {data, stride, top}; }
    std::uint8_t* Row(std::int64_t r) const { return data + (r - top) * stride; }
    /// The first row held and the end of the rows reserved.
    std::int64_t Top() const { return top; }
    std::int64_t End() const { return end; }
    std::int64_t Capacity() const { return capacity; }

private:
    void Free();

    std::pmr::memory_resource* memory = nullptr;
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    std::int64_t capacity = 0; // rows
    std::int64_t top = 0;
    std::int64_t end = 0;
};

} // namespace quillon
