#include "ui/panel/MyDialog.h"

#include <algorithm>
#include <initializer_list>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

#include "batch/FailureReport.h"
#include "batch/input/InputCheck.h"
#include "ui/panel/AddFiles.h"
#include "ui/panel/BatchRun.h"
#include "ui/shell/MyFrame.h"
#include "ui/shell/PreviewCanvas.h"

namespace quillon {

namespace {

// What an add-entry notification carries besides its label: the record, and
// the icon, which becomes a bitmap only on the GUI thread.
struct AddEntryPayload {
    MyTreeItemData* record = nullptr;
    Thumbnail thumbnail;
    wxString reservedPath;
};

// The label widths were chosen for a smaller desktop font than GTK's usual
// one. A label is never made narrower than its text, so nothing is clipped,
// and the labels of one group keep one width, so their controls line up.
wxSize LabelSize(wxWindow* panel, std::initializer_list<wxString> group, int width)
{
    for (const wxString& text : group) {
        const int needed = panel->GetTextExtent(text).x + 4;
        if (needed > width)
            width = needed;
    }
    return wxSize(width, -1);
}

} // namespace

wxBEGIN_EVENT_TABLE(MyStaticText, wxStaticText)
    EVT_ERASE_BACKGROUND(MyStaticText::OnEraseBackground) wxEND_EVENT_TABLE()

        wxIMPLEMENT_DYNAMIC_CLASS(MyDialog, wxPanel);

// The notifications use four of the toolkit's command event types under the
// panel's own id; no control of the panel sends those with that id.
wxBEGIN_EVENT_TABLE(MyDialog, wxPanel) EVT_BUTTON(kAddFilesId, MyDialog::ChooseInputFiles)
    EVT_BUTTON(kRemoveId, MyDialog::RemoveSelected) EVT_BUTTON(kClearId, MyDialog::ClearList)
        EVT_SLIDER(kSliderId, MyDialog::OnEnlargementChanged)
            EVT_TEXT(kOutputDirId, MyDialog::OnOutputDirChanged)
                EVT_BUTTON(kChooseDirId, MyDialog::ChooseOutputDir) EVT_BUTTON(kProcessId,
                                                                               MyDialog::OnProcess)
                    EVT_TREE_ITEM_ACTIVATED(kListId, MyDialog::OnItemActivated)
                        EVT_TREE_KEY_DOWN(kListId, MyDialog::OnListKeyDown)
                            EVT_TREE_ITEM_COLLAPSING(kListId, MyDialog::OnItemCollapsing)
                                EVT_TREE_DELETE_ITEM(kListId, MyDialog::OnItemDeleted)
                                    EVT_RADIOBUTTON(kPanelId, MyDialog::OnRefreshNotice)
                                        EVT_CHOICE(kPanelId, MyDialog::OnShowEntryNotice)
                                            EVT_COMBOBOX(kPanelId, MyDialog::OnAddEntryNotice)
                                                EVT_CHECKLISTBOX(kPanelId, MyDialog::OnErrorNotice)
                                                    wxEND_EVENT_TABLE()

                                                        MyDialog::MyDialog(wxWindow* parent,
                                                                           wxWindowID id,
                                                                           const wxString&,
                                                                           const wxPoint& pos,
                                                                           const wxSize& size,
                                                                           long style)
{
    Create(parent, id, pos, size, style);
}

MyDialog::~MyDialog()
{
    SaveSettings();
    // Delete the entries while the registry and the handlers still exist, and
    // let the list forget the thumbnails before they go.
    if (inputList != nullptr) {
        inputList->DeleteAllItems();
        inputList->SetImageList(nullptr);
    }
    delete imageList;
}

bool MyDialog::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                      long style)
{
    factor = 2;
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style))
        return false;
    dropTarget = new MyDropTarget(this);
    SetDropTarget(dropTarget);
    CreateControls();
    LoadSettings();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    Refresh(true);
    return true;
}

void MyDialog::CreateControls()
{
    auto* topSizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(topSizer);

    auto* leftColumn = new wxBoxSizer(wxVERTICAL);
    topSizer->Add(leftColumn, 0, wxSHAPED | wxALL, 5);

    // Input files.
    auto* inputBox = new wxStaticBox(this, wxID_ANY, _("InputFiles"));
    auto* inputSizer = new wxStaticBoxSizer(inputBox, wxVERTICAL);
    leftColumn->Add(inputSizer, 0, wxLEFT | wxTOP, 5);

    inputList = new MyTreeCtrl(this, kListId, wxDefaultPosition, wxSize(260, 130),
                               wxTR_HAS_BUTTONS | wxTR_MULTIPLE | wxTR_HIDE_ROOT, "listCtrl");
    inputSizer->Add(inputList, 0, wxGROW | wxALL, 5);
    imageList = new wxImageList(32, 32, true, 1);
    inputList->SetImageList(imageList);
    rootItem = inputList->AddRoot("Root");
    inputList->SetToolTip("\n");
    // The list's own handler would take this event first and show only cut
    // labels, so the information text is handed to the list itself.
    inputList->Bind(wxEVT_TREE_ITEM_GETTOOLTIP, &MyDialog::OnItemTooltip, this);

    auto* listButtons = new wxBoxSizer(wxHORIZONTAL);
    inputSizer->Add(listButtons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* addButton = new wxButton(this, kAddFilesId, _("Add files"));
    addButton->SetToolTip(_("Add files to process"));
    listButtons->Add(addButton, 0, wxGROW | wxALL, 5);
    auto* removeButton = new wxButton(this, kRemoveId, _("Remove"));
    removeButton->SetToolTip(_("Remove selected files from the list"));
    listButtons->Add(removeButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* clearButton = new wxButton(this, kClearId, _("Clear"));
    clearButton->SetToolTip(_("Remove all files from the selection"));
    listButtons->Add(clearButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Output.
    auto* outputBox = new wxStaticBox(this, wxID_ANY, _("Output"));
    auto* outputSizer = new wxStaticBoxSizer(outputBox, wxVERTICAL);
    leftColumn->Add(outputSizer, 0, wxALL, 5);

    auto* enlargementRow = new wxBoxSizer(wxHORIZONTAL);
    outputSizer->Add(enlargementRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    enlargementRow->Add(new MyStaticText(this, wxID_STATIC, _("Enlargement"), wxDefaultPosition,
                                         LabelSize(this, {_("Enlargement"), _("Directory")}, 80),
                                         wxALIGN_RIGHT | wxST_NO_AUTORESIZE),
                        0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    enlargementSlider =
        new wxSlider(this, kSliderId, 1, 1, 4, wxDefaultPosition, wxSize(120, -1), wxSL_HORIZONTAL);
    enlargementSlider->SetToolTip(_("Select the amount of enlargement, this will apply to all of "
                                    "the files in the input list"));
    enlargementRow->Add(enlargementSlider, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    factorLabel = new MyStaticText(this, wxID_STATIC, _("2x"));
    enlargementRow->Add(factorLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* directoryRow = new wxBoxSizer(wxHORIZONTAL);
    outputSizer->Add(directoryRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    directoryRow->Add(new MyStaticText(this, wxID_STATIC, _("Directory"), wxDefaultPosition,
                                       LabelSize(this, {_("Enlargement"), _("Directory")}, 80),
                                       wxALIGN_RIGHT),
                      0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    outputDirText = new wxTextCtrl(this, kOutputDirId, wxEmptyString, wxDefaultPosition,
                                   wxSize(160, -1), wxTE_READONLY);
    outputDirText->SetToolTip(_("The directory in which all of the output files are created"));
    directoryRow->Add(outputDirText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // A right alignment inside a horizontal row is refused by the toolkit's
    // sizer checks; the row itself is right-aligned, which places the button
    // the same way.
    auto* chooseRow = new wxBoxSizer(wxHORIZONTAL);
    outputSizer->Add(chooseRow, 0, wxALIGN_RIGHT | wxALL, 5);
    auto* chooseButton = new wxButton(this, kChooseDirId, _("Choose..."));
    chooseButton->SetToolTip(_("Browse to the output directory"));
    chooseRow->Add(chooseButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Progress.
    auto* progressBox = new wxStaticBox(this, wxID_ANY, _("Progress"));
    auto* progressSizer = new wxStaticBoxSizer(progressBox, wxVERTICAL);
    leftColumn->Add(progressSizer, 0, wxALL, 5);

    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    progressSizer->Add(fileRow, 0, wxGROW | wxALL, 5);
    fileRow->Add(new MyStaticText(this, wxID_STATIC, _("File progress"), wxDefaultPosition,
                                  LabelSize(this, {_("File progress"), _("Total")}, 60),
                                  wxALIGN_RIGHT),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    fileGauge =
        new wxGauge(this, kFileGaugeId, 100, wxDefaultPosition, wxSize(180, -1), wxGA_HORIZONTAL);
    fileGauge->SetToolTip(_("Progress of the current file being processed"));
    fileRow->Add(fileGauge, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* totalRow = new wxBoxSizer(wxHORIZONTAL);
    progressSizer->Add(totalRow, 0, wxGROW | wxALL, 5);
    totalRow->Add(new MyStaticText(this, wxID_STATIC, _("Total"), wxDefaultPosition,
                                   LabelSize(this, {_("File progress"), _("Total")}, 60),
                                   wxALIGN_RIGHT | wxST_NO_AUTORESIZE),
                  0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    totalGauge =
        new wxGauge(this, kTotalGaugeId, 100, wxDefaultPosition, wxSize(180, -1), wxGA_HORIZONTAL);
    totalGauge->SetToolTip(_("Progress of the enlargement process for all files"));
    totalRow->Add(totalGauge, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* processRow = new wxBoxSizer(wxHORIZONTAL);
    leftColumn->Add(processRow, 0, wxALIGN_CENTER | wxALL, 5);
    processButton = new wxButton(this, kProcessId, _("Process"));
    processButton->SetToolTip(_("Process all of the files in the input list"));
    processRow->Add(processButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The canvas is the only item that grows.
    previewCanvas = new PreviewCanvas(this, kCanvasId);
    topSizer->Add(previewCanvas, 1, wxGROW | wxALL, 5);

    fileGauge->SetValue(0);
    totalGauge->SetValue(0);
    previewCanvas->LoadFile("Corvane.png");
}

// --- Settings ----------------------------------------------------------------

wxString MyDialog::DefaultDirectory()
{
    return wxStandardPaths::Get().GetDocumentsDir();
}

void MyDialog::LoadSettings()
{
    wxConfigBase* config = wxConfigBase::Get();
    const wxString fallback = DefaultDirectory();
    outputDirText->SetValue(config->Read("Dialog/OutDir", fallback)); // runs OnOutputDirChanged
    {
        wxLogNull quiet; // a folder that is gone keeps the current one
        wxSetWorkingDirectory(config->Read("Dialog/InDir", fallback));
    }
    targetDpi = static_cast<int>(config->ReadLong("Dialog/TargetDPI", 300));
    previewEnabled = config->ReadLong("Dialog/Preview", 1) != 0;
}

void MyDialog::SaveSettings()
{
    wxConfigBase* config = wxConfigBase::Get();
    config->Write("Dialog/OutDir", outputDir);
    config->Write("Dialog/InDir", wxGetCwd());
    config->Write("Dialog/TargetDPI", targetDpi.load());
    config->Write("Dialog/Preview", previewEnabled ? 1 : 0);
}

// --- Enlargement, output directory, information text ---------------------------

void MyDialog::OnEnlargementChanged(wxCommandEvent& event)
{
    factor = 1 << enlargementSlider->GetValue();
    factorLabel->SetLabel(wxString::Format("%dx", factor));
    event.Skip();
}

void MyDialog::OnOutputDirChanged(wxCommandEvent& event)
{
    outputDir = outputDirText->GetValue();
    outputDirText->SetToolTip(outputDir);
    event.Skip();
}

void MyDialog::ChooseOutputDir(wxCommandEvent& event)
{
    outputDir = outputDirText->GetValue();
    wxDirDialog dialog(this, "Choose output directory", outputDir,
                       wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxDD_NEW_DIR_BUTTON,
                       wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    if (dialog.ShowModal() == wxID_OK && !dialog.GetPath().empty()) {
        outputDir = dialog.GetPath();
        outputDirText->SetValue(outputDir);
        outputDirText->SetToolTip(outputDir);
    }
    event.Skip();
}

wxString MyDialog::InformationText(const wxTreeItemId& item) const
{
    auto* record =
        item.IsOk() ? static_cast<MyTreeItemData*>(inputList->GetItemData(item)) : nullptr;
    if (record == nullptr || adding.load() > 0)
        return wxString();
    const int dpi = targetDpi.load();
    const bool isInput = inputList->GetItemParent(item) == rootItem;
    const int scale = isInput ? factor : 1; // an output entry holds its enlarged size
    const int width = record->width * scale;
    const int height = record->height * scale;
    // The path is taken as it is; only the program's own format is filled in.
    wxString text = record->fileName.GetFullPath();
    text += isInput ? wxString::Format("\r\nWill enlarge to %dx%d pixels \r\n", width, height)
                    : wxString::Format(" (%dx%d pixels)\r\n", width, height);
    if (dpi <= 0) {
        // No print size follows from a resolution of 0 (or a stored negative).
        text += wxString::Format(_("no print size at %d d.p.i."), dpi);
        return text;
    }
    // Division first, then the factor, rounded to single precision.
    const float inchesWide = static_cast<float>(static_cast<double>(record->width) / dpi * scale);
    const float inchesHigh = static_cast<float>(static_cast<double>(record->height) / dpi * scale);
    text += wxString::Format("%.2g\"x%.2g\" at %d d.p.i.", inchesWide, inchesHigh, dpi);
    return text;
}

void MyDialog::OnItemTooltip(wxTreeEvent& event)
{
    event.SetToolTip(InformationText(event.GetItem()));
}

// --- Input list --------------------------------------------------------------

void MyDialog::ChooseInputFiles(wxCommandEvent& event)
{
    wxFileDialog dialog(this, _("Choose Image"), wxGetCwd(), wxEmptyString,
                        _("Image Files ") + wxImage::GetImageExtWildcard(),
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_CHANGE_DIR);
    if (dialog.ShowModal() == wxID_OK) {
        wxArrayString paths;
        dialog.GetPaths(paths);
        StartAddFiles(paths);
    }
    event.Skip();
}

void MyDialog::StartAddFiles(const wxArrayString& paths)
{
    if (paths.empty())
        return;
    ++adding;
    auto* thread = new AddFilesThread(this, paths, inputList->GetBackgroundColour());
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread; // a detached thread that never ran is not deleted for us
        --adding;
        wxMessageDialog(this,
                        _("The files could not be added: the system refused to start a "
                          "new thread. Close some programs and try again."),
                        "Error", wxOK | wxICON_ERROR)
            .ShowModal();
    }
}

void MyDialog::AddFiles(const wxArrayString& paths, const wxColour& background)
{
    wxArrayString refusals;
    for (const wxString& path : paths) {
        if (!registry.Reserve(path)) {
            refusals.Add(path + " - File already in input list.");
            continue;
        }
        wxImage picture;
        if (!LoadInputImage(path, picture)) {
            registry.Release(path);
            refusals.Add(path + " - Could not load file.");
            continue;
        }
        const wxFileName fileName(path);
        const int width = picture.GetWidth();
        const int height = picture.GetHeight();
        // The name is taken as it is; only the size is formatted.
        const wxString label =
            fileName.GetFullName() + wxString::Format(" (%d x %d)", width, height);
        PostAddEntry(label, new MyTreeItemData(fileName, width, height, -1),
                     MakeThumbnail(picture, background), path);
    }
    if (refusals.empty())
        return;
    PostError(
        ListLines("The file was not added:\n", "The following files were not added:\n", refusals));
}

wxTreeItemId MyDialog::AppendEntry(const wxTreeItemId& parent, const wxString& label,
                                   MyTreeItemData* record)
{
    const int image = record != nullptr ? record->imageIndex : -1;
    const wxTreeItemId item = inputList->AppendItem(parent, label, image, -1, record);
    const bool isInput = parent == rootItem && record != nullptr;
    registry.Added(item.GetID(), isInput ? record->fileName.GetFullPath() : wxString());
    return item;
}

void MyDialog::RemoveSelected(wxCommandEvent& event)
{
    // Tree order puts a parent before its children, so going backwards deletes
    // a selected output entry before its selected input entry.
    wxArrayTreeItemIds selected;
    const size_t count = inputList->GetSelections(selected);
    for (size_t i = count; i-- > 0;) {
        inputList->DeleteChildren(selected[i]);
        inputList->Delete(selected[i]);
    }
    event.Skip();
}

void MyDialog::ClearList(wxCommandEvent& event)
{
    inputList->DeleteChildren(rootItem);
    event.Skip();
}

void MyDialog::OnListKeyDown(wxTreeEvent& event)
{
    if (event.GetKeyCode() == WXK_DELETE) {
        wxCommandEvent command(wxEVT_BUTTON, kRemoveId);
        RemoveSelected(command);
    }
    event.Skip();
}

void MyDialog::OnItemActivated(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    auto* record =
        item.IsOk() ? static_cast<MyTreeItemData*>(inputList->GetItemData(item)) : nullptr;
    if (record == nullptr)
        return;
    inputList->Expand(item);
    if (!running.load())
        previewCanvas->LoadFile(record->fileName.GetFullPath());
    event.Skip();
}

void MyDialog::OnItemCollapsing(wxTreeEvent& event)
{
    event.Veto();
}

void MyDialog::OnItemDeleted(wxTreeEvent& event)
{
    registry.Removed(event.GetItem().GetID());
    event.Skip();
}

// --- Batch run -------------------------------------------------------------------

void MyDialog::OnProcess(wxCommandEvent& event)
{
    if (running.load()) {
        // Cancel: the current file stops at its next test, no other starts.
        RaiseCancel(&abort);
        stop = true;
        processButton->SetLabel(_("Cancelling"));
        processButton->Disable();
        event.Skip();
        return;
    }
    outputDir = outputDirText->GetValue();
    if (!wxDirExists(outputDir)) {
        if (wxMessageDialog(this, "Output directory does not exist, create?", "Quillon",
                            wxYES_NO | wxICON_QUESTION)
                .ShowModal() != wxID_YES)
            return;
        bool made;
        {
            wxLogNull quiet; // the box below says it
            made = wxFileName::Mkdir(outputDir, 0777, wxPATH_MKDIR_FULL);
        }
        if (!made) {
            wxMessageDialog(this, "Output directory could not be created.", "Quillon",
                            wxOK | wxICON_ERROR)
                .ShowModal();
            return;
        }
    }
    abort = 0;
    stop = false;
    running = true;
    auto* thread = new BatchThread(this, outputDir, factor, enlargementSlider->GetValue());
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread; // a detached thread that never ran is not deleted for us
        running = false;
        wxMessageDialog(this,
                        _("The files could not be processed: the system refused to start a "
                          "new thread. Close some programs and try again."),
                        "Error", wxOK | wxICON_ERROR)
            .ShowModal();
    }
    event.Skip();
}

void MyDialog::ShowRunning()
{
    processButton->SetLabel(_("Cancel"));
    processButton->SetToolTip(_("Stop enlarging"));
    for (int id : kRunLockedIds)
        FindWindow(id)->Disable();
    if (frame != nullptr)
        frame->EnableMenus(false);
    Refresh(false);
}

void MyDialog::ShowIdle()
{
    processButton->SetLabel(_("Process"));
    processButton->SetToolTip(_("Process all of the files in the input list"));
    for (int id : kRunLockedIds)
        FindWindow(id)->Enable();
    processButton->Enable();
    if (frame != nullptr)
        frame->EnableMenus(true);
    Refresh(false);
}

void MyDialog::SetFileProgress(int value)
{
    // Tiny pictures step past 100 while joining; the gauge must not.
    CallAfter([this, value] { fileGauge->SetValue(std::clamp(value, 0, fileGauge->GetRange())); });
}

void MyDialog::ShowPreview(const wxImage&)
{
    // The canvas already shows this picture through its guard; it only needs
    // to look again.
    CallAfter([this] { previewCanvas->SetImage(nullptr); });
}

void MyDialog::ShowPicture(std::shared_ptr<SharedPicture> picture)
{
    CallAfter([this, picture] { previewCanvas->SetSharedImage(picture); });
}

void MyDialog::KeepPicture(std::unique_ptr<wxImage> picture)
{
    // A raw pointer crosses over, so the image's last reference is dropped on
    // the GUI thread, never on this one.
    wxImage* handed = picture.release();
    CallAfter([this, handed] {
        std::unique_ptr<wxImage> owned(handed);
        previewCanvas->SetImage(owned.get());
    });
}

// --- Mouse events handed on by the application --------------------------------

void MyDialog::OnMouseWheel(wxMouseEvent& event)
{
    // The position is taken as it comes, relative to whichever window got it.
    if (previewCanvas != nullptr && previewCanvas->GetRect().Contains(event.GetPosition())) {
        int x = 0, y = 0;
        previewCanvas->GetViewStart(&x, &y);
        previewCanvas->Scroll(x, y - event.GetWheelRotation() / 10);
    }
    event.Skip();
}

void MyDialog::OnMouseMotion(wxMouseEvent& event)
{
    // Moving from an entry to the empty area below the last one sends the
    // list nothing, so the last entry's text would stay up.
    if (inputList != nullptr) {
        int flags = 0;
        inputList->HitTest(event.GetPosition(), flags);
        if (flags == wxTREE_HITTEST_NOWHERE)
            inputList->SetToolTip(wxString());
    }
    event.Skip();
}

// --- Notifications -------------------------------------------------------------

void MyDialog::PostRefresh()
{
    wxQueueEvent(this, new wxCommandEvent(wxEVT_COMMAND_RADIOBUTTON_SELECTED, kPanelId));
}

void MyDialog::PostShowEntry(const wxTreeItemId& item)
{
    // The generation is taken now, so the handler can tell whether the entry
    // is still the same one when it runs.
    auto* event = new wxCommandEvent(wxEVT_COMMAND_CHOICE_SELECTED, kPanelId);
    event->SetClientData(item.GetID());
    event->SetExtraLong(static_cast<long>(registry.Generation(item.GetID())));
    wxQueueEvent(this, event);
}

void MyDialog::PostAddEntry(const wxString& label, MyTreeItemData* record, Thumbnail thumbnail,
                            const wxString& reservedPath)
{
    auto* payload = new AddEntryPayload;
    payload->record = record;
    payload->thumbnail = thumbnail;
    payload->reservedPath = reservedPath;
    // The caller's copy of the icon must go before the GUI thread may touch
    // it: image reference counts are not thread-safe.
    thumbnail = Thumbnail();
    auto* event = new wxCommandEvent(wxEVT_COMMAND_COMBOBOX_SELECTED, kPanelId);
    event->SetString(label);
    event->SetInt(-1);
    event->SetClientData(payload);
    wxQueueEvent(this, event);
}

void MyDialog::PostError(const wxString& message)
{
    auto* event = new wxCommandEvent(wxEVT_COMMAND_CHECKLISTBOX_TOGGLED, kPanelId);
    event->SetString(message);
    wxQueueEvent(this, event);
}

void MyDialog::OnRefreshNotice(wxCommandEvent& event)
{
    Refresh(true);
    event.Skip();
}

void MyDialog::OnShowEntryNotice(wxCommandEvent& event)
{
    void* id = event.GetClientData();
    if (registry.IsLive(id, static_cast<std::uint64_t>(event.GetExtraLong())))
        inputList->EnsureVisible(wxTreeItemId(id));
    event.Skip();
}

void MyDialog::OnAddEntryNotice(wxCommandEvent& event)
{
    std::unique_ptr<AddEntryPayload> payload(static_cast<AddEntryPayload*>(event.GetClientData()));
    if (payload == nullptr)
        return;
    MyTreeItemData* record = payload->record;
    if (payload->thumbnail.icon.IsOk())
        record->imageIndex =
            imageList->Add(wxBitmap(payload->thumbnail.icon), payload->thumbnail.mask);
    AppendEntry(rootItem, event.GetString(), record);
    registry.Release(payload->reservedPath);
    event.Skip();
}

void MyDialog::OnErrorNotice(wxCommandEvent& event)
{
    wxMessageDialog(this, event.GetString(), "Error", wxOK | wxICON_ERROR).ShowModal();
    event.Skip();
}

} // namespace quillon
