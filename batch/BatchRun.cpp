#include "batch/BatchRun.h"

#include <new>

#include <wx/image.h>
#include <wx/intl.h>

#include "batch/OutputName.h"
#include "batch/ProcessFile.h"
#include "batch/SafeSave.h"
#include "batch/input/InputCheck.h"
#include "engine/WorkerPool.h"

namespace quillon {

namespace {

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

class FileRun {
public:
    FileRun(std::size_t index, const BatchInput& input, const BatchSettings& settings,
            CancelFlag& cancel, const std::atomic<bool>& stop, JobPanel* panel,
            BatchObserver& observer)
        : index(index), input(input), path(input.file.GetFullPath()), settings(settings),
          cancel(cancel), stop(stop), panel(panel), observer(observer)
    {
    }

    FileResult Run()
    {
        bool named = false;
        try {
            named = Name();
        } catch (...) {
            AddExceptionLine(result.failures, path);
        }
        if (!named) {
            result.outcome = FileOutcome::Failed;
            return result;
        }
        try {
            observer.OutputChosen(index, output);
        } catch (...) {
            RemoveOutput(output.GetFullPath()); // the run ends here: the claim goes
            throw;
        }

        bool kept = false;
        wxArrayString withoutMetadata;
        try {
            const int exponent = ExponentOf(settings.factor);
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
        source = wxImage();
        // A failed save leaves the job's verdict but adds a line: nothing
        // was written then either. The job's verdict, not the flag, decides
        // otherwise: a cancel after the job has decided does not take away a
        // file it kept.
        const bool written = kept && result.failures.empty();
        if (!written)
            RemoveOutput(output.GetFullPath());
        result.withoutMetadata = written && !withoutMetadata.empty();
        result.output = output;
        result.outcome = written       ? FileOutcome::Kept
                         : stop.load() ? FileOutcome::Cancelled
                                       : FileOutcome::Failed;
        return result;
    }

private:
    // Refuses the file, or claims its output name. False when refused.
    bool Name()
    {
        if (!input.refusal.empty()) {
            result.failures.Add(input.refusal);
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
        output = ChooseOutputName(settings.outputDir, input.file, settings.factor);
        return true;
    }

    const std::size_t index;
    const BatchInput& input;
    const wxString path;
    const BatchSettings& settings;
    CancelFlag& cancel;
    const std::atomic<bool>& stop;
    JobPanel* const panel;
    BatchObserver& observer;
    wxImage source;
    wxFileName output;
    FileResult result;
};

} // namespace

BatchReport RunBatch(const std::vector<BatchInput>& inputs, const BatchSettings& settings,
                     CancelFlag& cancel, const std::atomic<bool>& stop, JobPanel* panel,
                     BatchObserver& observer)
{
    // What an interrupted earlier save left in the directory (a crash, a kill).
    RemoveStaleTemporaries(settings.outputDir);

    BatchReport report;
    std::size_t started = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        cancel.store(0);
        if (stop.load())
            break;
        started = i + 1;
        observer.FileStarts(i, inputs[i].file);
        const FileResult result =
            FileRun(i, inputs[i], settings, cancel, stop, panel, observer).Run();
        for (const wxString& line : result.failures)
            report.failures.Add(line);
        if (result.withoutMetadata)
            report.withoutMetadata.Add(inputs[i].file.GetFullPath());
        observer.FileEnds(i, result);
    }
    report.interrupted = stop.load();
    report.notStarted = inputs.size() - started;
    observer.RunEnds(report);
    return report;
}

void SetComputingThreads(unsigned threads)
{
    WorkerPool::SetThreadLimit(threads);
}

} // namespace quillon
