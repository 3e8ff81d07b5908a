#include "ui/panel/AddFilesThread.h"

#include "ui/panel/MyDialog.h"

namespace quillon {

AddFilesThread::AddFilesThread(MyDialog* panel, const wxArrayString& paths, RgbBytes background)
    : wxThread(wxTHREAD_DETACHED), panel(panel), paths(paths), background(background)
{
}

wxThread::ExitCode AddFilesThread::Entry()
{
    panel->AddFiles(paths, background);
    // Lowered last: the frame stays open (and the panel alive) until every
    // notification of this run has been posted.
    --panel->adding;
    return 0;
}

} // namespace quillon
