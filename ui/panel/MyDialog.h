// The main panel: the input list, the enlargement and output controls, the
// gauges, the Process button and the preview canvas. It is also where the
// background threads report to: they post one of four notifications, and
// every other widget operation they need runs here on the GUI thread.
#pragma once

#include <atomic>
#include <memory>

#include <wx/panel.h>
#include <wx/stattext.h>

#include "batch/JobPanel.h"
#include "core/CancelFlag.h"
#include "ui/panel/EntryRegistry.h"
#include "ui/panel/MyTreeCtrl.h"
#include "ui/panel/Thumbnail.h"

class wxButton;
class wxGauge;
class wxImageList;
class wxSlider;
class wxTextCtrl;

namespace quillon {

class MyDropTarget;
class MyFrame;
class PreviewCanvas;

/// Every label of the panel. Its background is not erased separately, so a
/// label does not flicker when the panel repaints.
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

class MyDialog : public wxPanel, public JobPanel {
public:
    enum {
        kPanelId = 10000,
        kListId = 10001,
        kAddFilesId = 10002,
        kRemoveId = 10003,
        kClearId = 10004,
        kCanvasId = 10005,
        kSliderId = 10006,
        kOutputDirId = 10007,
        kFileGaugeId = 10008,
        kTotalGaugeId = 10009,
        kProcessId = 10011,
        kChooseDirId = 10012,
    };
    /// The controls a batch run disables.
    static constexpr int kRunLockedIds[] = {kAddFilesId, kRemoveId, kClearId,    kOutputDirId,
                                            kSliderId,   kListId,   kChooseDirId};

    MyDialog() = default;
    MyDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
             const wxSize& size, long style);
    ~MyDialog() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                long style);

    // Input list commands; GUI thread.
    void ChooseInputFiles(wxCommandEvent& event);
    void RemoveSelected(wxCommandEvent& event);
    void ClearList(wxCommandEvent& event);
    /// Starts an add-files thread for `paths` (absolute paths).
    void StartAddFiles(const wxArrayString& paths);
    /// Runs on an add-files thread: checks each path and posts the accepted
    /// entries and one report of the refusals.
    void AddFiles(const wxArrayString& paths, const wxColour& background);
    /// Appends an entry under `parent` (the root for an input) and keeps the
    /// registry in step; the list takes `record`. GUI thread.
    wxTreeItemId AppendEntry(const wxTreeItemId& parent, const wxString& label,
                             MyTreeItemData* record);

    /// Mouse events no window handled, handed on by the application object.
    void OnMouseWheel(wxMouseEvent& event);
    void OnMouseMotion(wxMouseEvent& event);

    // Enlargement and output directory; GUI thread.
    void OnEnlargementChanged(wxCommandEvent& event);
    void OnOutputDirChanged(wxCommandEvent& event);
    void ChooseOutputDir(wxCommandEvent& event);
    /// The information text of an entry: where it is and how large the
    /// result will be in pixels and inches. Empty while files are added.
    wxString InformationText(const wxTreeItemId& item) const;

    /// The folder offered when none is stored: the desktop's documents
    /// folder, or the home folder.
    static wxString DefaultDirectory();

    // The four notifications; any thread, never waits.
    void PostRefresh();
    void PostShowEntry(const wxTreeItemId& item);
    void PostAddEntry(const wxString& label, MyTreeItemData* record, Thumbnail thumbnail,
                      const wxString& reservedPath);
    void PostError(const wxString& message);

    bool IsBusy() const { return running.load() || adding.load() > 0; }

    // The batch run. OnProcess starts it, or cancels the one running.
    void OnProcess(wxCommandEvent& event);
    /// The run-state switches; GUI thread.
    void ShowRunning();
    void ShowIdle();

    // What the job and the engine need of the window. Called from the batch
    // thread and the engine's threads; each hands its work to the GUI thread
    // and never waits for it.
    void SetFileProgress(int value) override;
    bool PreviewEnabled() const override { return previewEnabled.load(); }
    void ShowPreview(const wxImage& image) override;
    int TargetDpi() const override { return targetDpi.load(); }
    void ShowPicture(std::shared_ptr<SharedPicture> picture) override;
    void KeepPicture(std::unique_ptr<wxImage> picture) override;

    MyTreeCtrl* inputList = nullptr;
    wxTreeItemId rootItem;
    wxImageList* imageList = nullptr;
    wxSlider* enlargementSlider = nullptr;
    wxTextCtrl* outputDirText = nullptr;
    MyStaticText* factorLabel = nullptr;
    wxGauge* fileGauge = nullptr;
    wxGauge* totalGauge = nullptr;
    wxString outputDir;
    int factor = 2;
    PreviewCanvas* previewCanvas = nullptr;
    MyDropTarget* dropTarget = nullptr;
    wxButton* processButton = nullptr;
    MyFrame* frame = nullptr;
    std::atomic<bool> running{false};
    CancelFlag abort{0};
    /// How many add-files threads are at work; the panel is busy while any is.
    std::atomic<int> adding{0};
    std::atomic<bool> stop{false};
    /// Read by the engine at the start of every image.
    std::atomic<bool> previewEnabled{true};
    /// Read by the batch thread for every file, written by the dialog.
    std::atomic<int> targetDpi{300};

    /// The list's entries as other threads may see them.
    EntryRegistry registry;

private:
    void CreateControls();
    void LoadSettings();
    void SaveSettings();
    void OnItemTooltip(wxTreeEvent& event);

    void OnListKeyDown(wxTreeEvent& event);
    void OnItemActivated(wxTreeEvent& event);
    void OnItemCollapsing(wxTreeEvent& event);
    void OnItemDeleted(wxTreeEvent& event);

    void OnRefreshNotice(wxCommandEvent& event);
    void OnShowEntryNotice(wxCommandEvent& event);
    void OnAddEntryNotice(wxCommandEvent& event);
    void OnErrorNotice(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(MyDialog);
    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
