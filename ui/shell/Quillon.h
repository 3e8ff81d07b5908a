// The application object: prepares the toolkit, makes the main window and
// hands mouse events that no window handled to the main panel.
#pragma once

#include <wx/app.h>
#include <wx/weakref.h>

#include "ui/panel/MyDialog.h"

namespace quillon {

class Quillon : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

    /// Image formats, the settings store's names and the store itself: what
    /// every run of the program needs before its first window.
    static void PrepareToolkit();

    /// The panel that mouse events are handed to.
    void SetPanel(MyDialog* dialog) { panel = dialog; }

private:
    void OnMouseWheel(wxMouseEvent& event);
    void OnMouseMotion(wxMouseEvent& event);

    // Weak: the panel goes with the frame, while stray mouse events may still
    // arrive.
    wxWeakRef<MyDialog> panel;

    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
