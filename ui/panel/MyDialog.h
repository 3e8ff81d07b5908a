// The main panel: the input list, the enlargement and output controls, the
// gauges, the Process button and the preview canvas. It is also where the
// background threads report to: they post one of four notifications, and
// every other widget operation they need is a call of the panel that runs
// here on the GUI thread.
//
// The definitions are split by topic: construction and layout
// (MyDialog.cpp), settings and the output controls (MyDialogSettings.cpp),
// the input list (MyDialogInputList.cpp), the batch run (MyDialogRun.cpp) and
// the notifications (MyDialogNotices.cpp).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <wx/panel.h>

#include "batch/JobPanel.h"
#include "batch/OutputFormat.h"
#include "core/CancelFlag.h"
#include "ui/panel/EntryRegistry.h"
#include "ui/panel/MyStaticText.h"
#include "ui/panel/MyTreeCtrl.h"
#include "ui/panel/Thumbnail.h"

class wxButton;
class wxGauge;
class wxImageList;
class wxSlider;
class wxTextCtrl;

namespace quillon {

class MyDropTarget;
class PanelHost;
class PreviewCanvas;

class MyDialog : public wxPanel, public JobPanel {
public:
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
    /// entries and one report of the refusals. `background` is the list's
    /// colour.
    void AddFiles(const wxArrayString& paths, RgbBytes background);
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
    /// The information text of an entry: where it is, how large the result
    /// will be in pixels and inches, and (for an input) the format it will be
    /// written in. Empty while files are added.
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

    // The steps of a run as the list and the gauges show them; the batch
    // thread hands each to the GUI thread. Every file is known by its index
    // among the files StartRun returned.
    /// The files listed now, in order; shows the running state and sets the
    /// total gauge to their count.
    std::vector<wxFileName> StartRun();
    /// Appends the output entry of file `index` ("Creating file <name>"),
    /// with the enlarged size, under its input entry.
    wxTreeItemId AddOutputEntry(std::size_t index, const wxFileName& output);
    /// File `index` is done: it counts on the total gauge, and its output
    /// entry, if any, is labelled with the name it was written under
    /// (`output`) when the file was written, or deleted when it was not.
    void EndOutputEntry(std::size_t index, bool written, const wxFileName& output);
    /// Idle again with both gauges at 0; `report`, unless empty, is shown in
    /// an error box. The run is over when this returns.
    void EndRun(const wxString& report);

    // What the job and the engine need of the window. Called from the batch
    // thread and the engine's threads; each hands its work to the GUI thread
    // and never waits for it.
    void SetFileProgress(int value) override;
    bool PreviewEnabled() const override { return previewEnabled.load(); }
    bool KeepsPictures() const override { return true; }
    void ShowPreview(const wxImage& image) override;
    int TargetDpi() const override { return targetDpi.load(); }
    /// A picture reduced by `shrink` is shown with a caption that says so.
    void ShowPicture(std::shared_ptr<SharedPicture> picture, std::uint32_t shrink = 1) override;
    void KeepPicture(std::unique_ptr<wxImage> picture, std::uint32_t shrink = 1) override;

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
    /// The format of every output of the next run; GUI thread only.
    OutputFormat outputFormat = OutputFormat::Same;
    PreviewCanvas* previewCanvas = nullptr;
    MyDropTarget* dropTarget = nullptr;
    wxButton* processButton = nullptr;
    /// The window that holds the panel, if it has menus to switch.
    PanelHost* host = nullptr;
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
    /// A listed file of the run, as far as its entries go; GUI thread only.
    struct RunEntry {
        wxTreeItemId input;
        wxTreeItemId output; // while the file is being made
        wxString outputName;
        int width = 0; // of the input picture
        int height = 0;
        int imageIndex = -1;
    };

    /// The output name of the file being made, for the caption of its
    /// picture; empty between files.
    wxString CurrentOutputName() const;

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

    std::vector<RunEntry> runEntries;
    int runFactor = 2; // the factor the run was started with
    int runEnded = 0;  // files of the run that are done

    wxDECLARE_DYNAMIC_CLASS(MyDialog);
    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
