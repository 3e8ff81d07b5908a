/*
 * Builds the resolution dialog in code and ends its modal loop with the result of the button
 * pressed. Create makes the window, CreateControls fills it, and the window is then fitted to its
 * contents. The number lives only in the spin control, so the caller must set it before ShowModal
 * and read it before the dialog is destroyed.
 */
#include "ui/shell/TargetDPI.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "ui/WindowIds.h"

namespace quillon {

// Creation by class name uses the default constructor, which leaves `spin` null until Create has
// run.
wxIMPLEMENT_DYNAMIC_CLASS(TargetDPI, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(TargetDPI, wxDialog)
    EVT_BUTTON(ids::kDpiOk, TargetDPI::OnOk)
    EVT_BUTTON(ids::kDpiCancel, TargetDPI::OnCancel)
wxEND_EVENT_TABLE()
    // clang-format on

    TargetDPI::TargetDPI(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool TargetDPI::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style)
{
    // Stops the controls' command events at the dialog, so the parent's handlers do not see them.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    // The controls must exist before Fit measures them, and centring needs the fitted size. The
    // size passed in therefore does not survive.
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void TargetDPI::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The dialog takes ownership of the sizer tree that is filled below.
    SetSizer(top);

    auto* box = new wxStaticBox(this, wxID_ANY, _("Select Target D.P.I."), wxDefaultPosition,
                                wxDefaultSize, 0, "groupBox");
    auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
    top->Add(boxSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    boxSizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    row->Add(new wxStaticText(this, wxID_STATIC, _("Target DPI:"), wxDefaultPosition, wxDefaultSize,
                              wxALIGN_RIGHT, "staticText"),
             0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Values are held within 0 to 1000000.
    spin = new wxSpinCtrl(this, ids::kDpiSpin, "0", wxDefaultPosition, wxDefaultSize,
                          wxSP_ARROW_KEYS, 0, 1000000, 0, "wxSpinCtrl");
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // These ids are not the stock ones, so the buttons close the dialog only through the event
    // table's entries.
    buttons->Add(new wxButton(this, ids::kDpiOk, _("OK"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, ids::kDpiCancel, _("Cancel"), wxDefaultPosition, wxDefaultSize,
                              0, wxDefaultValidator, "button"),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

} // namespace quillon
