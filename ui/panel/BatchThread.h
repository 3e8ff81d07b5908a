// The window's batch run: a detached thread that runs the batch loop
// (batch/BatchRun.h) over the files listed when it starts, and is the loop's
// observer.
//
// It touches no widget: each call of the loop is handed to the GUI thread
// as a call of the panel (waited for), or posted as one of the panel's
// notifications; the GUI thread never waits for it. The panel outlives it:
// the frame refuses to close while a run is active.
#pragma once

#include <wx/string.h>
#include <wx/thread.h>

#include "batch/BatchObserver.h"
#include "batch/OutputFormat.h"

namespace quillon {

class MyDialog;

class BatchThread : public wxThread, private BatchObserver {
public:
    BatchThread(MyDialog* panel, const wxString& outputDir, int factor, OutputFormat format);

protected:
    ExitCode Entry() override;

private:
    void FileStarts(std::size_t index, const wxFileName& input) override;
    void OutputChosen(std::size_t index, const wxFileName& output) override;
    void FileEnds(std::size_t index, const FileResult& result) override;
    void RunEnds(const BatchReport& report) override;

    MyDialog* panel;
    wxString outputDir;
    int factor;
    OutputFormat format;
};

} // namespace quillon
