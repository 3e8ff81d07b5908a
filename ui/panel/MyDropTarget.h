// Files dropped anywhere on the main panel go to the input list.
#pragma once

#include <wx/dnd.h>

namespace quillon {

class MyDialog;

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
