// The format outputs are written in: the input's own (as far as the toolkit
// can write it), or one chosen for every file of a run. The words are those
// of the command line's --format and of the window's settings file.
#pragma once

#include <string_view>

namespace quillon {

enum class OutputFormat { Same, Png, Jpeg, Tiff, Webp };

/// "same", "png", "jpg", "tif" or "webp".
const char* OutputFormatWord(OutputFormat format);

/// The format `word` names, in any case: one of the words above, or "jpeg"
/// or "tiff". False, and `format` untouched, for any other word.
bool ParseOutputFormat(std::string_view word, OutputFormat& format);

} // namespace quillon
