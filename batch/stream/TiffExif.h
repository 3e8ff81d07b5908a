// EXIF in a TIFF written row by row. In a TIFF, EXIF is not a block of its
// own: the camera's description (make, model, orientation..) are tags of
// the image's directory, and the photo's and the GPS tags are directories
// of their own that the image's directory points to. So an EXIF block (a
// TIFF structure of its own) is taken apart: the image's directory gets the
// tags libtiff sets, with placeholders for the two pointers, and once libtiff
// has written the file the two directories are appended in the file's
// layout (classic or BigTIFF) and the placeholders set to them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batch/stream/FileOutput.h"

namespace quillon {

struct TiffExifEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::vector<std::uint8_t> data; // count values, little-endian
};

struct TiffExif {
    /// Text tags of the image's directory (make, model, ..), by tag.
    std::vector<std::pair<std::uint16_t, std::string>> text;
    /// The orientation, 0 when the block has none.
    std::uint16_t orientation = 0;
    /// The photo's directory and the GPS directory (empty when absent).
    std::vector<TiffExifEntry> photo;
    std::vector<TiffExifEntry> gps;
    /// Some tags were left out: other tags of the image's directory, and
    /// pointers to further directories.
    bool partial = false;
};

/// Takes an EXIF block apart. False when it is not a TIFF structure that
/// can be read whole.
bool SplitTiffExif(const std::string& block, TiffExif& exif);

/// Appends `entries` as a directory at the end of the little-endian file
/// that `output` holds, in the classic or the BigTIFF layout, and sets the
/// value of the entry `pointerTag` of the file's first directory to it.
/// False when the file or the write fails.
bool AppendTiffDirectory(FileOutput& output, bool bigTiff, std::uint16_t pointerTag,
                         const std::vector<TiffExifEntry>& entries);

} // namespace quillon
