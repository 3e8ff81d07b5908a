// What the command line makes of a batch run: on a terminal, the progress
// line while a file is enlarged; one line on standard output for every file
// written, its path as the file system names it; and at the end, on standard
// error, a note when the run was interrupted and the same report the window
// shows in its box.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>

#include "batch/BatchObserver.h"
#include "cli/ProgressLine.h"

namespace quillon::cli {

class ConsoleObserver final : public BatchObserver {
public:
    /// `progress` is the per-file value the workers write; the progress line
    /// is drawn only when `showProgress`. `count` is the number of inputs.
    ConsoleObserver(const std::atomic<int>& progress, bool showProgress, std::size_t count);

    void FileStarts(std::size_t index, const wxFileName& input) override;
    void OutputChosen(std::size_t index, const wxFileName& output) override;
    void FileEnds(std::size_t index, const FileResult& result) override;
    void RunEnds(const BatchReport& report) override;

private:
    struct File {
        wxString inputName; // shown on the progress line
    };

    const bool showProgress;
    const std::size_t count;
    std::mutex mutex; // over what follows
    std::map<std::size_t, File> files;
    ProgressLine progressLine;
};

} // namespace quillon::cli
