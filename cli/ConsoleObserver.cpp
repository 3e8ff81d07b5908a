/*
 * Turns the events of a batch run into terminal output and report lines. A file gets its entry in
 * the map from PanelFor or FileStarts, whichever comes first, is shown once its output is chosen,
 * and is listed, reported and dropped when it ends; RunEnds then closes the display and writes
 * what concerns the whole run. The event methods hold one mutex throughout, so the lines of files
 * ending on different threads cannot mix. The progress line has a lock of its own, taken inside
 * this one.
 */
#include "cli/ConsoleObserver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/FailureReport.h"
#include "batch/FileSystemName.h"
#include "cli/CommandLine.h"
#include "cli/NameText.h"
#include "cli/Report.h"

namespace quillon::cli {

namespace {

void PrintError(const std::string& message)
{
    std::fputs(ErrorLine(message).c_str(), stderr);
}

// False, with errno set, when not every byte could be written.
bool WriteAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take only part of the bytes: if 4 of 10 go out, the next round starts at the
        // fifth with 6 left.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// The report's lines, each as printable text.
wxArrayString Printable(const wxArrayString& lines)
{
    // FromUTF8 needs valid UTF-8, which a raw name may not be; TerminalText first turns a stray
    // byte such as FF into a plain escape.
    wxArrayString printable;
    for (const wxString& line : lines)
        printable.Add(wxString::FromUTF8(TerminalText(FileSystemBytes(line))));
    return printable;
}

std::string Joined(const wxArrayString& lines)
{
    std::string text;
    for (const wxString& line : lines)
        text += (text.empty() ? "" : "\n") + FileSystemBytes(line);
    return text;
}

const char* StatusOf(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Kept:
        return "written";
    case FileOutcome::Skipped:
        return "skipped";
    case FileOutcome::Cancelled:
        return "cancelled";
    case FileOutcome::Failed:
        break;
    }
    return "failed";
}

} // namespace

// The parameter is already moved from when started is sized, hence this->inputs. That relies on
// inputs being declared before started, as members are initialised in declaration order.
ConsoleObserver::ConsoleObserver(std::vector<std::string> inputs, const ConsoleSettings& settings,
                                 ReportFile* report)
    : inputs(std::move(inputs)), settings(settings), report(report),
      started(this->inputs.size(), false)
{
}

JobPanel* ConsoleObserver::PanelFor(std::size_t index)
{
    std::lock_guard<std::mutex> hold(mutex);
    // A map does not move its nodes, so the pointer holds while other files come and go, until
    // FileEnds erases this one. try_emplace leaves an existing entry alone, so both orders of
    // PanelFor and FileStarts give the same panel.
    return &files.try_emplace(index, settings.dpi).first->second.panel;
}

void ConsoleObserver::FileStarts(std::size_t index, const wxFileName&)
{
    std::lock_guard<std::mutex> hold(mutex);
    files.try_emplace(index, settings.dpi).first->second.started = std::chrono::steady_clock::now();
    if (index < started.size())
        started[index] = true;
}

void ConsoleObserver::OutputChosen(std::size_t index, const wxFileName&)
{
    std::lock_guard<std::mutex> hold(mutex);
    // Only files that are enlarged get a progress line; a refused or
    // skipped one never gets a name.
    if (settings.showProgress && index < inputs.size()) {
        const std::string& path = inputs[index];
        // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        // at throws for an index without an entry, so PanelFor or FileStarts must have come
        // before. The progress line keeps a pointer to this counter until Hide.
        progressLine.Show(index, inputs.size(), wxString::FromUTF8(TerminalText(name)),
                          files.at(index).panel.Progress());
    }
}

void ConsoleObserver::FileEnds(std::size_t index, const FileResult& result)
{
    std::lock_guard<std::mutex> hold(mutex);
    const auto file = files.find(index);
    const double seconds =
        file == files.end()
            ? 0
            : std::chrono::duration<double>(std::chrono::steady_clock::now() - file->second.started)
                  .count();
    const std::string output =
        result.output.IsOk() ? FileSystemBytes(result.output.GetFullPath()) : std::string();
    // Hide erases the drawn line, runs this, then redraws for the files still shown, so a listed
    // path does not land in the middle of the progress text.
    progressLine.Hide(index, [&] {
        // Only files actually written are listed; the others have their
        // lines in the summary.
        if (result.outcome == FileOutcome::Kept)
            List(output);
        if (report != nullptr && index < inputs.size())
            report->Write(
                ReportLine({inputs[index], output, StatusOf(result.outcome),
                            Joined(result.failures), seconds, result.size.x, result.size.y}));
    });
    // Only after Hide: until then the ticker thread may still read the counter inside this entry.
    if (file != files.end())
        files.erase(file);
}

void ConsoleObserver::RunEnds(const BatchReport& result)
{
    std::lock_guard<std::mutex> hold(mutex);
    // Finish joins the ticker thread while this mutex is held, which cannot deadlock because the
    // ticker takes only the progress line's own lock. It comes before the notes so that they start
    // on an erased line.
    progressLine.Finish();
    // Inputs that never started had no FileEnds, so their report lines are written here.
    if (report != nullptr)
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (!started[i])
                report->Write(ReportLine({inputs[i], "", "cancelled", "", 0, 0, 0}));
    if (result.interrupted) {
        std::string note = "interrupted";
        if (result.notStarted > 0)
            note += ", " + std::to_string(result.notStarted) +
                    (result.notStarted == 1 ? " file not started" : " files not started");
        PrintError(note);
    }
    if (result.skipped > 0 && !settings.quiet)
        PrintError(std::to_string(result.skipped) + " skipped, already done");
    // Files kept without their metadata are told about, but were written.
    if (!result.failures.empty() || !result.withoutMetadata.empty())
        std::fputs((RunReport(Printable(result.failures), Printable(result.withoutMetadata)) + "\n")
                       .utf8_str(),
                   stderr);
}

void ConsoleObserver::List(const std::string& path)
{
    if (listingFailed)
        return;
    if (WriteAll(STDOUT_FILENO, TerminalText(path) + "\n"))
        return;
    // The files are the job, the listing only tells of them: the run goes
    // on, and its exit status says the listing is incomplete.
    listingFailed = true;
    // errno must still be that of the failed write, so no call that could change it belongs before
    // this.
    PrintError(std::string("standard output: ") + std::strerror(errno));
}

} // namespace quillon::cli
