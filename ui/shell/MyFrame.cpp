/*
 * Turns menu commands into calls on the main panel, changes to its settings, or modal dialogs.
 * CreateMainFrame wires the parts together: the panel is attached first, then the menu bar, and
 * then the check marks are set from the panel's own values, which are the ones that count. The
 * menu handlers use `panel` without a null test, so it must be attached before a command can
 * arrive. Window geometry makes a round trip through the default configuration object, read in
 * CreateMainFrame and written in the destructor. OnClose decides whether the frame may go,
 * depending on whether the panel is busy.
 */
#include "ui/shell/MyFrame.h"

#include <wx/config.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>

#include "ui/WindowIds.h"
#include "ui/panel/MyDialog.h"
#include "ui/shell/About.h"
#include "ui/shell/Resources.h"
#include "ui/shell/TargetDPI.h"
#include "ui/shell/UserManual.h"

namespace quillon {

// Creation by class name goes through the default constructor, which makes no window and leaves
// `panel` null.
wxIMPLEMENT_DYNAMIC_CLASS(MyFrame, wxFrame);

// clang-format off
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_MENU(ids::kAddFilesMenu, MyFrame::OnAddFiles)
    EVT_MENU(ids::kRemoveMenu, MyFrame::OnRemove)
    EVT_MENU(ids::kClearAllMenu, MyFrame::OnClearAll)
    EVT_MENU(ids::kQuitMenu, MyFrame::OnQuit)
    EVT_MENU(ids::kPreviewMenu, MyFrame::OnPreviewImages)
    EVT_MENU(ids::kTargetDpiMenu, MyFrame::OnTargetDPI)
    EVT_MENU_RANGE(ids::kFormatSameMenu, ids::kFormatWebpMenu, MyFrame::OnOutputFormat)
    EVT_MENU(ids::kHelpMenu, MyFrame::OnHelp)
    EVT_MENU(ids::kAboutMenu, MyFrame::OnAbout)
    EVT_CLOSE(MyFrame::OnClose)
wxEND_EVENT_TABLE()
    // clang-format on

    MyFrame::MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style, const wxString& name)
    : wxFrame(parent, id, title, pos, size, style, name)
{
}

MyFrame::~MyFrame()
{
    // A minimised frame has no geometry worth keeping.
    if (IsIconized())
        return;
    // The position is that of the outer frame, but the size is that of the client area, matching
    // Move and SetClientSize in CreateMainFrame. Saving the outer size instead would make the
    // window grow by its borders and title bar on each run.
    const wxPoint position = GetPosition();
    const wxSize client = GetClientSize();
    wxConfigBase* config = wxConfigBase::Get();
    config->Write("Window/x", position.x);
    config->Write("Window/y", position.y);
    config->Write("Window/w", client.x);
    config->Write("Window/h", client.y);
}

// The caller receives ownership of the bar, and the bar owns its menus. The marks set here are
// only starting values; CreateMainFrame replaces them with the panel's settings.
wxMenuBar* CreateMenuBar()
{
    auto* fileMenu = new wxMenu;
    fileMenu->Append(ids::kAddFilesMenu, _("&Add Files..."), wxEmptyString);
    fileMenu->Append(ids::kRemoveMenu, _("&Remove"), wxEmptyString);
    fileMenu->Append(ids::kClearAllMenu, _("&Clear all"), wxEmptyString);
    fileMenu->AppendSeparator();
    fileMenu->Append(ids::kQuitMenu, _("&Exit Quillon"), wxEmptyString);

    auto* optionsMenu = new wxMenu;
    optionsMenu->AppendCheckItem(ids::kPreviewMenu, _("&Preview images"), wxEmptyString);
    optionsMenu->Check(ids::kPreviewMenu, true);
    optionsMenu->Append(ids::kTargetDpiMenu, _("&Set target D.P.I. ..."), wxEmptyString);
    auto* formatMenu = new wxMenu;
    // Adjacent radio items form one group in which a single item is checked, at first the first
    // one. A separator or another kind of item between them would split the group.
    formatMenu->AppendRadioItem(ids::kFormatSameMenu, _("&Same as input"), wxEmptyString);
    formatMenu->AppendRadioItem(ids::kFormatPngMenu, _("&PNG"), wxEmptyString);
    formatMenu->AppendRadioItem(ids::kFormatJpegMenu, _("&JPEG"), wxEmptyString);
    formatMenu->AppendRadioItem(ids::kFormatTiffMenu, _("&TIFF"), wxEmptyString);
    formatMenu->AppendRadioItem(ids::kFormatWebpMenu, _("&WebP"), wxEmptyString);
    // The submenu belongs to this item, so it goes with the options menu.
    optionsMenu->Append(wxMenuItem::New(optionsMenu, ids::kOutputFormatMenu, _("&Output format"),
                                        wxEmptyString, wxITEM_NORMAL, formatMenu));

    auto* helpMenu = new wxMenu;
    helpMenu->Append(ids::kHelpMenu, _("&Help"), wxEmptyString);
    helpMenu->AppendSeparator();
    helpMenu->Append(ids::kAboutMenu, _("&About Quillon..."), wxEmptyString);

    auto* bar = new wxMenuBar;
    bar->Append(fileMenu, _("&File"));
    bar->Append(optionsMenu, _("&Options"));
    bar->Append(helpMenu, _("&Help"));
    return bar;
}

// Checking an item from code sends no menu event, so `previewEnabled` in the panel is not touched.
// Without a menu bar or the item, the call does nothing.
void MyFrame::SetPreviewCheck(bool checked)
{
    wxMenuBar* bar = GetMenuBar();
    if (wxMenuItem* item = bar != nullptr ? bar->FindItem(ids::kPreviewMenu) : nullptr)
        item->Check(checked);
}

void MyFrame::SetOutputFormatCheck(OutputFormat format)
{
    // The format's number is used as an offset from the first radio id: value 0 selects
    // kFormatSameMenu and value 2 the id two above it. The ids must therefore be consecutive and
    // in the order of OutputFormat. Checking one item clears the others of its group.
    if (wxMenuBar* bar = GetMenuBar())
        bar->Check(ids::kFormatSameMenu + int(format), true);
}

void MyFrame::EnableMenus(bool enable)
{
    wxMenuBar* bar = GetMenuBar();
    if (bar == nullptr)
        return;
    // FindItem also searches submenus, and an id that the bar lacks is skipped.
    for (int id : ids::kRunLockedMenus)
        if (wxMenuItem* item = bar->FindItem(id))
            item->Enable(enable);
}

void MyFrame::OnAddFiles(wxCommandEvent& event)
{
    panel->ChooseInputFiles(event);
}

void MyFrame::OnRemove(wxCommandEvent& event)
{
    panel->RemoveSelected(event);
}

void MyFrame::OnClearAll(wxCommandEvent& event)
{
    panel->ClearList(event);
}

void MyFrame::OnQuit(wxCommandEvent&)
{
    // An unforced close sends a close event that can be vetoed, so quitting from the menu obeys
    // the same busy rule in OnClose as the window's close button.
    Close(false);
}

void MyFrame::OnPreviewImages(wxCommandEvent&)
{
    wxMenuBar* bar = GetMenuBar();
    // The toolkit has already flipped the mark when this event arrives, so IsChecked gives the new
    // state.
    if (wxMenuItem* item = bar != nullptr ? bar->FindItem(ids::kPreviewMenu) : nullptr)
        panel->previewEnabled = item->IsChecked();
}

void MyFrame::OnOutputFormat(wxCommandEvent& event)
{
    // The inverse of SetOutputFormatCheck: an id two above kFormatSameMenu gives OutputFormat(2).
    // The event table's id range limits what can arrive here.
    panel->outputFormat = OutputFormat(event.GetId() - ids::kFormatSameMenu);
}

void MyFrame::OnTargetDPI(wxCommandEvent&)
{
    TargetDPI dialog(this, ids::kTargetDpiDialog, _("Quillon"), wxDefaultPosition, wxSize(400, 300),
                     wxDEFAULT_DIALOG_STYLE);
    // The dialog starts from the panel's current value, and the panel changes only on OK;
    // cancelling leaves it as it was.
    dialog.spin->SetValue(panel->targetDpi.load());
    if (dialog.ShowModal() == wxID_OK)
        panel->targetDpi = dialog.spin->GetValue();
}

void MyFrame::OnHelp(wxCommandEvent&)
{
    OpenUserManual();
}

void MyFrame::OnAbout(wxCommandEvent&)
{
    About dialog(this, ids::kAboutDialog, _("About Quillon..."), wxDefaultPosition,
                 wxSize(500, 300), wxDEFAULT_DIALOG_STYLE);
    dialog.ShowModal();
}

void MyFrame::OnClose(wxCloseEvent& event)
{
    if (panel == nullptr || !panel->IsBusy()) {
        // Destroy defers the deletion of a top-level window until pending events are handled, so
        // it can be called from the frame's own handler.
        Destroy();
        return;
    }
    // Workers still report to the panel, so it must outlive them; even a
    // close that cannot be refused leaves the frame in place.
    const int answer = wxMessageDialog(this, "Quillon is currently busy, please try again later",
                                       "Quillon", wxOK | wxICON_INFORMATION)
                           .ShowModal();
    // Veto tells the caller of Close that the window stays. It may be called only on an event that
    // allows it, hence the CanVeto test.
    if (answer == wxID_OK && event.CanVeto())
        event.Veto();
}

// The caller still has to show the frame. The panel is its child window and is deleted with it.
MyFrame* CreateMainFrame()
{
    auto* frame = new MyFrame(nullptr, wxID_ANY, "Quillon", wxPoint(50, 50), wxSize(800, 620),
                              wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL, "frame");
    frame->SetMinSize(wxSize(MyFrame::kMinClientWidth, MyFrame::kMinClientHeight));
    auto* panel = new MyDialog(frame, ids::kPanel, wxEmptyString, wxDefaultPosition,
                               wxSize(400, 300), wxTAB_TRAVERSAL);
    panel->host = frame;
    frame->SetIcons(AppIcons());
    frame->SetPanel(panel);
    frame->SetMenuBar(CreateMenuBar());
    // Both calls find their items through the frame's menu bar and quietly do nothing without one,
    // so they must come after SetMenuBar.
    frame->SetPreviewCheck(panel->previewEnabled);
    frame->SetOutputFormatCheck(panel->outputFormat);

    wxConfigBase* config = wxConfigBase::Get();
    const int x = config->ReadLong("Window/x", 50);
    const int y = config->ReadLong("Window/y", 50);
    const int w = config->ReadLong("Window/w", 800);
    const int h = config->ReadLong("Window/h", 600);
    // Negative coordinates become 0, so a saved x of -20 puts the frame at the left edge. The
    // client size is raised to the floors: with nothing saved it is 800 by 620, because the
    // default height of 600 lies below kMinClientHeight.
    frame->Move(x <= 0 ? 0 : x, y <= 0 ? 0 : y);
    frame->SetClientSize(w <= MyFrame::kMinClientWidth ? MyFrame::kMinClientWidth : w,
                         h <= MyFrame::kMinClientHeight ? MyFrame::kMinClientHeight : h);
    return frame;
}

} // namespace quillon
