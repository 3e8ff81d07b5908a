#include "cli/ConsoleObserver.h"

#include <cstdio>
#include <string>

#include "batch/FailureReport.h"
#include "batch/FileSystemName.h"
#include "cli/CommandLine.h"

namespace quillon::cli {

ConsoleObserver::ConsoleObserver(const std::atomic<int>& progress, bool showProgress,
                                 std::size_t count)
    : showProgress(showProgress), count(count), progressLine(progress)
{
}

void ConsoleObserver::FileStarts(std::size_t index, const wxFileName& input)
{
    std::lock_guard<std::mutex> hold(mutex);
    files[index].inputName = input.GetFullName();
}

void ConsoleObserver::OutputChosen(std::size_t index, const wxFileName&)
{
    // The name is printed once the file is written, as it was written.
    std::lock_guard<std::mutex> hold(mutex);
    File& file = files[index];
    // Only files that are enlarged get a progress line; a refused one never
    // gets a name.
    if (showProgress)
        progressLine.Start(int(index) + 1, int(count), file.inputName);
}

void ConsoleObserver::FileEnds(std::size_t index, const FileResult& result)
{
    std::lock_guard<std::mutex> hold(mutex);
    progressLine.Stop();
    files.erase(index);
    // Only files actually written are listed; the others have their lines in
    // the report.
    if (result.outcome != FileOutcome::Kept)
        return;
    std::fputs((FileSystemBytes(result.output.GetFullPath()) + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void ConsoleObserver::RunEnds(const BatchReport& report)
{
    if (report.interrupted) {
        std::string note = "interrupted";
        if (report.notStarted > 0)
            note += ", " + std::to_string(report.notStarted) +
                    (report.notStarted == 1 ? " file not started" : " files not started");
        std::fputs(ErrorLine(note).c_str(), stderr);
    }
    // Files kept without their metadata are told about, but were written.
    if (!report.failures.empty() || !report.withoutMetadata.empty())
        std::fputs(
            (FileSystemBytes(RunReport(report.failures, report.withoutMetadata)) + "\n").c_str(),
            stderr);
}

} // namespace quillon::cli
