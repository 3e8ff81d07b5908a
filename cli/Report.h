// The machine-readable report of a run (--report FILE): one JSON object on a
// line of its own for every input, added to the file as each input ends.
// Each line goes out in one write to a file opened for appending, so a crash
// loses no line already written, and runs that share one report file do not
// mix their lines.
#pragma once

#include <string>

namespace quillon::cli {

/// One input's line; paths as bytes.
struct ReportEntry {
    std::string input;
    std::string output; // written or found; empty: null
    std::string status; // "written", "skipped", "failed" or "cancelled"
    std::string error;  // the failure lines, one per line; empty: null
    double seconds = 0;
    int width = 0, height = 0; // of the output; 0: null
};

/// The entry as one JSON object (see cli/NameText.h for the paths), with
/// its line break.
std::string ReportLine(const ReportEntry& entry);

class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    /// Opens `path` for appending, creating it when missing. False, with
    /// `error` saying why, when it cannot.
    bool Open(const std::string& path, std::string& error);
    /// Adds the line in one write. The first failure is said once on
    /// standard error; nothing more is written after it.
    void Write(const std::string& line);
    /// Whether a line could not be written.
    bool Failed() const { return failed; }

private:
    int fd = -1;
    std::string path;
    bool failed = false;
};

} // namespace quillon::cli
