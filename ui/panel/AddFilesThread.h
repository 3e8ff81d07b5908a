// The thread that checks files on their way into the input list.
#pragma once

#include <wx/arrstr.h>
#include <wx/thread.h>

#include "ui/panel/Thumbnail.h"

namespace quillon {

class MyDialog;

/// Checks one batch of paths off the GUI thread and deletes itself when done.
/// The panel's busy count is raised by the starter before Run and lowered
/// here at the end, so a close request in between is refused too.
class AddFilesThread : public wxThread {
public:
    /// `background` is the list's colour, read on the GUI thread when the
    /// thread is made; it arrives as plain bytes, so no colour object is
    /// shared with this thread.
    AddFilesThread(MyDialog* panel, const wxArrayString& paths, RgbBytes background);

protected:
    ExitCode Entry() override;

private:
    MyDialog* panel;
    wxArrayString paths;
    RgbBytes background;
};

} // namespace quillon
