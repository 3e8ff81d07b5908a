#include "ui/shell/MyFrame.h"

#include <wx/config.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>

#include "ui/panel/MyDialog.h"
#include "ui/shell/Dialogs.h"
#include "ui/shell/Resources.h"

namespace quillon {

wxIMPLEMENT_DYNAMIC_CLASS(MyFrame, wxFrame);

wxBEGIN_EVENT_TABLE(MyFrame, wxFrame) EVT_MENU(kAddFilesId, MyFrame::OnAddFiles)
    EVT_MENU(kRemoveId, MyFrame::OnRemove) EVT_MENU(kClearAllId, MyFrame::OnClearAll)
        EVT_MENU(kQuitId, MyFrame::OnQuit) EVT_MENU(kPreviewId, MyFrame::OnPreviewImages)
            EVT_MENU(kTargetDpiId, MyFrame::OnTargetDPI) EVT_MENU(kHelpId, MyFrame::OnHelp)
                EVT_MENU(kAboutId, MyFrame::OnAbout) EVT_CLOSE(MyFrame::OnClose) wxEND_EVENT_TABLE()

                    MyFrame::MyFrame(wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size, long style,
                                     const wxString& name)
    : wxFrame(parent, id, title, pos, size, style, name)
{
}

MyFrame::~MyFrame()
{
    // A minimised frame has no geometry worth keeping.
    if (IsIconized())
        return;
    const wxPoint position = GetPosition();
    const wxSize client = GetClientSize();
    wxConfigBase* config = wxConfigBase::Get();
    config->Write("Window/x", position.x);
    config->Write("Window/y", position.y);
    config->Write("Window/w", client.x);
    config->Write("Window/h", client.y);
}

wxMenuBar* CreateMenuBar()
{
    auto* fileMenu = new wxMenu;
    fileMenu->Append(MyFrame::kAddFilesId, _("&Add Files..."), wxEmptyString);
    fileMenu->Append(MyFrame::kRemoveId, _("&Remove"), wxEmptyString);
    fileMenu->Append(MyFrame::kClearAllId, _("&Clear all"), wxEmptyString);
    fileMenu->AppendSeparator();
    fileMenu->Append(MyFrame::kQuitId, _("&Exit Quillon"), wxEmptyString);

    auto* optionsMenu = new wxMenu;
    optionsMenu->AppendCheckItem(MyFrame::kPreviewId, _("&Preview images"), wxEmptyString);
    optionsMenu->Check(MyFrame::kPreviewId, true);
    optionsMenu->Append(MyFrame::kTargetDpiId, _("&Set target D.P.I. ..."), wxEmptyString);

    auto* helpMenu = new wxMenu;
    helpMenu->Append(MyFrame::kHelpId, _("&Help"), wxEmptyString);
    helpMenu->AppendSeparator();
    helpMenu->Append(MyFrame::kAboutId, _("&About Quillon..."), wxEmptyString);

    auto* bar = new wxMenuBar;
    bar->Append(fileMenu, _("&File"));
    bar->Append(optionsMenu, _("&Options"));
    bar->Append(helpMenu, _("&Help"));
    return bar;
}

void MyFrame::SetPreviewCheck(bool checked)
{
    wxMenuBar* bar = GetMenuBar();
    if (wxMenuItem* item = bar != nullptr ? bar->FindItem(kPreviewId) : nullptr)
        item->Check(checked);
}

void MyFrame::EnableMenus(bool enable)
{
    wxMenuBar* bar = GetMenuBar();
    if (bar == nullptr)
        return;
    for (int id : {kPreviewId, kAddFilesId, kRemoveId, kClearAllId})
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
    Close(false);
}

void MyFrame::OnPreviewImages(wxCommandEvent&)
{
    wxMenuBar* bar = GetMenuBar();
    if (wxMenuItem* item = bar != nullptr ? bar->FindItem(kPreviewId) : nullptr)
        panel->previewEnabled = item->IsChecked();
}

void MyFrame::OnTargetDPI(wxCommandEvent&)
{
    TargetDPI dialog(this, 10015, _("Quillon"), wxDefaultPosition, wxSize(400, 300),
                     wxDEFAULT_DIALOG_STYLE);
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
    About dialog(this, 10017, _("About Quillon..."), wxDefaultPosition, wxSize(500, 300),
                 wxDEFAULT_DIALOG_STYLE);
    dialog.ShowModal();
}

void MyFrame::OnClose(wxCloseEvent& event)
{
    if (panel == nullptr || !panel->IsBusy()) {
        Destroy();
        return;
    }
    // Workers still report to the panel, so it must outlive them; even a
    // close that cannot be refused leaves the frame in place.
    const int answer = wxMessageDialog(this, "Quillon is currently busy, please try again later",
                                       "Quillon", wxOK | wxICON_INFORMATION)
                           .ShowModal();
    if (answer == wxID_OK && event.CanVeto())
        event.Veto();
}

MyFrame* CreateMainFrame()
{
    auto* frame = new MyFrame(nullptr, wxID_ANY, "Quillon", wxPoint(50, 50), wxSize(800, 620),
                              wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL, "frame");
    frame->SetMinSize(wxSize(MyFrame::kMinClientWidth, MyFrame::kMinClientHeight));
    auto* panel = new MyDialog(frame, MyDialog::kPanelId, wxEmptyString, wxDefaultPosition,
                               wxSize(400, 300), wxTAB_TRAVERSAL);
    panel->frame = frame;
    frame->SetIcons(AppIcons());
    frame->SetPanel(panel);
    frame->SetMenuBar(CreateMenuBar());
    frame->SetPreviewCheck(panel->previewEnabled);

    wxConfigBase* config = wxConfigBase::Get();
    const int x = config->ReadLong("Window/x", 50);
    const int y = config->ReadLong("Window/y", 50);
    const int w = config->ReadLong("Window/w", 800);
    const int h = config->ReadLong("Window/h", 600);
    frame->Move(x <= 0 ? 0 : x, y <= 0 ? 0 : y);
    frame->SetClientSize(w <= MyFrame::kMinClientWidth ? MyFrame::kMinClientWidth : w,
                         h <= MyFrame::kMinClientHeight ? MyFrame::kMinClientHeight : h);
    return frame;
}

} // namespace quillon
