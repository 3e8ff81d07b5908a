#include "ui/panel/MyDialog.h"

#include <initializer_list>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "ui/WindowIds.h"
#include "ui/panel/MyDropTarget.h"
#include "ui/panel/PreviewCanvas.h"

namespace quillon {

namespace {

// The labels' widths (80 and 60 pixels) suit a smaller desktop font than
// GTK's usual one. A label is never made narrower than its text, so nothing
// is clipped, and the labels of one group keep one width, so their controls
// line up.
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

wxIMPLEMENT_DYNAMIC_CLASS(MyDialog, wxPanel);

// The notifications use four of the toolkit's command event types under the
// panel's own id; no control of the panel sends those with that id.
// clang-format off
wxBEGIN_EVENT_TABLE(MyDialog, wxPanel)
    EVT_BUTTON(ids::kAddFilesButton, MyDialog::ChooseInputFiles)
    EVT_BUTTON(ids::kRemoveButton, MyDialog::RemoveSelected)
    EVT_BUTTON(ids::kClearButton, MyDialog::ClearList)
    EVT_SLIDER(ids::kEnlargementSlider, MyDialog::OnEnlargementChanged)
    EVT_TEXT(ids::kOutputDirText, MyDialog::OnOutputDirChanged)
    EVT_BUTTON(ids::kChooseDirButton, MyDialog::ChooseOutputDir)
    EVT_BUTTON(ids::kProcessButton, MyDialog::OnProcess)
    EVT_TREE_ITEM_ACTIVATED(ids::kInputList, MyDialog::OnItemActivated)
    EVT_TREE_KEY_DOWN(ids::kInputList, MyDialog::OnListKeyDown)
    EVT_TREE_ITEM_COLLAPSING(ids::kInputList, MyDialog::OnItemCollapsing)
    EVT_TREE_DELETE_ITEM(ids::kInputList, MyDialog::OnItemDeleted)
    EVT_RADIOBUTTON(ids::kPanel, MyDialog::OnRefreshNotice)
    EVT_CHOICE(ids::kPanel, MyDialog::OnShowEntryNotice)
    EVT_COMBOBOX(ids::kPanel, MyDialog::OnAddEntryNotice)
    EVT_CHECKLISTBOX(ids::kPanel, MyDialog::OnErrorNotice)
wxEND_EVENT_TABLE()
    // clang-format on

    MyDialog::MyDialog(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                       const wxSize& size, long style)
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

    inputList = new MyTreeCtrl(this, ids::kInputList, wxDefaultPosition, wxSize(260, 130),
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
    auto* addButton = new wxButton(this, ids::kAddFilesButton, _("Add files"));
    addButton->SetToolTip(_("Add files to process"));
    listButtons->Add(addButton, 0, wxGROW | wxALL, 5);
    auto* removeButton = new wxButton(this, ids::kRemoveButton, _("Remove"));
    removeButton->SetToolTip(_("Remove selected files from the list"));
    listButtons->Add(removeButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* clearButton = new wxButton(this, ids::kClearButton, _("Clear"));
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
    enlargementSlider = new wxSlider(this, ids::kEnlargementSlider, 1, 1, 4, wxDefaultPosition,
                                     wxSize(120, -1), wxSL_HORIZONTAL);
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
    outputDirText = new wxTextCtrl(this, ids::kOutputDirText, wxEmptyString, wxDefaultPosition,
                                   wxSize(160, -1), wxTE_READONLY);
    outputDirText->SetToolTip(_("The directory in which all of the output files are created"));
    directoryRow->Add(outputDirText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // A right alignment inside a horizontal row is refused by the toolkit's
    // sizer checks; the row itself is right-aligned, which places the button
    // the same way.
    auto* chooseRow = new wxBoxSizer(wxHORIZONTAL);
    outputSizer->Add(chooseRow, 0, wxALIGN_RIGHT | wxALL, 5);
    auto* chooseButton = new wxButton(this, ids::kChooseDirButton, _("Choose..."));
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
    fileGauge = new wxGauge(this, ids::kFileGauge, 100, wxDefaultPosition, wxSize(180, -1),
                            wxGA_HORIZONTAL);
    fileGauge->SetToolTip(_("Progress of the current file being processed"));
    fileRow->Add(fileGauge, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* totalRow = new wxBoxSizer(wxHORIZONTAL);
    progressSizer->Add(totalRow, 0, wxGROW | wxALL, 5);
    totalRow->Add(new MyStaticText(this, wxID_STATIC, _("Total"), wxDefaultPosition,
                                   LabelSize(this, {_("File progress"), _("Total")}, 60),
                                   wxALIGN_RIGHT | wxST_NO_AUTORESIZE),
                  0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    totalGauge = new wxGauge(this, ids::kTotalGauge, 100, wxDefaultPosition, wxSize(180, -1),
                             wxGA_HORIZONTAL);
    totalGauge->SetToolTip(_("Progress of the enlargement process for all files"));
    totalRow->Add(totalGauge, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* processRow = new wxBoxSizer(wxHORIZONTAL);
    leftColumn->Add(processRow, 0, wxALIGN_CENTER | wxALL, 5);
    processButton = new wxButton(this, ids::kProcessButton, _("Process"));
    processButton->SetToolTip(_("Process all of the files in the input list"));
    processRow->Add(processButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The canvas is the only item that grows.
    previewCanvas = new PreviewCanvas(this, ids::kPreviewCanvas);
    topSizer->Add(previewCanvas, 1, wxGROW | wxALL, 5);

    fileGauge->SetValue(0);
    totalGauge->SetValue(0);
    previewCanvas->LoadFile("Corvane.png");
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

} // namespace quillon
