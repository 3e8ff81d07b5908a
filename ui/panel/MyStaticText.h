// Every label of the main panel.
#pragma once

#include <wx/stattext.h>

namespace quillon {

/// A label whose background is not erased separately, so it does not flicker
/// when the panel repaints.
class MyStaticText : public wxStaticText {
public:
    MyStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = 0)
        : wxStaticText(parent, id, label, pos, size, style, "staticText")
    {
    }

private:
    void OnEraseBackground(wxEraseEvent&) {}
    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
