// HEIC and AVIF files for the tests, made at test time with libheif's own
// encoders (x265 for HEVC, aom for AV1), and the pieces of such a file for
// the crafted ones.
#pragma once

#include <cstdint>
#include <string>

#include <wx/image.h>

namespace quillon::test {

enum class HeifCodec { Hevc, Av1 };

/// What goes into an encoded file besides the picture.
struct HeifExtras {
    /// The EXIF orientation the file's "irot"/"imir" boxes stand for (1:
    /// none); the picture is stored as given, a viewer shows it turned.
    int orientation = 1;
    /// A TIFF-structured EXIF block, an XMP packet and an ICC profile, each
    /// stored when not empty.
    std::string exif, xmp, icc;
    /// An alpha plane (a ramp) beside the colour.
    bool alpha = false;
};

/// `image` encoded by libheif at quality 90 into a whole file.
std::string EncodeHeif(const wxImage& image, HeifCodec codec, const HeifExtras& extras = {});

/// The body of the first box of `type` in `file` (its header left off), found
/// by its name; empty when there is none.
std::string BoxBody(const std::string& file, const char* type);

} // namespace quillon::test
