// The window's choice of output format as the settings file keeps it: the
// key "Dialog/OutputFormat", holding the command line's words for --format.
#pragma once

#include "batch/OutputFormat.h"

class wxConfigBase;

namespace quillon {

/// The stored choice; Same where none is stored or the text names no format.
OutputFormat ReadOutputFormat(const wxConfigBase& config);

void WriteOutputFormat(wxConfigBase& config, OutputFormat format);

} // namespace quillon
