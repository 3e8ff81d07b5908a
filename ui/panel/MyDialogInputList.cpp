#include "ui/panel/MyDialog.h"

#include <wx/colour.h>
#include <wx/filedlg.h>
#include <wx/imaglist.h>
#include <wx/msgdlg.h>

#include "batch/FailureReport.h"
#include "batch/OutputName.h"
#include "batch/StraightAlpha.h"
#include "batch/input/InputCheck.h"
#include "batch/input/WebpHandler.h"
#include "ui/WindowIds.h"
#include "ui/panel/AddFilesThread.h"
#include "ui/panel/PreviewCanvas.h"

namespace quillon {

namespace {

// The name a person knows the format of an output with this extension by.
wxString FormatName(const wxString& extension)
{
    const wxImageHandler* handler = wxImage::FindHandler(extension.Lower(), wxBITMAP_TYPE_ANY);
    const wxBitmapType type = handler != nullptr ? handler->GetType() : wxBITMAP_TYPE_INVALID;
    if (type == kWebpBitmapType) // ours, past the toolkit's types
        return "WebP";
    switch (type) {
    case wxBITMAP_TYPE_JPEG:
        return "JPEG";
    case wxBITMAP_TYPE_TIFF:
        return "TIFF";
    default:
        return extension.Upper();
    }
}

} // namespace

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
    const wxColour background = inputList->GetBackgroundColour();
    auto* thread = new AddFilesThread(
        this, paths, RgbBytes{background.Red(), background.Green(), background.Blue()});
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

void MyDialog::AddFiles(const wxArrayString& paths, RgbBytes background)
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
        KeepStoredColour(picture, path);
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
        wxCommandEvent command(wxEVT_BUTTON, ids::kRemoveButton);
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
        previewCanvas->OpenFile(record->fileName.GetFullPath());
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
    // An output entry's name shows its format; an input's text says it.
    text +=
        isInput
            ? wxString::Format("\r\nWill enlarge to %dx%d pixels, saved as %s\r\n", width, height,
                               FormatName(OutputExtension(record->fileName.GetExt(), outputFormat)))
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

} // namespace quillon
