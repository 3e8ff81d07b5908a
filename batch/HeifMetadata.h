// The metadata a HEIF or AVIF file carries for its primary picture, read
// with libheif (Exiv2 0.27 reads none of it), for the metadata step to carry
// like any other input's (batch/Metadata.cpp).
#pragma once

#include <string>

namespace quillon {

/// The blocks as they are stored, each empty when the file has none.
struct HeifMetadata {
    /// EXIF from its TIFF header on (the offset that starts libheif's block,
    /// and whatever it skips, left off).
    std::string exif;
    /// The XMP packet: the "mime" item of type application/rdf+xml.
    std::string xmp;
    /// The ICC profile ("prof" or "rICC"; an nclx colour description is
    /// none).
    std::string icc;
};

enum class HeifMetadataResult { NotHeif, Read, Failed };

/// Reads the blocks of the file at `path` (in the file system's encoding)
/// into `blocks`. NotHeif when the file does not start as a HEIF file of
/// still pictures (batch/input/HeifHandler.h) or cannot be opened; Failed
/// when it does but libheif cannot read it, or a block is damaged. Never
/// throws; safe to call from any thread.
HeifMetadataResult ReadHeifMetadata(const std::string& path, HeifMetadata& blocks);

} // namespace quillon
