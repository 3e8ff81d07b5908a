/*
 * Runs the real main window inside the test process and drives it with the events a user's actions
 * would send. No event loop runs by itself here: a notice queued by a worker thread takes effect
 * only while Pump or PumpUntil is handling events, so each action is followed by a wait on one of
 * the panel's atomic counters or flags and a short pump for late notices. Settings go through one
 * temporary file, which is read back as text after a flush.
 */
#include "GuiTestSupport.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "support/TestSupport.h"
#include "ui/WindowIds.h"
#include "ui/panel/MyDialog.h"
#include "ui/shell/MyFrame.h"
#include "ui/shell/Quillon.h"

namespace quillon::test {

wxString SavePicture(const wxString& path, int width, int height)
{
    EXPECT_TRUE(MakeNaturalImage(width, height).SaveFile(path)) << path;
    return path;
}

std::vector<wxTreeItemId> ChildrenOf(const wxTreeCtrl& list, const wxTreeItemId& parent)
{
    std::vector<wxTreeItemId> items;
    wxTreeItemIdValue cookie;
    for (auto item = list.GetFirstChild(parent, cookie); item.IsOk();
         item = list.GetNextChild(parent, cookie))
        items.push_back(item);
    return items;
}

MyTreeItemData* RecordOf(const wxTreeCtrl& list, const wxTreeItemId& item)
{
    return static_cast<MyTreeItemData*>(list.GetItemData(item));
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The deadline is looked at only after `done` has failed, so the condition is tested at least
    // once even with a timeout of zero.
    const wxLongLong end = wxGetLocalTimeMillis() + timeoutMs;
    while (!done()) {
        if (wxGetLocalTimeMillis() > end)
            return false;
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(5);
    }
    // `done` often watches an atomic that a worker changes near its end, so notices queued just
    // before that may still be waiting and are handled here.
    wxTheApp->ProcessPendingEvents();
    return true;
}

void Pump(int ms)
{
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    while (wxGetLocalTimeMillis() < end) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(5);
    }
}

wxString TestSettingsPath()
{
    static const wxString path = wxFileName::CreateTempFileName("quillon-settings");
    return path;
}

void ResetSettings(const std::string& contents)
{
    // The old store goes first because a wxFileConfig writes unsaved changes when destroyed, which
    // would otherwise overwrite the new contents. Set returns the previous store, and deleting
    // null does nothing.
    delete wxConfigBase::Set(nullptr);
    // The stream is a temporary, so the text is on disk before the next statement reads it.
    std::ofstream(TestSettingsPath().ToStdString(), std::ios::trunc) << contents;
    wxConfigBase::Set(new wxFileConfig("Quillon", "Corvane", TestSettingsPath(), wxEmptyString,
                                       wxCONFIG_USE_LOCAL_FILE));
}

std::string FlushSettings()
{
    wxConfigBase::Get()->Flush();
    std::ifstream in(TestSettingsPath().ToStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int DialogRecorder::Enter(wxDialog* dialog)
{
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
        boxes.push_back({box->GetTitle(), box->GetMessage()});
    else if (auto* files = dynamic_cast<wxFileDialog*>(dialog))
        boxes.push_back({files->GetMessage(), files->GetWildcard()});
    else
        boxes.push_back({dialog->GetTitle(), wxString()});
    // Any result other than wxID_NONE makes ShowModal return it without showing the dialog.
    return answer;
}

MainWindow::MainWindow()
{
    frame = CreateMainFrame();
    panel = frame->Panel();
    static_cast<Quillon*>(wxTheApp)->SetPanel(panel);
    frame->Show(true);
    PumpUntil([this] { return frame->IsShownOnScreen(); }, 3000);
    Pump(50);
}

MainWindow::~MainWindow()
{
    // After a successful CloseAndWait both pointers dangle, so nothing below may touch them.
    if (gone)
        return;
    PumpUntil([this] { return panel->adding.load() == 0; });
    // A run still going (a test that failed half-way) is cancelled and waited
    // for: its thread uses the panel until it ends.
    if (panel->running.load()) {
        panel->stop = true;
        panel->abort = 1;
        PumpUntil([this] { return !panel->running.load(); }, 600000);
    }
    // A top-level window is deleted later, from the event loop, hence the pump.
    frame->Destroy();
    Pump(20);
}

void MainWindow::AddAndWait(const std::vector<wxString>& paths)
{
    wxArrayString list;
    for (const wxString& path : paths)
        list.Add(path);
    panel->StartAddFiles(list);
    ASSERT_TRUE(PumpUntil([this] { return panel->adding.load() == 0; }));
    Pump(20); // the last notifications
}

bool MainWindow::CloseAndWait(bool force)
{
    wxWeakRef<wxFrame> watch(frame);
    frame->Close(force);
    // A refused close uses up the whole 400 ms, since the weak reference clears only when the
    // frame is destroyed.
    PumpUntil([&] { return !watch; }, 400);
    gone = !watch;
    return gone;
}

void MainWindow::SetFactor(int exponent)
{
    // SetValue sends no event, so the panel is told by hand.
    panel->enlargementSlider->SetValue(exponent);
    wxCommandEvent moved(wxEVT_SLIDER, ids::kEnlargementSlider);
    moved.SetInt(exponent);
    panel->enlargementSlider->ProcessWindowEvent(moved);
}

void MainWindow::PressProcess()
{
    wxCommandEvent click(wxEVT_BUTTON, ids::kProcessButton);
    click.SetEventObject(panel->processButton);
    panel->processButton->ProcessWindowEvent(click);
}

bool MainWindow::RunAndWait()
{
    PressProcess();
    // A press that starts no run leaves `running` false, and this returns true at once.
    const bool ended = PumpUntil([this] { return !panel->running.load(); }, 60000);
    Pump(50);
    return ended;
}

} // namespace quillon::test
