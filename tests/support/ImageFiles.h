// Image files for the tests that work through files (the command line, the
// window): writing inputs quietly, reading outputs back, and pictures a GIF
// can hold.
#pragma once

#include <string>

#include <wx/image.h>

namespace quillon::test {

/// Saves `image` (its options included) under the UTF-8 path, in the format
/// of its extension; false on failure. Logs nothing.
bool SaveImage(const wxImage& image, const std::string& path);
/// Loads an image file, or returns an invalid image, silently.
wxImage LoadImage(const std::string& path);
/// A GIF-writable copy of a few-coloured image: quantised to a palette.
wxImage WithPalette(const wxImage& image);
/// Saves `image`, which has alpha, as a TIFF whose alpha is tagged
/// unassociated, as most programs write RGBA TIFFs (the toolkit's writer
/// tags it as of unspecified meaning); false on failure.
bool SaveTiffWithUnassociatedAlpha(const wxImage& image, const std::string& path);
/// The bytes of a baseline greyscale JPEG of one flat grey (128), written by
/// hand at two bits a block, so that a picture of hundreds of megapixels
/// takes a few megabytes.
std::string FlatGreyJpeg(unsigned width, unsigned height);

} // namespace quillon::test
