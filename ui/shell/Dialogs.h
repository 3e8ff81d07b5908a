// The two small dialogs of the shell: the target print resolution and the
// About box. Each is made for one use, shown modally and deleted.
#pragma once

#include <wx/dialog.h>

class wxSpinCtrl;

namespace quillon {

/// Edits the target print resolution. The value goes in and out through
/// `spin`; the dialog knows nothing of the panel.
class TargetDPI : public wxDialog {
public:
    enum { kSpinId = 10016, kOkId = 10014, kCancelId = 10003 };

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

/// The program's picture, name, version, rights and acknowledgements.
class About : public wxDialog {
public:
    enum { kTextId = 10020 };

    About() = default;
    About(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
          const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                const wxSize& size, long style);

    /// The text shown under the picture.
    static wxString Text();

private:
    void CreateControls();

    wxDECLARE_DYNAMIC_CLASS(About);
};

/// The directory of the running program's executable (a symbolic link to it
/// is followed to the real file).
wxString ExecutableDir();
/// Opens the user manual beside the executable in the desktop's program for
/// HTML documents; does nothing, silently, when there is none.
void OpenUserManual();
/// Opens `document` with the program associated with ".htm" documents. False
/// when no program is associated (nothing is launched or reported).
bool OpenHtmlDocument(const wxString& document);

} // namespace quillon
