// Image files for the command-line tests: writing inputs, reading outputs
// back, and splitting the program's output into lines.
#pragma once

#include <string>
#include <vector>

#include <wx/image.h>

namespace quillon::test {

/// Saves `image` (its options included) under the UTF-8 path; false on
/// failure.
bool SaveImage(const wxImage& image, const std::string& path);
/// Loads an image file, or returns an invalid image, silently.
wxImage LoadImage(const std::string& path);
/// A GIF-writable copy of a few-coloured image: quantised to a palette.
wxImage WithPalette(const wxImage& image);
/// The colour type byte of a PNG file's header (0 grey, 2 RGB, 3 palette,
/// 6 RGB with alpha), or -1.
int PngColourType(const std::string& path);
/// The text split at newlines; a final newline ends the last line.
std::vector<std::string> Lines(const std::string& text);
/// The version the project declares in its top-level CMakeLists.txt.
std::string ProjectVersion();

} // namespace quillon::test
