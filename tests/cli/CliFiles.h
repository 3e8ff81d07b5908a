// What the command-line tests read from the program's results besides the
// pictures themselves (support/ImageFiles.h): a PNG's colour type, the
// program's output split into lines, and the project's version.
#pragma once

#include <string>
#include <vector>

namespace quillon::test {

/// The colour type byte of a PNG file's header (0 grey, 2 RGB, 3 palette,
/// 6 RGB with alpha), or -1.
int PngColourType(const std::string& path);
/// The text split at newlines; a final newline ends the last line.
std::vector<std::string> Lines(const std::string& text);
/// The version the project declares in its top-level CMakeLists.txt.
std::string ProjectVersion();

} // namespace quillon::test
