/*
 * Builds a dialog from a picture, a read-only text and an OK button stacked in one sizer. The
 * constructor only forwards to Create, which makes the window first, then its children, then fits
 * the window to them. The text has the build's version filled in.
 */
#include "ui/shell/About.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include "ui/WindowIds.h"
#include "ui/shell/Resources.h"

#ifndef QUILLON_VERSION
#error "QUILLON_VERSION must be defined by the build"
#endif

namespace quillon {

wxIMPLEMENT_DYNAMIC_CLASS(About, wxDialog);

About::About(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
             const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool About::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                   const wxSize& size, long style)
{
    // Stops command events of the controls from propagating to the parent window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    // The controls need the created window as their parent, and the two calls below need the sizer
    // set in here; before that GetSizer returns null.
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    return true;
}

wxString About::Text()
{
    return wxString::Format(_("Corvane\nQuillon %s Copyright (C) 2026 Corvane. All rights "
                              "reserved.\nVisit our web site:\n\nhttps://www.corvane.example/"
                              "quillon\n\nThis software is based in part on the work of the "
                              "Independent JPEG Group."),
                            QUILLON_VERSION);
}

void About::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    const wxImage splash = LoadResourceImage("SPLASH");
    // When the resource cannot be loaded, an empty 200 x 256 bitmap still gives the control a
    // valid picture.
    const wxBitmap picture = splash.IsOk() ? wxBitmap(splash) : wxBitmap(200, 256);
    top->Add(new wxStaticBitmap(this, wxID_STATIC, picture, wxDefaultPosition, wxSize(200, 256),
                                wxBORDER_SIMPLE, "staticBitmap"),
             0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    top->Add(new wxTextCtrl(this, ids::kAboutText, Text(), wxDefaultPosition, wxSize(200, 100),
                            wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text"),
             0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // wxDialog handles wxID_OK itself, so closing needs no handler here.
    top->Add(new wxButton(this, wxID_OK, _("OK"), wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button"),
             0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

} // namespace quillon
