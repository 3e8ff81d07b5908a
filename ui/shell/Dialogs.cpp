/*
 * Builds two modal dialogs in code and opens an HTML manual in the desktop's associated program.
 * Both dialogs take the same path: the constructor calls Create, which makes the window, has
 * CreateControls fill a sizer and then fits the window to it. A user of TargetDPI sets `spin`
 * after construction and reads it back once ShowModal has returned wxID_OK. The manual's path is
 * derived from the executable's location and passed to OpenHtmlDocument, which looks up the
 * command for ".htm" files and starts it without waiting.
 */
#include "ui/shell/Dialogs.h"

#include <memory>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mimetype.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "ui/shell/Resources.h"

#ifndef QUILLON_VERSION
#error "QUILLON_VERSION must be defined by the build"
#endif

namespace quillon {

// --- Target resolution --------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(TargetDPI, wxDialog);

// The two buttons carry ids of their own instead of wxID_OK and wxID_CANCEL, so the base dialog's
// built-in button handling does not end the modal loop for them; these entries do, through OnOk
// and OnCancel.
wxBEGIN_EVENT_TABLE(TargetDPI, wxDialog) EVT_BUTTON(TargetDPI::kOkId, TargetDPI::OnOk)
    EVT_BUTTON(TargetDPI::kCancelId, TargetDPI::OnCancel) wxEND_EVENT_TABLE()

        TargetDPI::TargetDPI(wxWindow* parent, wxWindowID id, const wxString& caption,
                             const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool TargetDPI::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style)
{
    // Keeps command events of the controls from climbing to the parent window's handlers. The flag
    // is added to the existing ones so that none is lost.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    // Fit measures the filled sizer, so it must follow CreateControls; it replaces the size passed
    // in, and the hints then make the fitted size the minimum. Centre comes last because it works
    // from the final size.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void TargetDPI::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // From here the dialog owns the sizer and deletes it together with the sizers nested in it.
    // The controls are its child windows, so nothing made here needs a delete.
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
    // The control keeps the value within 0 to 1000000. The starting 0 is a placeholder until the
    // caller sets the current resolution.
    spin = new wxSpinCtrl(this, kSpinId, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                          1000000, 0, "wxSpinCtrl");
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    buttons->Add(new wxButton(this, kOkId, _("OK"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, kCancelId, _("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// --- About ----------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(About, wxDialog);

About::About(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
             const wxSize& size, long style)
{
    // The result is dropped here; default construction followed by Create is the form that reports
    // failure.
    Create(parent, id, caption, pos, size, style);
}

bool About::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                   const wxSize& size, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    // No Centre call follows the fitting, so the placement is left to `pos`.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    return true;
}

// Static, so the text can be had without making a window. The version fills the one %s, which a
// translation of the string must therefore keep.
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
    // A bitmap cannot be made from an invalid image, so a missing or undecodable picture is
    // replaced by a bitmap of the control's own 200 by 256 size and the layout stays the same.
    const wxBitmap picture = splash.IsOk() ? wxBitmap(splash) : wxBitmap(200, 256);
    top->Add(new wxStaticBitmap(this, wxID_STATIC, picture, wxDefaultPosition, wxSize(200, 256),
                                wxBORDER_SIMPLE, "staticBitmap"),
             0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    top->Add(new wxTextCtrl(this, kTextId, Text(), wxDefaultPosition, wxSize(200, 100),
                            wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text"),
             0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // The stock id lets the base dialog end the modal loop by itself, which is why About has no
    // event table.
    top->Add(new wxButton(this, wxID_OK, _("OK"), wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button"),
             0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

// --- Help -----------------------------------------------------------------------

wxString ExecutableDir()
{
    // The toolkit reads /proc/self/exe, which names the real file behind any
    // symbolic link the program was started through.
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

void OpenUserManual()
{
    // A plain path: the open command quotes it, while a file: URL would be
    // put in unquoted.
    OpenHtmlDocument(wxFileName(ExecutableDir(), "UserManual.htm").GetFullPath());
}

// The lookup uses the fixed extension "htm", whatever the name of `document`. True means that a
// command was found and passed on, not that the program has opened the document.
bool OpenHtmlDocument(const wxString& document)
{
    // The suppression lasts until the function returns, so it covers the launch as well as the
    // lookup.
    wxLogNull quiet; // no associated program is not worth a message
    // The lookup hands over ownership of the returned object, so the unique_ptr frees it on each
    // return path.
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension("htm"));
    if (!type)
        return false;
    // On a bare system the type is known but has no program: an empty command.
    const wxString command = type->GetOpenCommand(document);
    if (command.empty())
        return false;
    wxExecute(command, wxEXEC_ASYNC);
    return true;
}

} // namespace quillon
