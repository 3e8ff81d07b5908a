// quillon-cli: enlarges image files from the command line through the same
// per-file job as the window, and reports like the window does: one output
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

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/strconv.h>

#include "batch/FailureReport.h"
#include "batch/FileSystemName.h"
#include "batch/OutputName.h"
#include "batch/ProcessFile.h"
#include "batch/SafeSave.h"
#include "batch/input/InputCheck.h"
#include "cli/CommandLine.h"
#include "cli/ConsolePanel.h"
#include "cli/ProgressLine.h"
#include "core/CancelFlag.h"
#include "engine/WorkerPool.h"

namespace {

using namespace quillon;

// Set from the signal handler, so both must be lock-free atomics.
CancelFlag cancelFlag{0};
std::atomic<bool> stopRequested{false};
static_assert(CancelFlag::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    // Stop first: the loop clears the cancel flag before it looks at the
    // stop flag, so a file can never start with the stop set but missed.
    stopRequested.store(true);
    cancelFlag.store(1);
}

void InstallInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once, should a file not stop.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// Names are kept in the file system's encoding both ways, so what is printed
// is exactly the name on disk, whatever the locale.
wxString FromBytes(const std::string& bytes)
{
    return wxString(bytes.c_str(), *wxConvFileName);
}

bool DecodesExactly(const std::string& bytes, const wxString& text)
{
    return FileSystemBytes(text) == bytes;
}

void PrintError(const std::string& message)
{
    std::fputs(("quillon-cli: " + message + "\n").c_str(), stderr);
}

// Makes sure the output directory exists, creating it with its parents.
bool PrepareOutputDirectory(const std::string& dir, bool quiet)
{
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        PrintError("output directory '" + dir + "' exists but is not a directory");
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(dir), error);
    if (error || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        PrintError("output directory '" + dir + "' could not be created" +
                   (error ? ": " + error.message() : std::string()));
        return false;
    }
    if (!quiet)
        PrintError("created output directory '" + dir + "'");
    return true;
}

// The same text the window shows in its error box at the end of a run.
std::string RunReportText(const wxArrayString& failures, const wxArrayString& withoutMetadata)
{
    return FileSystemBytes(RunReport(failures, withoutMetadata)) + "\n";
}

int Run(const cli::Options& options)
{
    const wxString outputDir = FromBytes(options.outputDir);
    if (!DecodesExactly(options.outputDir, outputDir)) {
        PrintError("output directory '" + options.outputDir + "' has a name that cannot be used");
        return 1;
    }
    if (!PrepareOutputDirectory(options.outputDir, options.quiet))
        return 1;

    // What an interrupted earlier save left in the directory (a crash, a kill).
    RemoveStaleTemporaries(outputDir);

    int exponent = 0;
    while ((1 << exponent) < options.factor)
        ++exponent;

    cli::ConsolePanel panel(options.dpi);
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) == 1;
    cli::ProgressLine progressLine(panel.Progress());
    wxArrayString failures;
    wxArrayString withoutMetadata;
    const int count = int(options.files.size());
    int started = 0;

    for (int i = 0; i < count; ++i) {
        cancelFlag.store(0);
        if (stopRequested.load())
            break;
        started = i + 1;

        const std::string& argument = options.files[std::size_t(i)];
        const wxString decoded = FromBytes(argument);
        const wxFileName input(decoded);
        const wxString inputPath = input.GetFullPath();
        if (!DecodesExactly(argument, decoded)) {
            // A name in another encoding cannot be reached through the
            // toolkit; it is refused like any file that cannot be loaded.
            failures.Add(inputPath + " - Could not load file.");
            continue;
        }
        wxString refusal;
        wxImage source; // read once, for the check and the job
        if (!CheckInput(inputPath, refusal, &source)) {
            failures.Add(refusal);
            continue;
        }

        const wxFileName output = ChooseOutputName(outputDir, input, options.factor);
        const std::size_t failuresBefore = failures.size();
        if (showProgress)
            progressLine.Start(i + 1, count, input.GetFullName());
        const bool kept = ProcessFile(source, input, output, exponent, &cancelFlag, &panel,
                                      failures, &withoutMetadata);
        progressLine.Stop();

        if (!kept) {
            // A failed or interrupted file leaves nothing behind.
            RemoveOutput(output.GetFullPath());
        } else if (kept && failures.size() == failuresBefore) {
            // Only files actually written are listed; a failed save has its
            // own line in the summary.
            std::fputs((FileSystemBytes(output.GetFullPath()) + "\n").c_str(), stdout);
            std::fflush(stdout);
        }
        if (stopRequested.load())
            break;
    }

    const bool interrupted = stopRequested.load();
    if (interrupted) {
        const int notStarted = count - started;
        std::string note = "interrupted";
        if (notStarted > 0)
            note += ", " + std::to_string(notStarted) +
                    (notStarted == 1 ? " file not started" : " files not started");
        PrintError(note);
    }
    // Files kept without their metadata are told about, but were written:
    // they alone do not fail the run.
    if (!failures.empty() || !withoutMetadata.empty())
        std::fputs(RunReportText(failures, withoutMetadata).c_str(), stderr);
    return failures.empty() && !interrupted ? 0 : 1;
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
        std::fputs("quillon-cli " QUILLON_VERSION "\n", stdout);
        return 0;
    case cli::Action::UsageError:
        PrintError(parsed.error + " (try 'quillon-cli --help')");
        return 2;
    case cli::Action::Run:
        break;
    }

    InstallInterruptHandlers();
    // Only the toolkit's non-GUI part: no display is needed.
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        PrintError("the toolkit could not be started");
        return 1;
    }
    wxInitAllImageHandlers();
    if (parsed.options.threads > 0)
        WorkerPool::SetThreadLimit(unsigned(parsed.options.threads));
    return Run(parsed.options);
}
