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
#include <wx/strconv.h>

#include "batch/BatchRun.h"
#include "batch/FileSystemName.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleObserver.h"
#include "cli/ConsolePanel.h"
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
    std::fputs(cli::ErrorLine(message).c_str(), stderr);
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

int Run(const cli::Options& options)
{
    const wxString outputDir = FromBytes(options.outputDir);
    if (!DecodesExactly(options.outputDir, outputDir)) {
        PrintError("output directory '" + options.outputDir + "' has a name that cannot be used");
        return 1;
    }
    if (!PrepareOutputDirectory(options.outputDir, options.quiet))
        return 1;

    std::vector<BatchInput> inputs;
    for (const std::string& argument : options.files) {
        const wxString decoded = FromBytes(argument);
        BatchInput input{wxFileName(decoded), wxString()};
        // A name in another encoding cannot be reached through the toolkit;
        // it is refused like any file that cannot be loaded.
        if (!DecodesExactly(argument, decoded))
            input.refusal = input.file.GetFullPath() + " - Could not load file.";
        inputs.push_back(input);
    }

    cli::ConsolePanel panel(options.dpi);
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) == 1;
    cli::ConsoleObserver observer(panel.Progress(), showProgress, inputs.size());
    // The inputs come unchecked: each is checked, and read once, in its turn.
    const BatchSettings settings{outputDir, options.factor, true};
    const BatchReport report =
        RunBatch(inputs, settings, cancelFlag, stopRequested, &panel, observer);
    // Files kept without their metadata alone do not fail the run.
    return report.failures.empty() && !report.interrupted ? 0 : 1;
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

    InstallInterruptHandlers();
    // Past a file size limit a write fails (EFBIG) and the file gets its
    // line, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the toolkit's non-GUI part: no display is needed.
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        PrintError("the toolkit could not be started");
        return 1;
    }
    wxInitAllImageHandlers();
    if (parsed.options.threads > 0)
        SetComputingThreads(unsigned(parsed.options.threads));
    return Run(parsed.options);
}
