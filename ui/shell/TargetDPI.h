// The dialog that edits the target print resolution. Made for one use,
// shown modally and deleted.
#pragma once

#include <wx/dialog.h>

class wxSpinCtrl;

namespace quillon {

/// Edits the target print resolution. The value goes in and out through
/// `spin`; the dialog knows nothing of the panel.
class TargetDPI : public wxDialog {
public:
    TargetDPI() = default;
    TargetDPI(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                const wxSize& size, long style);

    wxSpinCtrl* spin = nullptr;

private:
    void CreateControls();
    void OnOk(wxCommandEvent&) { EndModal(wxID_OK); }
    void OnCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

    wxDECLARE_DYNAMIC_CLASS(TargetDPI);
    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
