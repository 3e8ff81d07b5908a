// The batch run: every file of the input list enlarged in turn on a
// background thread, with an output entry in the list while it is made.
//
// The thread reaches the window only by handing each list, gauge and button
// operation to the GUI thread (and waiting for it) or by posting one of the
// panel's notifications; the GUI thread never waits for it. The panel
// outlives it: the frame refuses to close while a run is active.
#pragma once

#include <wx/arrstr.h>
#include <wx/thread.h>

namespace quillon {

class MyDialog;

class BatchThread : public wxThread {
public:
    BatchThread(MyDialog* panel, const wxString& outputDir, int factor, int exponent);

protected:
    ExitCode Entry() override;

private:
    void RunBatch();

    MyDialog* panel;
    wxString outputDir;
    int factor;
    int exponent;
};

} // namespace quillon
