// The About box: the program's picture, name, version, rights and
// acknowledgements. Made for one use, shown modally and deleted.
#pragma once

#include <wx/dialog.h>

namespace quillon {

class About : public wxDialog {
public:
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

} // namespace quillon
