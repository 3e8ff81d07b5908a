// quillon-cli: enlarges image files from the command line through the same
// batch loop as the window, and reports like the window does: one output
// path per written file, and at the end one summary of the failures.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>

#include "batch/BatchRun.h"
#include "batch/FileSystemName.h"
#include "batch/input/ImageHandlers.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleObserver.h"
#include "cli/InputList.h"
#include "cli/NameText.h"
#include "cli/Report.h"
#include "core/CancelFlag.h"

namespace {

using namespace quillon;

// Set from the signal handler, so both must be lock-free atomics.
CancelFlag cancelFlag{0};
std::atomic<bool> stopRequested{false};
static_assert(CancelFlag::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    RequestStop(stopRequested, cancelFlag);
}

// Ctrl-C, a service manager's or a batch scheduler's SIGTERM and a closed
// terminal's SIGHUP all stop the run the same way. A pipe whose reader has
// gone is told by the failed write instead of a SIGPIPE, so the files go on.
void InstallSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once, should a file not stop.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void PrintError(const std::string& message)
{
    std::fputs(cli::ErrorLine(message).c_str(), stderr);
}

// Makes sure the output directory exists, creating it with its parents.
bool PrepareOutputDirectory(const std::string& dir, bool quiet)
{
    const std::string shown = "'" + cli::TerminalText(dir) + "'";
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        PrintError("output directory " + shown + " exists but is not a directory");
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(dir), error);
    if (error || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        PrintError("output directory " + shown + " could not be created" +
                   (error ? ": " + error.message() : std::string()));
        return false;
    }
    if (!quiet)
        PrintError("created output directory " + shown);
    return true;
}

int Run(const cli::Options& options)
{
    std::vector<std::string> names = options.files;
    std::string error;
    if (!options.filesFrom.empty() &&
        !cli::ReadNameList(options.filesFrom, options.nulSeparated, names, error)) {
        PrintError(error);
        return 1;
    }
    const cli::InputList list = cli::GatherInputs(
        names, {options.recursive, options.followLinks, options.base, options.outputDir});
    if (!list.error.empty()) {
        PrintError(list.error + " (try 'quillon-cli --help')");
        return 2;
    }
    if (!options.quiet)
        for (const std::string& note : list.notes)
            PrintError(note);

    if (!PrepareOutputDirectory(options.outputDir, options.quiet))
        return 1;
    cli::ReportFile report;
    if (!options.report.empty() && !report.Open(options.report, error)) {
        PrintError(error);
        return 1;
    }

    std::vector<BatchInput> inputs;
    std::vector<std::string> paths;
    for (const cli::Input& input : list.inputs) {
        inputs.push_back({wxFileName(FileSystemName(input.path)), FileSystemName(input.refusal),
                          FileSystemName(input.outputDir)});
        paths.push_back(input.path);
    }

    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) == 1;
    cli::ConsoleObserver observer(paths, {options.dpi, showProgress, options.quiet},
                                  options.report.empty() ? nullptr : &report);
    // The inputs come unchecked: each is checked, and read once, in its turn.
    BatchSettings settings{FileSystemName(options.outputDir), options.factor, true};
    settings.jobs = unsigned(options.jobs);
    settings.skipDone = options.skipDone;
    settings.format = options.format;
    const BatchReport result = RunBatch(
        inputs, settings, cancelFlag, stopRequested,
        [&observer](std::size_t index) { return observer.PanelFor(index); }, observer);
    // Files kept without their metadata alone do not fail the run.
    const bool complete = result.failures.empty() && !result.interrupted;
    return complete && observer.ListingWritten() && !report.Failed() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const cli::ParsedCommandLine parsed = cli::ParseCommandLine(args);
    switch (parsed.action) {
    case cli::Action::Help:
        std::fputs(cli::UsageText().c_str(), stdout);
        return 0;
    case cli::Action::Version:
        std::fputs(cli::VersionText().c_str(), stdout);
        return 0;
    case cli::Action::UsageError:
        PrintError(parsed.error + " (try 'quillon-cli --help')");
        return 2;
    case cli::Action::Run:
        break;
    }

    InstallSignalHandlers();
    // Past a file size limit a write fails (EFBIG) and the file gets its
    // line, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the toolkit's non-GUI part: no display is needed.
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        PrintError("the toolkit could not be started");
        return 1;
    }
    // Every name given reaches its file, whatever its bytes.
    UseLosslessFileNames();
    InstallImageHandlers();
    if (parsed.options.threads > 0)
        SetComputingThreads(unsigned(parsed.options.threads));
    return Run(parsed.options);
}
