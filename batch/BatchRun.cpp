#include "batch/BatchRun.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "batch/FileSystemName.h"
#include "batch/OutputName.h"
#include "batch/PictureSize.h"
#include "batch/ProcessFile.h"
#include "batch/SafeSave.h"
#include "batch/input/InputCheck.h"
#include "engine/WorkerPool.h"

namespace quillon {

namespace {

// How soon running files hear of a stop when several run at once: the flag
// is set in a signal handler, which can wake nobody, so it is polled.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

// Called inside a catch block: the line of a file whose work threw. Running
// out of memory is said as such; anything else stopped the file half-way.
void AddExceptionLine(wxArrayString& failures, const wxString& path)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        failures.Add(wxString::Format(_("%s - Out of memory"), path));
    } catch (...) {
        failures.Add(wxString::Format(_("%s - Processing interrupted"), path));
    }
}

int ExponentOf(int factor)
{
    int exponent = 0;
    while ((1 << exponent) < factor)
        ++exponent;
    return exponent;
}

// The output folders of one run. Each is made when first needed, and what
// interrupted saves left in it is removed once, before the run's first
// output there.
class Folders {
public:
    explicit Folders(const wxString& outputDir)
    {
        RemoveStaleTemporaries(outputDir);
        ready.insert(outputDir);
    }

    /// False when `dir` is not a folder and cannot be made one.
    bool Prepare(const wxString& dir)
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (ready.count(dir) != 0)
            return true;
        const std::string bytes = FileSystemBytes(dir);
        std::error_code ignored; // a run beside this one may make it first
        std::filesystem::create_directories(bytes, ignored);
        struct stat st;
        if (::stat(bytes.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        RemoveStaleTemporaries(dir);
        ready.insert(dir);
        return true;
    }

private:
    std::mutex mutex; // over `ready`; held while a folder is made
    std::set<wxString> ready;
};

// One file of the run: Prepare refuses it, skips it or claims its output
// name; Work enlarges and saves it. Both run on the file's own thread (the
// calling one with one job); the observer is called between them by the run.
class FileRun {
public:
    FileRun(const BatchInput& input, const BatchSettings& settings, Folders& folders,
            CancelFlag& cancel, const std::atomic<bool>& stop, JobPanel* panel)
        : input(input), path(input.file.GetFullPath()), settings(settings), folders(folders),
          cancel(cancel), stop(stop), panel(panel)
    {
    }

    /// True when the file goes on to Work under Output(); otherwise its
    /// result is final (failed or skipped).
    bool Prepare()
    {
        bool named = false;
        try {
            named = Name();
        } catch (...) {
            AddExceptionLine(result.failures, path);
        }
        if (!named && result.outcome != FileOutcome::Skipped)
            result.outcome = FileOutcome::Failed;
        return named;
    }

    const wxFileName& Output() const { return output; }

    /// Enlarges the named file and keeps or discards its output.
    void Work()
    {
        const int exponent = ExponentOf(settings.factor);
        bool kept = false;
        wxArrayString withoutMetadata;
        try {
            kept = settings.checkInputs
                       ? ProcessFile(source, input.file, output, exponent, &cancel, panel,
                                     result.failures, &withoutMetadata, &output)
                       : ProcessFile(input.file, output, exponent, &cancel, panel, result.failures,
                                     &withoutMetadata, &output);
        } catch (...) {
            RaiseCancel(&cancel); // whatever of the file still runs stops
            AddExceptionLine(result.failures, path);
            kept = false;
        }
        const wxSize sourceSize = source.IsOk() ? source.GetSize() : wxSize();
        source = wxImage();
        // A failed save leaves the job's verdict but adds a line: nothing
        // was written then either. The job's verdict, not the flag, decides
        // otherwise: a cancel after the job has decided does not take away a
        // file it kept.
        const bool written = kept && result.failures.empty();
        if (!written)
            RemoveOutput(output.GetFullPath());
        result.withoutMetadata = written && !withoutMetadata.empty();
        result.outcome = written       ? FileOutcome::Kept
                         : stop.load() ? FileOutcome::Cancelled
                                       : FileOutcome::Failed;
        if (written) {
            result.output = output;
            if (sourceSize != wxSize())
                result.size = wxSize(sourceSize.x << exponent, sourceSize.y << exponent);
        }
    }

    /// Ends a named file without working on it: its claim goes.
    void Abandon()
    {
        RemoveOutput(output.GetFullPath());
        result.outcome = FileOutcome::Cancelled;
    }

    /// Ends the file as failed because the work could not even start.
    void Fail()
    {
        try {
            throw std::bad_alloc();
        } catch (...) {
            AddExceptionLine(result.failures, path);
        }
        result.outcome = FileOutcome::Failed;
    }

    const FileResult& Result() const { return result; }

private:
    // Refuses the file, skips it, or claims its output name. True when named.
    bool Name()
    {
        if (!input.refusal.empty()) {
            result.failures.Add(input.refusal);
            return false;
        }
        const wxString dir = input.outputDir.empty() ? settings.outputDir : input.outputDir;
        if (!folders.Prepare(dir)) {
            result.failures.Add(path + " - Saving failed.");
            return false;
        }
        if (settings.skipDone && FoundDone(dir)) {
            result.outcome = FileOutcome::Skipped;
            return false;
        }
        if (settings.checkInputs) {
            wxString refusal;
            if (!CheckInput(path, refusal, &source)) { // read once, for the check and the job
                result.failures.Add(refusal);
                return false;
            }
        }
        // Whoever shows this file's progress starts from 0, not from where
        // the previous file ended.
        if (panel != nullptr)
            panel->SetFileProgress(0);
        output = ChooseOutputName(dir, input.file, settings.factor, settings.format);
        return true;
    }

    // Whether one of this file's output names in `dir` holds a complete
    // enlargement of it: the first, or where that holds something else (a
    // claim being written, another picture), the next ones up to the first
    // free number. If so, the result names it.
    bool FoundDone(const wxString& dir)
    {
        const wxString stem = dir + "/" + input.file.GetName() + " - " +
                              wxString::Format("%d", settings.factor) + " ";
        const wxString ext = "." + OutputExtension(input.file.GetExt(), settings.format);
        const int exponent = ExponentOf(settings.factor);
        wxSize in;
        for (unsigned long k = 1;; ++k) {
            const wxString name = stem + wxString::Format("%lu", k) + ext;
            struct stat st;
            if (::lstat(FileSystemBytes(name).c_str(), &st) != 0)
                return false;
            // An empty claim, a link or a folder is no finished output.
            if (!S_ISREG(st.st_mode) || st.st_size == 0)
                continue;
            wxSize out;
            if (!ReadPictureSize(name, out))
                continue;
            if (in == wxSize() && !ReadPictureSize(path, in))
                return false;
            if (std::int64_t(in.x) << exponent == out.x &&
                std::int64_t(in.y) << exponent == out.y) {
                result.output = wxFileName(name);
                result.size = out;
                return true;
            }
        }
    }

    const BatchInput& input;
    const wxString path;
    const BatchSettings& settings;
    Folders& folders;
    CancelFlag& cancel;
    const std::atomic<bool>& stop;
    JobPanel* const panel;
    wxImage source;
    wxFileName output;
    FileResult result;
};

// Gathers the files' outcomes in the order of the inputs, however they
// finish.
class Tally {
public:
    void Add(std::size_t index, const BatchInput& input, const FileResult& result)
    {
        Entry& entry = entries[index];
        entry.failures = result.failures;
        if (result.withoutMetadata)
            entry.withoutMetadata = input.file.GetFullPath();
        if (result.outcome == FileOutcome::Skipped)
            ++skipped;
    }

    BatchReport Report(bool interrupted, std::size_t notStarted) const
    {
        BatchReport report;
        for (const auto& [index, entry] : entries) {
            for (const wxString& line : entry.failures)
                report.failures.Add(line);
            if (!entry.withoutMetadata.empty())
                report.withoutMetadata.Add(entry.withoutMetadata);
        }
        report.interrupted = interrupted;
        report.notStarted = notStarted;
        report.skipped = skipped;
        return report;
    }

private:
    struct Entry {
        wxArrayString failures;
        wxString withoutMetadata;
    };
    std::map<std::size_t, Entry> entries;
    std::size_t skipped = 0;
};

BatchReport RunInTurn(const std::vector<BatchInput>& inputs, const BatchSettings& settings,
                      CancelFlag& cancel, const std::atomic<bool>& stop, const PanelFor& panelFor,
                      BatchObserver& observer, Folders& folders)
{
    Tally tally;
    std::size_t started = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        cancel.store(0);
        if (stop.load())
            break;
        started = i + 1;
        observer.FileStarts(i, inputs[i].file);
        FileRun run(inputs[i], settings, folders, cancel, stop, panelFor(i));
        if (run.Prepare()) {
            try {
                observer.OutputChosen(i, run.Output());
            } catch (...) {
                run.Abandon(); // the run ends here: the claim goes
                throw;
            }
            run.Work();
        }
        tally.Add(i, inputs[i], run.Result());
        observer.FileEnds(i, run.Result());
    }
    const BatchReport report = tally.Report(stop.load(), inputs.size() - started);
    observer.RunEnds(report);
    return report;
}

// Several files at once: each runs on a thread of its own, while every call
// of the observer stays on the calling thread. A file's thread prepares it,
// waits for its output to be announced, then works; the calling thread
// starts files, announces outputs, ends files and watches the stop flag.
class RunAtOnce {
public:
    RunAtOnce(const std::vector<BatchInput>& inputs, const BatchSettings& settings,
              const std::atomic<bool>& stop, const PanelFor& panelFor, BatchObserver& observer,
              Folders& folders)
        : inputs(inputs), settings(settings), stop(stop), panelFor(panelFor), observer(observer),
          folders(folders)
    {
    }

    BatchReport Run()
    {
        // A thread's first wxLogNull makes that thread's logging state,
        // under a lock the toolkit creates on the first such use in the
        // process by any thread but the main one. That creation is
        // thread-safe, but in code ThreadSanitizer cannot see into, so two
        // file threads would look to it as if racing; a thread of its own
        // makes the lock before they start.
        try {
            std::thread([] { wxLogNull quiet; }).join();
        } catch (const std::system_error&) {
            // Then the file threads cannot start either, and fail alone.
        }
        std::size_t next = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (!failure && !stop.load() && next < inputs.size() &&
                   slots.size() < settings.jobs) {
                lock.unlock();
                Start(next++);
                lock.lock();
            }
            if (slots.empty())
                break;
            changed.wait_for(lock, kStopPoll, [this] { return HasNews(); });
            if (failure || stop.load())
                for (Slot& slot : slots)
                    RaiseCancel(&slot.cancel);
            Announce(lock);
            EndFinished(lock);
        }
        lock.unlock();
        if (failure)
            std::rethrow_exception(failure);
        const BatchReport report = tally.Report(stop.load(), inputs.size() - next);
        observer.RunEnds(report);
        return report;
    }

private:
    enum class Step { Preparing, Named, Working, Ended };

    struct Slot {
        std::size_t index = 0;
        CancelFlag cancel{0};
        std::unique_ptr<FileRun> run;
        Step step = Step::Preparing;
        bool announced = false; // OutputChosen was called (or skipped)
        bool go = false;        // the thread may go on from Named
        bool abandon = false;   // ... but only to give the name up
        std::thread thread;
    };

    // With the lock held.
    bool HasNews() const
    {
        for (const Slot& slot : slots)
            if ((slot.step == Step::Named && !slot.announced) || slot.step == Step::Ended)
                return true;
        return false;
    }

    // Called without the lock. An exception of the observer or the panel
    // source ends the run once the running files have stopped.
    void Start(std::size_t index)
    {
        JobPanel* panel = nullptr;
        try {
            observer.FileStarts(index, inputs[index].file);
            panel = panelFor(index);
        } catch (...) {
            std::lock_guard<std::mutex> hold(mutex);
            failure = std::current_exception();
            return;
        }
        std::lock_guard<std::mutex> hold(mutex);
        Slot& slot = slots.emplace_back();
        slot.index = index;
        slot.run =
            std::make_unique<FileRun>(inputs[index], settings, folders, slot.cancel, stop, panel);
        try {
            slot.thread = std::thread([this, &slot] { Work(slot); });
        } catch (const std::system_error&) {
            slot.run->Fail(); // no thread to be had: the file fails alone
            slot.step = Step::Ended;
        }
    }

    // On the file's own thread.
    void Work(Slot& slot)
    {
        const bool named = slot.run->Prepare();
        std::unique_lock<std::mutex> lock(mutex);
        if (named) {
            slot.step = Step::Named;
            changed.notify_all();
            changed.wait(lock, [&slot] { return slot.go; });
            const bool abandon = slot.abandon;
            slot.step = Step::Working;
            lock.unlock();
            if (abandon)
                slot.run->Abandon();
            else
                slot.run->Work();
            lock.lock();
        }
        slot.step = Step::Ended;
        changed.notify_all();
    }

    // Tells the observer of every output named since the last look, and lets
    // those files go on.
    void Announce(std::unique_lock<std::mutex>& lock)
    {
        for (Slot& slot : slots) {
            if (slot.step != Step::Named || slot.announced)
                continue;
            slot.announced = true;
            if (!failure) {
                lock.unlock();
                try {
                    observer.OutputChosen(slot.index, slot.run->Output());
                } catch (...) {
                    failure = std::current_exception();
                }
                lock.lock();
            }
            slot.abandon = failure != nullptr;
            slot.go = true;
            changed.notify_all();
        }
    }

    // Ends the files whose threads are done, in the order they were started.
    void EndFinished(std::unique_lock<std::mutex>& lock)
    {
        for (auto it = slots.begin(); it != slots.end();) {
            if (it->step != Step::Ended) {
                ++it;
                continue;
            }
            lock.unlock();
            if (it->thread.joinable())
                it->thread.join();
            if (!failure) {
                try {
                    tally.Add(it->index, inputs[it->index], it->run->Result());
                    observer.FileEnds(it->index, it->run->Result());
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            lock.lock();
            it = slots.erase(it);
        }
    }

    const std::vector<BatchInput>& inputs;
    const BatchSettings& settings;
    const std::atomic<bool>& stop;
    const PanelFor& panelFor;
    BatchObserver& observer;
    Folders& folders;
    Tally tally;

    std::mutex mutex; // over the slots' steps and flags, and `failure`
    std::condition_variable changed;
    std::list<Slot> slots; // changed only by the calling thread
    std::exception_ptr failure;
};

} // namespace

BatchReport RunBatch(const std::vector<BatchInput>& inputs, const BatchSettings& settings,
                     CancelFlag& cancel, const std::atomic<bool>& stop, const PanelFor& panelFor,
                     BatchObserver& observer)
{
    // What an interrupted earlier save left in the directory (a crash, a kill).
    Folders folders(settings.outputDir);
    if (settings.jobs <= 1)
        return RunInTurn(inputs, settings, cancel, stop, panelFor, observer, folders);
    return RunAtOnce(inputs, settings, stop, panelFor, observer, folders).Run();
}

BatchReport RunBatch(const std::vector<BatchInput>& inputs, const BatchSettings& settings,
                     CancelFlag& cancel, const std::atomic<bool>& stop, JobPanel* panel,
                     BatchObserver& observer)
{
    return RunBatch(
        inputs, settings, cancel, stop, [panel](std::size_t) { return panel; }, observer);
}

void SetComputingThreads(unsigned threads)
{
    WorkerPool::SetThreadLimit(threads);
}

} // namespace quillon
