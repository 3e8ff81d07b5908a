// The program's one top-level window: the main panel inside, the menu bar,
// the busy rule on closing and the window geometry kept between runs. It
// holds the panel; the panel sees it only as its PanelHost.
#pragma once

#include <wx/frame.h>

#include "batch/OutputFormat.h"
#include "ui/panel/PanelHost.h"

namespace quillon {

class MyDialog;

class MyFrame : public wxFrame, public PanelHost {
public:
    /// The geometry keys' floors.
    static constexpr int kMinClientWidth = 310;
    static constexpr int kMinClientHeight = 620;

    MyFrame() = default;
    MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
            const wxSize& size, long style, const wxString& name);
    ~MyFrame() override;

    void SetPanel(MyDialog* dialog) { panel = dialog; }
    MyDialog* Panel() const { return panel; }

    /// Sets the check mark of "Preview images".
    void SetPreviewCheck(bool checked);
    /// Selects the item of `format` in "Output format".
    void SetOutputFormatCheck(OutputFormat format);
    /// Enables or disables the commands a batch run must not meet.
    void EnableMenus(bool enable) override;

private:
    void OnAddFiles(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnClearAll(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnPreviewImages(wxCommandEvent& event);
    void OnTargetDPI(wxCommandEvent& event);
    void OnOutputFormat(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    MyDialog* panel = nullptr;

    wxDECLARE_DYNAMIC_CLASS(MyFrame);
    wxDECLARE_EVENT_TABLE();
};

/// The menu bar, with "Preview images" checked and "Same as input" chosen.
wxMenuBar* CreateMenuBar();

/// Makes the main frame and its panel as the program does at start-up, with
/// the geometry from the settings store; not yet shown.
MyFrame* CreateMainFrame();

} // namespace quillon
