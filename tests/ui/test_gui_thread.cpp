// Reaching the GUI thread from workers: calls that wait for their result,
// also while a modal box is open, and the settings store's place.
#include <thread>

#include <wx/config.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/panel/GuiCall.h"
#include "ui/panel/MyDialog.h"
#include "ui/shell/MyFrame.h"
#include "ui/shell/SettingsStore.h"

namespace quillon {
namespace {

TEST(GuiThread, WorkerWaitsForACallOnTheGuiThreadEvenDuringAModalBox)
{
    test::ResetSettings();
    test::MainWindow window;
    std::atomic<int> result{0};
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        result = RunOnGui(window.panel, [&] {
            ranOnMain = wxThread::IsMain();
            return 42;
        });
    });
    // The GUI thread sits in a modal box meanwhile; the call still runs.
    class WaitInBox : public wxModalDialogHook {
    public:
        explicit WaitInBox(std::atomic<int>& result) : result(result) { Register(); }
        ~WaitInBox() override { Unregister(); }
        int Enter(wxDialog*) override
        {
            test::PumpUntil([&] { return result.load() != 0; }, 5000);
            return wxID_OK;
        }
        void Exit(wxDialog*) override {}

    private:
        std::atomic<int>& result;
    } box(result);
    wxMessageDialog(window.frame, "busy", "Quillon").ShowModal();
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_TRUE(ranOnMain.load());
}

TEST(GuiThread, CallToAHandlerThatIsGoneFailsInsteadOfHanging)
{
    auto* handler = new wxEvtHandler;
    bool failed = false;
    std::thread worker([&] {
        try {
            RunOnGui(handler, [&] { return 1; });
        } catch (const std::future_error&) {
            failed = true;
        }
    });
    // Destroy the handler with the call still queued on it (no events are
    // handled meanwhile).
    wxMilliSleep(200);
    delete handler;
    worker.join();
    EXPECT_TRUE(failed);
}

TEST(SettingsStore, LivesInTheDesktopsConfigurationDirectoryWhichIsCreated)
{
    test::TempDir home;
    const wxString previous = wxGetenv("XDG_CONFIG_HOME");
    const wxString config = home / "cfg";
    wxSetEnv("XDG_CONFIG_HOME", config);
    EXPECT_EQ(SettingsFilePath(), config + "/Corvane/Quillon.conf");
    InstallSettingsStore();
    wxConfigBase::Get()->Write("Window/x", 123);
    delete wxConfigBase::Set(nullptr); // writes the file out
    EXPECT_NE(test::ReadFile((config + "/Corvane/Quillon.conf").ToStdString()).find("x=123"),
              std::string::npos);
    if (previous.empty())
        wxUnsetEnv("XDG_CONFIG_HOME");
    else
        wxSetEnv("XDG_CONFIG_HOME", previous);
    test::ResetSettings();
}

} // namespace
} // namespace quillon
