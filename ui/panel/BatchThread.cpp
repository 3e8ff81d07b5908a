#include "ui/panel/BatchThread.h"

#include <future>
#include <vector>

#include "batch/BatchRun.h"
#include "batch/FailureReport.h"
#include "ui/panel/GuiCall.h"
#include "ui/panel/MyDialog.h"

namespace quillon {

BatchThread::BatchThread(MyDialog* panel, const wxString& outputDir, int factor,
                         OutputFormat format)
    : wxThread(wxTHREAD_DETACHED), panel(panel), outputDir(outputDir), factor(factor),
      format(format)
{
}

wxThread::ExitCode BatchThread::Entry()
{
    try {
        // The files as listed now: the controls that edit the list are
        // disabled during the run, and files dropped meanwhile wait for the
        // next.
        const std::vector<wxFileName> files = RunOnGui(panel, [this] { return panel->StartRun(); });
        panel->PostRefresh();
        std::vector<BatchInput> inputs;
        for (const wxFileName& file : files)
            inputs.push_back({file, wxString()});
        BatchSettings settings{outputDir, factor, false};
        settings.format = format;
        RunBatch(inputs, settings, panel->abort, panel->stop, panel, *this);
    } catch (const std::future_error&) {
        // A handed-over call was dropped: the panel is gone, and nothing is
        // left to report to.
    } catch (...) {
        // A call handed to the GUI thread failed there (each file's own
        // failures end that file): the run still ends, so that the window
        // does not stay busy for good.
        try {
            RunOnGui(panel, [this] { panel->EndRun(wxString()); });
        } catch (...) {
            // Nothing more can be done from this thread.
        }
    }
    return 0;
}

void BatchThread::FileStarts(std::size_t, const wxFileName&)
{
    // The list shows a file once its output has a name.
}

void BatchThread::OutputChosen(std::size_t index, const wxFileName& output)
{
    const wxTreeItemId entry =
        RunOnGui(panel, [&] { return panel->AddOutputEntry(index, output); });
    panel->PostShowEntry(entry);
}

void BatchThread::FileEnds(std::size_t index, const FileResult& result)
{
    RunOnGui(panel, [&] {
        panel->EndOutputEntry(index, result.outcome == FileOutcome::Kept, result.output);
    });
    panel->PostRefresh();
}

void BatchThread::RunEnds(const BatchReport& report)
{
    const wxString text = RunReport(report.failures, report.withoutMetadata);
    RunOnGui(panel, [&] { panel->EndRun(text); });
}

} // namespace quillon
