// How much a file may make the toolkit's loader allocate. A header can claim
// any size; the loaders believe it and allocate (and often clear) the whole
// picture before they find that the data is missing. So the claim is read
// first, from the header(s) alone, and a file over budget is never handed to
// the loader.
#pragma once

#include <cstdint>

#include <wx/gdicmn.h>

#include "batch/input/Limits.h"

class wxInputStream;

namespace quillon {

/// The most pixels an input may have: anything larger could not be enlarged
/// even at factor 2, since the output is capped at kMaxOutputPixels.
inline constexpr std::uint64_t kMaxInputPixels = kMaxOutputPixels / 4;

/// The most a loader may allocate in all for one file: the picture itself
/// (3 bytes a pixel, 4 with alpha) plus what the decoder keeps besides it
/// (libtiff's 4-byte raster, libpng's row pointers, libjpeg's coefficients).
inline constexpr std::uint64_t kMaxLoadBytes = 12 * kMaxInputPixels;

/// The most frames of an animation (GIF, ANI) the decoders may keep.
inline constexpr std::uint64_t kMaxFrames = 65536;

/// The plain rule for one picture of `width` x `height` pixels: both sides
/// positive and within int, and at most `maxPixels` pixels in all.
bool PictureWithinBudget(std::int64_t width, std::int64_t height,
                         std::uint64_t maxPixels = kMaxInputPixels);

/// For a stream positioned at the start of a file that the handler of `type`
/// recognised: true when what that handler's loader would allocate for the
/// file's first picture stays within the budget above. Reads the headers;
/// where a loader's allocations or its safety depend on more (the frames of
/// a GIF or ANI, BMP run-length data, the lines of an XPM, the chunks of an
/// IFF) it replays the loader's reading of that too. Allocates nothing in
/// proportion to what the file claims and leaves the stream where it was.
/// Unknown types, unparsable headers, zero or negative sizes, and files the
/// toolkit's loader would read out of bounds are refused.
/// `maxPixels` is the picture limit (kMaxInputPixels for an input; the
/// window shows outputs up to kMaxOutputPixels); the byte budget grows with
/// it, kMaxLoadBytes / kMaxInputPixels bytes a pixel.
bool WithinLoadBudget(wxInputStream& stream, wxBitmapType type,
                      std::uint64_t maxPixels = kMaxInputPixels);

} // namespace quillon
