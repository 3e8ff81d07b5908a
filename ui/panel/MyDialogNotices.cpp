#include "ui/panel/MyDialog.h"

#include <wx/imaglist.h>
#include <wx/msgdlg.h>

#include "ui/WindowIds.h"

// Background threads reach the panel through four notifications, each a
// command event of a toolkit type no control of the panel sends under the
// panel's id. Each Post function may be called from any thread and never
// waits; its handler runs on the GUI thread.

namespace quillon {

namespace {

// What an add-entry notification carries besides its label: the record, and
// the icon, which becomes a bitmap only on the GUI thread.
struct AddEntryPayload {
    MyTreeItemData* record = nullptr;
    Thumbnail thumbnail;
    wxString reservedPath;
};

} // namespace

// --- Repaint the panel -------------------------------------------------------

void MyDialog::PostRefresh()
{
    wxQueueEvent(this, new wxCommandEvent(wxEVT_COMMAND_RADIOBUTTON_SELECTED, ids::kPanel));
}

void MyDialog::OnRefreshNotice(wxCommandEvent& event)
{
    Refresh(true);
    event.Skip();
}

// --- Show an entry of the list, if it is still there -------------------------

void MyDialog::PostShowEntry(const wxTreeItemId& item)
{
    // The generation is taken now, so the handler can tell whether the entry
    // is still the same one when it runs.
    auto* event = new wxCommandEvent(wxEVT_COMMAND_CHOICE_SELECTED, ids::kPanel);
    event->SetClientData(item.GetID());
    event->SetExtraLong(static_cast<long>(registry.Generation(item.GetID())));
    wxQueueEvent(this, event);
}

void MyDialog::OnShowEntryNotice(wxCommandEvent& event)
{
    void* id = event.GetClientData();
    if (registry.IsLive(id, static_cast<std::uint64_t>(event.GetExtraLong())))
        inputList->EnsureVisible(wxTreeItemId(id));
    event.Skip();
}

// --- Add an input entry with its icon ----------------------------------------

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
    auto* event = new wxCommandEvent(wxEVT_COMMAND_COMBOBOX_SELECTED, ids::kPanel);
    event->SetString(label);
    event->SetInt(-1);
    event->SetClientData(payload);
    wxQueueEvent(this, event);
}

void MyDialog::OnAddEntryNotice(wxCommandEvent& event)
{
    std::unique_ptr<AddEntryPayload> payload(static_cast<AddEntryPayload*>(event.GetClientData()));
    if (payload == nullptr)
        return;
    MyTreeItemData* record = payload->record;
    const Thumbnail& thumbnail = payload->thumbnail;
    if (thumbnail.icon.IsOk())
        record->imageIndex =
            imageList->Add(wxBitmap(thumbnail.icon),
                           wxColour(thumbnail.mask.red, thumbnail.mask.green, thumbnail.mask.blue));
    AppendEntry(rootItem, event.GetString(), record);
    registry.Release(payload->reservedPath);
    event.Skip();
}

// --- Show a message in an error box ------------------------------------------

void MyDialog::PostError(const wxString& message)
{
    auto* event = new wxCommandEvent(wxEVT_COMMAND_CHECKLISTBOX_TOGGLED, ids::kPanel);
    event->SetString(message);
    wxQueueEvent(this, event);
}

void MyDialog::OnErrorNotice(wxCommandEvent& event)
{
    wxMessageDialog(this, event.GetString(), "Error", wxOK | wxICON_ERROR).ShowModal();
    event.Skip();
}

} // namespace quillon
