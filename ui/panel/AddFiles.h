// Adding files to the input list: the thread that checks them and the drop
// target that starts one.
#pragma once

#include <wx/arrstr.h>
#include <wx/colour.h>
#include <wx/dnd.h>
#include <wx/thread.h>

namespace quillon {

class MyDialog;

/// Checks one batch of paths off the GUI thread and deletes itself when done.
/// The panel's busy count is raised by the starter before Run and lowered
/// here at the end, so a close request in between is refused too.
class AddFilesThread : public wxThread {
public:
    AddFilesThread(MyDialog* panel, const wxArrayString& paths, const wxColour& background);

protected:
    ExitCode Entry() override;

private:
    MyDialog* panel;
    wxArrayString paths;
    wxColour background; // the list's, read on the GUI thread when started
};

class MyDropTarget : public wxFileDropTarget {
public:
    explicit MyDropTarget(MyDialog* panel) : panel(panel) {}
    /// Adds the files wherever they were dropped. Answers false, so the drag
    /// source is told that nothing was moved or copied.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    MyDialog* panel;
};

} // namespace quillon
