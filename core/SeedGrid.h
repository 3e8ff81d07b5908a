// The seed stage of a 2x doubling: every source pixel replicated into a 2x2
// block, then the outermost rows and columns replaced by averages of the
// neighbouring source pixels. The refinement sweeps never touch row 0, the
// last row, column 0 or the last column, so the border written here is final.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CancelFlag.h"
#include "RowScheduler.h"

namespace quillon {

/// Seeds the n x a destination (n = 2w, a = 2h) from the w x h source.
/// Strides are in bytes and at least the row width; bytes past column n-1 of
/// a destination row are not touched. Returns false, with the destination
/// partly written, when the cancel flag was found set (it is read before each
/// source pixel and each border step, so a flag set before the call leaves
/// the destination untouched). With a scheduler, the replication of the
/// source rows is spread over its threads.
bool SeedGrid(const std::uint8_t* source, std::uint32_t w, std::uint32_t h,
              std::ptrdiff_t sourceStride, std::uint8_t* destination, std::uint32_t n,
              std::uint32_t a, std::ptrdiff_t destinationStride, const CancelFlag* cancelFlag,
              RowScheduler* scheduler = nullptr);

/// Seeds destination rows [rowBegin, rowEnd) exactly as SeedGrid seeds them
/// in the whole plane, for a pass done in bands. `source` holds source row
/// `sourceTop` and the rows after it, which must include rows rowBegin / 2
/// to min(h - 1, (rowEnd - 1) / 2 + 1); `destination` holds destination row
/// `destinationTop` and the rows after it. Every seeded byte depends on
/// those source rows alone. Returns false, with the rows partly written,
/// when the cancel flag was found set (read before each row).
bool SeedRows(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::int64_t sourceTop,
              std::uint32_t w, std::uint32_t h, std::uint8_t* destination,
              std::ptrdiff_t destinationStride, std::int64_t destinationTop, std::int64_t rowBegin,
              std::int64_t rowEnd, const CancelFlag* cancelFlag);

} // namespace quillon
