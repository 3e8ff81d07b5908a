// main() for the window tests: the program's own application object, with a
// settings file in a temporary place, under a display (the test command
// starts a virtual one). A failed toolkit assertion fails the running test
// instead of opening a box that nobody closes.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/config.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "GuiTestSupport.h"
#include "batch/input/ImageHandlers.h"
#include "ui/shell/Quillon.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE() << "toolkit assertion at " << file << ":" << line << " in " << func << ": "
                  << cond << " " << msg;
}

class TestApp : public quillon::Quillon {
public:
    bool OnInit() override
    {
        wxSetAssertHandler(FailOnAssert);
        // Log messages go to standard error: the toolkit's window log keeps
        // them for a box at exit, which nobody would close.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        quillon::InstallImageHandlers();
        SetVendorName("Corvane");
        SetAppName("Quillon");
        quillon::test::ResetSettings();
        return true;
    }
};

// Every test starts from the default settings, before its fixture builds a
// window from them, as it would in a process of its own.
class FreshSettings : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { quillon::test::ResetSettings(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // listing needs no display
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "The toolkit could not start (DISPLAY=%s).\n",
                     display != nullptr ? display : "");
        return 2;
    }
    if (!wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "The test application did not initialise.\n");
        return 2;
    }
    testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::remove(quillon::test::TestSettingsPath().fn_str()); // one per run, so they would pile up
    return result;
}
