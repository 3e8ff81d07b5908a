/*
 * Converts the output format to and from its word in the configuration store, both directions
 * sharing one key.
 */
#include "ui/panel/OutputFormatSetting.h"

#include <wx/config.h>

namespace quillon {

namespace {

constexpr const char* kKey = "Dialog/OutputFormat";

} // namespace

OutputFormat ReadOutputFormat(const wxConfigBase& config)
{
    // Set before parsing, since nothing below checks whether the word was recognised.
    OutputFormat format = OutputFormat::Same;
    wxString word;
    if (config.Read(kKey, &word))
        ParseOutputFormat(word.utf8_string(), format);
    return format;
}

void WriteOutputFormat(wxConfigBase& config, OutputFormat format)
{
    config.Write(kKey, wxString(OutputFormatWord(format)));
}

} // namespace quillon
