// The command line of quillon-cli: options, their checks, the help and
// version texts and the form of its own error lines.
// Works on the raw argument bytes, before the toolkit is started, so a usage
// error costs nothing.
#pragma once

#include <string>
#include <vector>

#include "batch/OutputFormat.h"

namespace quillon::cli {

struct Options {
    int factor = 2; // 2, 4, 8 or 16
    std::string outputDir = ".";
    // The format of every output; Same: each input's, as far as it can be written.
    OutputFormat format = OutputFormat::Same;
    int dpi = 300;                  // recorded in every output
    int threads = 0;                // computing threads; 0: one per processor
    int jobs = 1;                   // files enlarged at the same time
    bool quiet = false;             // no progress display, no notes
    bool recursive = false;         // folders are walked with their sub-folders
    bool followLinks = false;       // links to folders are walked too
    bool skipDone = false;          // inputs with a complete first output are skipped
    std::string filesFrom;          // a list of inputs ("-": standard input); empty: none
    bool nulSeparated = false;      // the list's names end with NUL, not a line break
    std::string base;               // inputs under it keep their sub-folder; empty: none
    std::string report;             // the JSON lines report; empty: none
    std::vector<std::string> files; // in the order given
};

enum class Action { Run, Help, Version, UsageError };

struct ParsedCommandLine {
    Action action = Action::Run;
    Options options;
    std::string error; // one line naming the bad argument, for UsageError
};

/// Parses the arguments after the program name. "--opt value" and
/// "--opt=value" are both accepted, "--" ends the options, and a later
/// option overrides an earlier one. --help and --version act as soon as
/// they are met.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

/// "quillon-cli VERSION" and a line break: what --version prints.
std::string VersionText();

/// One line of the program's own on standard error: "quillon-cli: ",
/// `message` and a line break.
std::string ErrorLine(const std::string& message);

} // namespace quillon::cli
