// What the command line makes of a batch run: on a terminal, the progress
// line while files are enlarged; one line on standard output for every file
// written, its path as the file system names it (printable, see
// cli/NameText.h); a line in the report file, if there is one, for every
// input; and at the end, on standard error, a note when the run was
// interrupted, the number of files skipped, and the same report the window
// shows in its box.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "batch/BatchObserver.h"
#include "cli/ConsolePanel.h"
#include "cli/ProgressLine.h"

namespace quillon::cli {

class ReportFile;

struct ConsoleSettings {
    int dpi = 300;             // recorded in every output
    bool showProgress = false; // draw the progress line
    bool quiet = false;        // no notes
};

class ConsoleObserver final : public BatchObserver {
public:
    /// `inputs` are the run's input paths as bytes. `report`, when given,
    /// gets a line for each of them and must outlive the observer.
    ConsoleObserver(std::vector<std::string> inputs, const ConsoleSettings& settings,
                    ReportFile* report);

    /// The panel of file `index` (its progress and the resolution), valid
    /// from its FileStarts to its FileEnds.
    JobPanel* PanelFor(std::size_t index);

    void FileStarts(std::size_t index, const wxFileName& input) override;
    void OutputChosen(std::size_t index, const wxFileName& output) override;
    void FileEnds(std::size_t index, const FileResult& result) override;
    void RunEnds(const BatchReport& report) override;

    /// False when a line could not be written to standard output (a closed
    /// pipe, say); that was said once on standard error, and the listing
    /// stopped there.
    bool ListingWritten() const { return !listingFailed; }

private:
    struct File {
        explicit File(int dpi) : panel(dpi) {}
        ConsolePanel panel;
        std::chrono::steady_clock::time_point started;
    };

    void List(const std::string& path);

    const std::vector<std::string> inputs;
    const ConsoleSettings settings;
    ReportFile* const report;
    std::mutex mutex; // over what follows
    std::map<std::size_t, File> files;
    std::vector<bool> started;
    bool listingFailed = false;
    ProgressLine progressLine;
};

} // namespace quillon::cli
