/*
 * Translates between the format enumeration and its words, one function for each direction. The
 * two keep separate lists and share no state, so a new format has to be added to both, or it is
 * written as "same" and not recognised when read back.
 */
#include "batch/OutputFormat.h"

#include <algorithm>
#include <string>

namespace quillon {

const char* OutputFormatWord(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Png:
        return "png";
    case OutputFormat::Jpeg:
        return "jpg";
    case OutputFormat::Tiff:
        return "tif";
    case OutputFormat::Webp:
        return "webp";
    // Leaves the switch, so a value outside the enumeration ends in the same return.
    case OutputFormat::Same:
        break;
    }
    return "same";
}

bool ParseOutputFormat(std::string_view word, OutputFormat& format)
{
    // ASCII only: the words are, and the locale must not matter.
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    static constexpr struct {
        const char* word;
        OutputFormat format;
    } kWords[] = {{"same", OutputFormat::Same}, {"png", OutputFormat::Png},
                  {"jpg", OutputFormat::Jpeg},  {"jpeg", OutputFormat::Jpeg},
                  {"tif", OutputFormat::Tiff},  {"tiff", OutputFormat::Tiff},
                  {"webp", OutputFormat::Webp}};
    // Whole words are compared: "jp" or an empty word matches nothing.
    for (const auto& entry : kWords)
        if (lower == entry.word) {
            format = entry.format;
            return true;
        }
    return false;
}

} // namespace quillon
