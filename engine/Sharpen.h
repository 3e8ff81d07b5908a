// Local-contrast sharpening of one channel plane.
//
// Every pixel is pushed away from the mean of its 7 x 7 neighbourhood and
// then clamped into the range of the 3 x 3 block whose top-left pixel it is,
// so the step cannot create new extremes. Pixels within three columns and
// rows of the left and top and four of the right and bottom are not written:
// the caller fills the destination with a copy of the source first.
#pragma once

#include <cstdint>

#include "core/CancelFlag.h"
#include "core/PlaneRows.h"
#include "core/RowScheduler.h"
#include "engine/ChannelPlane.h"

namespace quillon {

/// Sharpens `source` into `destination` (same size, other buffer) with the
/// given amount. Returns true if it stopped because the cancel flag was set
/// (tested before each pixel), false when every pixel of its range was done.
bool Sharpen(const ChannelPlane& source, ChannelPlane& destination, std::uint32_t amount,
             const CancelFlag* cancelFlag);

/// The same, with the rows spread over the scheduler's threads (none runs
/// them on the calling thread). The bytes do not depend on the split; true
/// if any block stopped because the cancel flag was set.
bool Sharpen(const ChannelPlane& source, ChannelPlane& destination, std::uint32_t amount,
             const CancelFlag* cancelFlag, RowScheduler* scheduler);

/// Rows [rowBegin, rowEnd) of the sharpened copy of a width x height plane,
/// for a plane computed in bands: each row is copied from the source and
/// then the pixels Sharpen computes are computed, so the rows are those of
/// Sharpen on the whole plane after the copy. `source` must hold the rows
/// rowBegin - 3 to rowEnd + 2 that lie in the plane. Returns true if it
/// stopped because the cancel flag was set.
bool SharpenRows(const PlaneRows& source, const PlaneRows& destination, std::uint32_t width,
                 std::uint32_t height, std::uint32_t amount, std::int64_t rowBegin,
                 std::int64_t rowEnd, const CancelFlag* cancelFlag);

} // namespace quillon
