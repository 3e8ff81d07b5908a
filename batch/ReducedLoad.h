// Reading a picture too large for one toolkit image, reduced: the file is
// decoded row by row with libpng, libtiff or libjpeg and every row goes at
// once into a ReducingRowSink (engine/ReducingRowSink.h), so what is held is
// the reduced picture, one row of sums and the decoder's row, strip or tile,
// never the whole picture. The factor is the sink's rule, FactorFor.
//
// What each format takes:
// - PNG: every colour type and depth (palettes expanded, 16 bits cut to 8,
//   alpha dropped). An interlaced PNG delivers its rows in seven passes over
//   the whole picture, so its sums are kept for the whole reduced picture
//   (4 bytes a sample, four times the picture's memory) instead of one row.
// - TIFF, the first directory, in strips or tiles: 8-bit RGB and grey read
//   as they are; every other kind libtiff's RGBA interface reads, a strip or
//   a row of tiles at a time. Mirrored as the toolkit's reader shows it
//   (libtiff's RGBA interface keeps the flips of the orientation tag, not
//   its turns); the reduced picture is the one mirrored, so the blocks of
//   what is left over lie on the side where the file's rows end.
// - JPEG: libjpeg scales down by up to 8 while decoding (its scale_denom);
//   the sink does the rest. CMYK is converted as the toolkit converts it.
//
// Hostile files: the sizes the headers claim are checked before anything is
// allocated, no buffer may exceed kMaxDecodeBytes (libtiff's and libjpeg's
// own allocations included), a damaged or cut-short file is a line of text,
// and the libraries' errors and warnings go through handlers of ours that
// print nothing. Runs on any thread; touches no window.
#pragma once

#include <atomic>
#include <cstdint>

#include <wx/image.h>
#include <wx/string.h>

#include "engine/ReducingRowSink.h"

namespace quillon {

/// The most the loader holds in one buffer: a decoded row, strip or row of
/// tiles, or any single allocation of the libraries.
inline constexpr std::uint64_t kMaxDecodeBytes = std::uint64_t(256) << 20;

enum class ReducibleFormat { none, png, tiff, jpeg };

/// A picture read reduced.
struct ReducedPicture {
    /// The reduced picture, RGB.
    wxImage image;
    /// The picture's size in the file.
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    /// What it was reduced by: 1 for a picture within the budget.
    std::uint32_t factor = 1;
};

/// Which of the formats read reduced the first bytes of the file at `path`
/// show; none for a file that is none of them or cannot be opened (only
/// regular files are, without waiting).
ReducibleFormat ReducibleFormatOf(const wxString& path);

/// The size of the picture a PNG, TIFF (its first directory) or JPEG file
/// holds, as its header says; reads only the header. False when the file is
/// none of those or its header cannot be read.
bool ReadReducibleSize(const wxString& path, std::uint64_t& width, std::uint64_t& height);

/// Reads the picture in the file at `path` reduced by
/// ReducingRowSink::FactorFor(width, height, maxPixels). False, with
/// `picture` empty and `why` set to a line for the user, when the file is
/// none of the three formats, is damaged or cut short, needs more memory
/// than it may have, or `stop` was set (it is looked at between rows).
bool LoadReduced(const wxString& path, const std::atomic<bool>& stop, ReducedPicture& picture,
                 wxString& why, std::uint64_t maxPixels = ReducingRowSink::kMaxPixels);

} // namespace quillon
