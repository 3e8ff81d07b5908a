// Carrying a photo's metadata (EXIF, XMP, IPTC, ICC profile) from the input
// into the enlarged file, with what describes the image made true for it.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

/// What the metadata must say about the enlarged image.
struct EnlargedFacts {
    std::uint32_t width;
    std::uint32_t height;
    /// Print resolution in dots per inch; 0 or less keeps the input's.
    int dpi;
};

enum class MetadataResult { Copied, NothingToCopy, Failed };

/// The highest print resolution a JPEG's JFIF header holds (16 bits). Above
/// it, a JPEG's resolution is recorded in its EXIF alone.
inline constexpr int kMaxJfifDensity = 65535;

/// Copies the input's EXIF, XMP, IPTC and ICC profile into the already
/// written image file `writtenPath`, whose format is that of
/// `outputExtension` (with or without the dot, any case; the file's own name
/// is a temporary one). Pixel dimensions and resolution are set from
/// `facts`, the EXIF thumbnail is dropped, and a TIFF keeps the layout its
/// writer gave it. A JPEG above kMaxJfifDensity gets its resolution in EXIF
/// even from an input without metadata. A HEIF or AVIF input's blocks are
/// read with libheif (batch/HeifMetadata.h); its pixels were loaded upright,
/// so its orientation tags say 1. Formats that hold none of these (anything
/// but JPEG, PNG, TIFF and WebP) and inputs that carry none (or cannot be
/// opened) give NothingToCopy and leave the file alone. An input that is not
/// a regular file is never read (a FIFO would block): Failed. Failed also
/// when memory is short for the input's XMP, and leaves the file in any
/// state. Never throws; paths are in the file system's encoding. Safe to
/// call from any thread.
MetadataResult CopyMetadata(const std::string& inputPath, const std::string& writtenPath,
                            const std::string& outputExtension, const EnlargedFacts& facts);

/// The input's metadata made true for the enlarged image, as the blocks a
/// file written row by row carries (batch/stream/RowFileWriter.h).
struct CarriedMetadata {
    std::string exif; // a TIFF structure, from its byte order mark
    std::string xmp;  // the packet
    std::string iptc; // the IIM records
    std::string icc;  // the profile
};

/// What CopyMetadata would write into an output of `outputExtension`, read
/// from the input alone, so that the output can carry it while it is
/// encoded and no step has to read the finished file. For a TIFF the tags
/// its writer records itself are left out. The same results as
/// CopyMetadata; `carried` is empty unless Copied.
MetadataResult ReadCarriedMetadata(const std::string& inputPath, const std::string& outputExtension,
                                   const EnlargedFacts& facts, CarriedMetadata& carried);

} // namespace quillon
