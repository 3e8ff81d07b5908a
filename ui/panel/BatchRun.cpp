#include "ui/panel/BatchRun.h"

#include <vector>

#include <wx/gauge.h>

#include "batch/FailureReport.h"
#include "batch/OutputName.h"
#include "batch/ProcessFile.h"
#include "batch/SafeSave.h"
#include "ui/panel/GuiCall.h"
#include "ui/panel/MyDialog.h"

namespace quillon {

namespace {

// An input entry as the run needs it, read once on the GUI thread.
struct Input {
    wxTreeItemId item;
    bool hasRecord = false;
    wxFileName fileName;
    int width = 0;
    int height = 0;
    int imageIndex = -1;
};

} // namespace

BatchThread::BatchThread(MyDialog* panel, const wxString& outputDir, int factor, int exponent)
    : wxThread(wxTHREAD_DETACHED), panel(panel), outputDir(outputDir), factor(factor),
      exponent(exponent)
{
}

wxThread::ExitCode BatchThread::Entry()
{
    try {
        RunBatch();
    } catch (...) {
        // Only a vanished panel makes a handed-over call fail, and the frame
        // does not close while a run is active; still, never leave the
        // program believing a run is going on.
        panel->running = false;
    }
    return 0;
}

void BatchThread::RunBatch()
{
    // The entries as they are now: the controls that edit the list are
    // disabled during the run, and files dropped meanwhile wait for the next.
    const std::vector<Input> inputs = RunOnGui(panel, [this] {
        std::vector<Input> list;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId item = panel->inputList->GetFirstChild(panel->rootItem, cookie);
             item.IsOk(); item = panel->inputList->GetNextChild(panel->rootItem, cookie)) {
            Input input;
            input.item = item;
            if (auto* record = static_cast<MyTreeItemData*>(panel->inputList->GetItemData(item))) {
                input.hasRecord = true;
                input.fileName = record->fileName;
                input.width = record->width;
                input.height = record->height;
                input.imageIndex = record->imageIndex;
            }
            list.push_back(input);
        }
        panel->ShowRunning();
        panel->totalGauge->SetRange(list.empty() ? 1 : int(list.size()));
        panel->totalGauge->SetValue(0);
        return list;
    });
    panel->PostRefresh();
    // What an interrupted earlier save left in the directory (a crash, a kill).
    RemoveStaleTemporaries(outputDir);

    wxArrayString failures;
    wxArrayString withoutMetadata;
    int done = 0;
    for (const Input& input : inputs) {
        panel->abort = 0;
        if (panel->stop.load())
            break;
        if (!input.hasRecord)
            continue;

        const wxFileName output = ChooseOutputName(outputDir, input.fileName, factor);
        const wxTreeItemId child = RunOnGui(panel, [&] {
            return panel->AppendEntry(input.item, "Creating file " + output.GetFullName(),
                                      new MyTreeItemData(output, input.width * factor,
                                                         input.height * factor, input.imageIndex));
        });
        panel->PostShowEntry(child);
        ++done;

        const size_t failuresBefore = failures.size();
        // The job's own verdict, not the flag: a cancel that comes after the
        // job has decided must not take away the entry of a file it kept.
        const bool kept = ProcessFile(input.fileName, output, exponent, &panel->abort, panel,
                                      failures, &withoutMetadata);
        // A failed save adds a line without raising the flag: no file exists
        // then either, so the entry goes as for any failed file.
        const bool failed = !kept || failures.size() > failuresBefore;

        RunOnGui(panel, [&] {
            panel->totalGauge->SetValue(done);
            panel->inputList->SetItemText(child, output.GetFullName());
        });
        panel->PostRefresh();
        if (failed) {
            RemoveOutput(output.GetFullPath());
            RunOnGui(panel, [&] { panel->inputList->Delete(child); });
        }
    }

    // The end of the run is one step on the GUI thread. A cancel click
    // cannot fall between the idle state and the cleared flag (it would find
    // the run still going and leave the button disabled for good), and the
    // thread touches the panel no more once the window is free to close.
    RunOnGui(panel, [&] {
        panel->ShowIdle();
        panel->fileGauge->SetValue(0);
        panel->totalGauge->SetValue(0);
        panel->PostRefresh();
        if (!failures.empty() || !withoutMetadata.empty())
            panel->PostError(RunReport(failures, withoutMetadata));
        panel->running = false;
    });
}

} // namespace quillon
