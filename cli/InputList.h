// The inputs of a run as the command line names them: files, folders whose
// pictures are taken (with their sub-folders when asked), and names read
// from a list; each with the folder its output goes to. Works on names as
// bytes; needs the toolkit's image handlers, whose cheap format probes pick
// the pictures out of a folder.
#pragma once

#include <string>
#include <vector>

namespace quillon::cli {

struct InputRules {
    bool recursive = false;   // folders' sub-folders are entered too
    bool followLinks = false; // and so are links to folders
    std::string base;         // inputs under it keep their sub-folder; empty: none
    std::string outputDir;    // where the outputs go; never entered
};

struct Input {
    std::string path;      // as given, or as found below a folder given
    std::string outputDir; // the folder its output goes to; empty: the output directory
    std::string refusal;   // the line that fails it without a look; empty otherwise
};

struct InputList {
    std::vector<Input> inputs;
    std::vector<std::string> notes; // what was left out of folders, for a person
    std::string error;              // a usage error: then nothing is to be run
};

/// Reads the names in `listFile` ("-": standard input), one a line or, with
/// `nulSeparated`, each ended by a NUL byte; empty names are left out. False,
/// with `error` saying why, when it cannot be read.
bool ReadNameList(const std::string& listFile, bool nulSeparated, std::vector<std::string>& names,
                  std::string& error);

/// The inputs `names` stand for, in order. A name that is a folder (or a
/// link to one) stands for the regular files directly in it that an image
/// handler recognises by their first bytes, in byte order of their names;
/// hidden names (a leading dot) are left out, and so are the output directory
/// and any folder already entered, so a link cannot make a loop. Links to
/// folders are entered after the whole tree, so a folder that is also in it
/// keeps its own path. Any other name stands for itself, unchecked. A folder
/// that is the output directory itself is a usage error.
///
/// Outputs go into the output directory; those of files found in a
/// sub-folder go into the same sub-folder there. With a base, every input
/// goes into the sub-folder it has below the base (paths compared as written,
/// after making them absolute), and one that is not below it is refused.
InputList GatherInputs(const std::vector<std::string>& names, const InputRules& rules);

} // namespace quillon::cli
