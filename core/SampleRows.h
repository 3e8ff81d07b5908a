// The sample rows of one block of rows of a refinement sweep.
//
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>

#include "SampleStatistics.h"

namespace quillon {

class SampleRows {
public:
    /// Rows kept at once: more than 15, the tallest window. The diagonal
    /// sweep (rows two apart) reads the sample rows of one parity only, and
    /// its tallest window has 8 of them, so it keeps half as many.
    static constexpr int kSlots = 16;

    /// Scratch for the block of a sweep over `samples`' plane that refines
    /// the plane rows firstRow + k * rowStep, k in [kBegin, kEnd), with its
    /// memory from `memory`. `samples` keeps its plane and directions while
    /// this lives. Throws std::bad_alloc when memory is short.
    SampleRows(const SampleStatistics& samples, std::int64_t firstRow, std::int64_t rowStep,
               std::int64_t kBegin, std::int64_t kEnd,
               std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    ~SampleRows();
    SampleRows(const SampleRows&) = delete;
    SampleRows& operator=(const SampleRows&) = delete;

    /// The running sums of sample row y, 16 entries per record: record
    /// k + 1 sums the positions First(y), First(y) + 2, .., First(y) + 2k
    /// (up to the plane width + 3), record 0 is zero. Valid until a row
    /// that is congruent to y modulo the rows kept (times the row step) is
    /// asked for. With a row step of 2, every y asked for has one parity.
    const std::uint32_t* Row(std::int64_t y);

    /// The first position of the sample rows of y's parity.
    std::int64_t First(std::int64_t y) const { return xStart[y & 1]; }

    /// Whether no other thread writes plane row r during the sweep, so that
    /// 16-byte loads may also cover the row's new pixels: it is this block's
    /// own row, or no row of the sweep. Rows at the top and bottom edge count
    /// as written, which only costs them the packed loads.
    bool Unshared(std::int64_t r) const
    {
        const std::int64_t d = r - firstRow;
        if (d % rowStep != 0)
            return true;
        const std::int64_t k = d / rowStep;
        return k >= kBegin && k < kEnd;
    }

private:
    const SampleStatistics& samples;
    std::int64_t firstRow;
    std::int64_t rowStep;
    std::int64_t kBegin;
    std::int64_t kEnd;
    std::int64_t xStart[2] = {}; // first position of rows of parity 0, 1
    std::int64_t positions[2] = {};
    int slotShift = 0; // a row's slot is (y >> slotShift) % slots
    int slots = kSlots;
    std::int64_t slotRow[kSlots];
    std::pmr::memory_resource* memory;
    std::uint32_t* data = nullptr; // slots x slotSize entries, uninitialised
    std::size_t slotSize = 0;
    // Sample bytes of three plane rows, packed side by side.
    std::uint8_t* packed = nullptr;
    std::size_t packedSize = 0;
};

} // namespace quillon
