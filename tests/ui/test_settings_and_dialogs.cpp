// The panel's enlargement, output directory, information text and settings;
// the target resolution dialog, the About box and the help command.
#include <sys/stat.h>

#include <wx/dirdlg.h>
#include <wx/menu.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/WindowIds.h"
#include "ui/panel/MyDialog.h"
#include "ui/shell/About.h"
#include "ui/shell/MyFrame.h"
#include "ui/shell/TargetDPI.h"
#include "ui/shell/UserManual.h"

namespace quillon {
namespace {

using test::DialogAnswer;
using test::MainWindow;

// Fixture for tests that drive a real main window. The helpers skip the pointer and keyboard:
// entries go straight into the list and menu commands are delivered as events, so a command's
// handler has finished by the time the helper returns.
class PanelSettingsTest : public testing::Test {
protected:
    // Must come before a test creates its window, because the window takes its starting values
    // from the stored settings.
    void SetUp() override { test::ResetSettings(); }

    // Appends straight to the list without the thread that checks files, so the paths need not
    // exist and the sizes are simply what the caller claims. An invalid `parent` means a top-level
    // input entry, while a valid one makes an output entry below it.
    wxTreeItemId AddEntry(MyDialog* panel, const wxString& path, int w, int h,
                          const wxTreeItemId& parent = wxTreeItemId())
    {
        return panel->AppendEntry(parent.IsOk() ? parent : panel->rootItem, "entry",
                                  new MyTreeItemData(wxFileName(path), w, h, -1));
    }
    // Sends the command synchronously. A command that opens a modal dialog therefore needs a live
    // DialogAnswer before this call. The event does not move a check mark, so tests of checkable
    // items call Check first.
    void Menu(MainWindow& window, int id)
    {
        wxCommandEvent command(wxEVT_MENU, id);
        window.frame->ProcessWindowEvent(command);
    }
};

TEST_F(PanelSettingsTest, SliderSetsTheFactorAndItsLabel)
{
    MainWindow window;
    // Starts at 2 because a new window already shows 2x, so the first step is a real change. The
    // later steps also go down, to catch a label that only follows upwards.
    const std::pair<int, const char*> steps[] = {
        {2, "4x"}, {3, "8x"}, {4, "16x"}, {1, "2x"}, {3, "8x"}};
    for (auto [value, label] : steps) {
        window.SetFactor(value);
        // The slider holds the exponent, not the factor: position 3 gives 1 << 3 = 8, labelled
        // "8x".
        EXPECT_EQ(window.panel->factor, 1 << value);
        EXPECT_EQ(window.panel->factorLabel->GetLabel(), label);
    }
}

TEST_F(PanelSettingsTest, InformationTextGivesPixelAndPrintSizesAndTheFormat)
{
    MainWindow window;
    MyDialog* panel = window.panel;
    // The percent signs in the name would garble the text if the path were ever used as a format
    // string.
    const wxTreeItemId photo = AddEntry(panel, "/pics/photo 100% %d.jpg", 640, 480);
    const wxTreeItemId big = AddEntry(panel, "/pics/big.png", 3000, 2000);
    const wxTreeItemId gif = AddEntry(panel, "/pics/anim.GIF", 20, 10);
    // A child entry records the size already enlarged, here 640x480 times 4. Its text must show
    // that size unchanged, whatever the slider says.
    const wxTreeItemId output = AddEntry(panel, "/out/photo - 4 1.jpg", 2560, 1920, photo);
    // Print sizes are pixels divided by resolution, to two significant digits: 2560 / 300 = 8.53
    // gives 8.5, 7680 / 300 = 25.6 gives 26, and 48000 / 300 = 160 turns into 1.6e+02.
    struct Case {
        const char* what;
        wxTreeItemId item;
        int slider, dpi;
        wxString text;
        // Cases that name no format use Same, which keeps the input's own format except for the
        // GIF, which is saved as PNG.
        OutputFormat format = OutputFormat::Same;
    } cases[] = {
        {"input at 4x", photo, 2, 300,
         "/pics/photo 100% %d.jpg\r\nWill enlarge to 2560x1920 pixels, saved as "
         "JPEG\r\n8.5\"x6.4\" "
         "at 300 d.p.i."},
        {"input at 16x", photo, 4, 300,
         "/pics/photo 100% %d.jpg\r\nWill enlarge to 10240x7680 pixels, saved as JPEG\r\n34\"x26\" "
         "at 300 d.p.i."},
        {"hundreds of inches", big, 4, 300,
         "/pics/big.png\r\nWill enlarge to 48000x32000 pixels, saved as PNG\r\n1.6e+02\"x1.1e+02\" "
         "at 300 d.p.i."},
        {"another resolution", photo, 2, 150,
         "/pics/photo 100% %d.jpg\r\nWill enlarge to 2560x1920 pixels, saved as JPEG\r\n17\"x13\" "
         "at "
         "150 d.p.i."},
        {"output entry", output, 3, 300,
         "/out/photo - 4 1.jpg (2560x1920 pixels)\r\n8.5\"x6.4\" at 300 d.p.i."},
        {"no resolution", photo, 1, 0,
         "/pics/photo 100% %d.jpg\r\nWill enlarge to 1280x960 pixels, saved as JPEG\r\nno print "
         "size "
         "at 0 d.p.i."},
        {"a GIF is saved as PNG", gif, 1, 0,
         "/pics/anim.GIF\r\nWill enlarge to 40x20 pixels, saved as PNG\r\nno print size at 0 "
         "d.p.i."},
        {"PNG chosen", photo, 1, 0,
         "/pics/photo 100% %d.jpg\r\nWill enlarge to 1280x960 pixels, saved as PNG\r\nno print "
         "size "
         "at 0 d.p.i.",
         OutputFormat::Png},
        {"TIFF chosen", gif, 1, 0,
         "/pics/anim.GIF\r\nWill enlarge to 40x20 pixels, saved as TIFF\r\nno print size at 0 "
         "d.p.i.",
         OutputFormat::Tiff},
        {"JPEG chosen", big, 1, 0,
         "/pics/big.png\r\nWill enlarge to 6000x4000 pixels, saved as JPEG\r\nno print size at 0 "
         "d.p.i.",
         OutputFormat::Jpeg},
        {"WebP chosen", photo, 1, 0,
         "/pics/photo 100% %d.jpg\r\nWill enlarge to 1280x960 pixels, saved as WebP\r\nno print "
         "size "
         "at 0 d.p.i.",
         OutputFormat::Webp},
        {"an output entry's name shows its format", output, 1, 300,
         "/out/photo - 4 1.jpg (2560x1920 pixels)\r\n8.5\"x6.4\" at 300 d.p.i.", OutputFormat::Png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three inputs to the text are set on each pass, so no case depends on what the one
        // before it left behind.
        window.SetFactor(c.slider);
        panel->targetDpi = c.dpi;
        panel->outputFormat = c.format;
        // Asked the way the list asks: the event goes to the list itself.
        wxTreeEvent ask(wxEVT_TREE_ITEM_GETTOOLTIP, panel->inputList, c.item);
        panel->inputList->GetEventHandler()->ProcessEvent(ask);
        // The answer travels back in the event itself: the handler puts the tooltip text in its
        // label.
        EXPECT_EQ(ask.GetLabel(), c.text);
    }
    panel->adding = 1; // while files are being added every text is empty
    EXPECT_EQ(panel->InformationText(photo), "");
    // A raised count also makes the frame refuse to close, so it is put back before the window
    // goes away.
    panel->adding = 0;
}

TEST_F(PanelSettingsTest, TooltipGoesInTheEmptyAreaBelowTheLastEntry)
{
    MainWindow window;
    MyDialog* panel = window.panel;
    AddEntry(panel, "/pics/a.png", 64, 48);
    test::Pump(30);
    // Plants a stale text first; otherwise the final check for an empty tooltip could pass without
    // anything being cleared.
    panel->inputList->SetToolTip("/pics/a.png ...");
    // Motion that no window handles reaches the panel through the application.
    wxMouseEvent move(wxEVT_MOTION);
    // Five pixels above the bottom edge of the list, well below its single entry.
    move.SetPosition(wxPoint(20, panel->inputList->GetClientSize().y - 5));
    // An event made by hand has no source window, so the list is named as the one the pointer
    // moved over.
    move.SetEventObject(panel->inputList);
    panel->inputList->GetEventHandler()->ProcessEvent(move);
    EXPECT_EQ(panel->inputList->GetToolTipText(), "");
}

TEST_F(PanelSettingsTest, ChoosingAnOutputDirectory)
{
    test::TempDir dir;
    MainWindow window;
    MyDialog* panel = window.panel;
    const wxString before = panel->outputDir;
    wxString shownCaption;
    {
        // Sets a path and then cancels, which shows that the answer decides and not the path left
        // in the dialog. The block ends the hook's life before the rest of the test.
        DialogAnswer cancel([&](wxDialog* dialog) {
            shownCaption = static_cast<wxDirDialog*>(dialog)->GetMessage();
            static_cast<wxDirDialog*>(dialog)->SetPath(dir.Path());
            return wxID_CANCEL;
        });
        wxCommandEvent choose(wxEVT_BUTTON, ids::kChooseDirButton);
        panel->ProcessWindowEvent(choose);
    }
    EXPECT_EQ(shownCaption, "Choose output directory");
    EXPECT_EQ(panel->outputDir, before);
    // The desktop's folder chooser cannot be given an answer without being
    // shown, so the chosen folder arrives the way the chooser hands it on: as
    // the field's new text.
    panel->outputDirText->SetValue(dir.Path());
    // SetValue sends a text event, unlike ChangeValue, so the panel has already taken over the new
    // directory here.
    EXPECT_EQ(panel->outputDir, dir.Path());
    EXPECT_EQ(panel->outputDirText->GetValue(), dir.Path());
    EXPECT_EQ(panel->outputDirText->GetToolTipText(), dir.Path());
}

TEST_F(PanelSettingsTest, SettingsComeBackOnTheNextStartExceptTheSlider)
{
    test::TempDir in, out;
    // The working directory belongs to the whole process and this test moves it twice, so the
    // original is kept to return to.
    const wxString cwd = wxGetCwd();
    {
        MainWindow window;
        EXPECT_EQ(window.panel->targetDpi.load(), 300);
        EXPECT_TRUE(window.panel->previewEnabled);
        EXPECT_EQ(window.panel->outputDir, MyDialog::DefaultDirectory());
        window.panel->outputDirText->SetValue(out.Path());
        window.panel->targetDpi = 150;
        window.SetFactor(3);
        // Check only moves the mark and sends no event; the command that follows makes the panel
        // act on the new state.
        window.frame->GetMenuBar()->Check(ids::kPreviewMenu, false);
        Menu(window, ids::kPreviewMenu);
        window.frame->GetMenuBar()->Check(ids::kFormatTiffMenu, true);
        Menu(window, ids::kFormatTiffMenu);
        wxSetWorkingDirectory(in.Path()); // as the file dialog leaves it
        // The working directory at this moment is what ends up as InDir, so it had to be changed
        // before closing.
        ASSERT_TRUE(window.CloseAndWait());
    }
    const std::string stored = test::FlushSettings();
    // The line break in each pattern pins the end of the value: without it, TargetDPI=1500 would
    // also match.
    EXPECT_NE(stored.find("OutDir=" + out.Path() + "\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("InDir=" + in.Path() + "\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("TargetDPI=150\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Preview=0\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("OutputFormat=tif\n"), std::string::npos) << stored;

    // Moves away from the input folder, so that finding it current again below proves the new
    // window restored it from the settings.
    wxSetWorkingDirectory(cwd);
    MainWindow again;
    EXPECT_EQ(again.panel->outputDir, out.Path());
    EXPECT_EQ(wxGetCwd(), in.Path());
    EXPECT_EQ(again.panel->targetDpi.load(), 150);
    EXPECT_FALSE(again.panel->previewEnabled);
    EXPECT_FALSE(again.frame->GetMenuBar()->IsChecked(ids::kPreviewMenu));
    EXPECT_EQ(again.panel->outputFormat, OutputFormat::Tiff);
    EXPECT_TRUE(again.frame->GetMenuBar()->IsChecked(ids::kFormatTiffMenu));
    // The slider stood at 3, or 8x, when the first window closed, yet the new one starts at 2x.
    EXPECT_EQ(again.panel->factorLabel->GetLabel(), "2x");
    wxSetWorkingDirectory(cwd);
}

TEST_F(PanelSettingsTest, StoredValuesAreTakenAsTheyAre)
{
    // Values the interface would not produce: the resolution dialog stops at 0, yet -5 is kept
    // unclamped, and any non-zero Preview such as 7 counts as on.
    test::ResetSettings(
        "[Dialog]\nOutDir=/no/such/dir\nInDir=/no/such/dir\nTargetDPI=-5\nPreview=7\n");
    const wxString cwd = wxGetCwd();
    // Made before the window so that a message box raised during start-up is recorded too.
    test::DialogRecorder boxes;
    MainWindow window;
    EXPECT_EQ(window.panel->outputDir, "/no/such/dir");
    EXPECT_EQ(wxGetCwd(), cwd) << "a missing input folder keeps the current one";
    EXPECT_EQ(window.panel->targetDpi.load(), -5);
    EXPECT_TRUE(window.panel->previewEnabled);
    test::Pump(30);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PanelSettingsTest, TargetResolutionDialogEditsThePanelsValue)
{
    MainWindow window;
    window.panel->targetDpi = 300;
    // Each step starts from the value the previous one stored. Cancelling 77 leaves 150, 0 is
    // accepted, and 2000000 is cut to the spin control's maximum of 1000000.
    struct Step {
        int typed;
        int answer;
        int stored;
    } steps[] = {{150, wxID_OK, 150},
                 {77, wxID_CANCEL, 150},
                 {0, wxID_OK, 0},
                 {1000000, wxID_OK, 1000000},
                 {2000000, wxID_OK, 1000000}};
    for (const Step& step : steps) {
        // No valid resolution is -1, so the comparison after the command fails if the dialog never
        // opened.
        int shown = -1;
        wxString caption, boxLabel;
        DialogAnswer answer([&](wxDialog* dialog) {
            auto* dpi = dynamic_cast<TargetDPI*>(dialog);
            EXPECT_NE(dpi, nullptr);
            // A fatal assertion cannot be used in a lambda that returns a value, so the null case
            // leaves by hand, with a cast that keeps both return types int.
            if (dpi == nullptr)
                return int(wxID_CANCEL);
            caption = dpi->GetTitle();
            EXPECT_EQ(dpi->GetId(), 10015);
            EXPECT_EQ(dpi->spin->GetId(), 10016);
            EXPECT_EQ(dpi->spin->GetMin(), 0);
            EXPECT_EQ(dpi->spin->GetMax(), 1000000);
            EXPECT_NE(dpi->FindWindow(ids::kDpiOk), nullptr);
            EXPECT_NE(dpi->FindWindow(ids::kDpiCancel), nullptr);
            // Read before the new number is typed, since this is what the dialog took from the
            // panel.
            shown = dpi->spin->GetValue();
            dpi->spin->SetValue(step.typed);
            return step.answer;
        });
        const int before = window.panel->targetDpi;
        Menu(window, ids::kTargetDpiMenu);
        EXPECT_EQ(shown, before);
        EXPECT_EQ(caption, "Quillon");
        EXPECT_EQ(window.panel->targetDpi.load(), step.stored) << step.typed;
    }
    // The command stays available during a run.
    window.panel->running = true;
    // The dialog is modal, so without an answer the command would not return.
    DialogAnswer ok([](wxDialog*) { return int(wxID_OK); });
    Menu(window, ids::kTargetDpiMenu);
    window.panel->running = false;
}

TEST_F(PanelSettingsTest, AboutBoxIsFreshEachTimeWithPictureAndText)
{
    MainWindow window;
    int opened = 0;
    DialogAnswer look([&](wxDialog* dialog) {
        ++opened;
        EXPECT_STREQ(dialog->GetClassInfo()->GetClassName(), L"About");
        EXPECT_EQ(dialog->GetTitle(), "About Quillon...");
        EXPECT_NE(dialog->GetSize(), wxSize(500, 300)) << "sized to its controls";
        // Found by its window name, whereas the text below is found by id.
        auto* picture = dynamic_cast<wxStaticBitmap*>(dialog->FindWindow("staticBitmap"));
        EXPECT_NE(picture, nullptr);
        if (picture != nullptr) {
            EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(200, 256));
        }
        auto* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(ids::kAboutText));
        EXPECT_NE(text, nullptr);
        if (text != nullptr) {
            EXPECT_FALSE(text->IsEditable());
            for (const char* part : {"Corvane", "Quillon " QUILLON_TEST_VERSION,
                                     "All rights reserved", "https://", "Independent JPEG Group"})
                EXPECT_NE(text->GetValue().Find(part), wxNOT_FOUND) << part;
        }
        EXPECT_NE(dialog->FindWindow(wxID_OK), nullptr);
        // The count picks the answer, so the second opening also shows that closing the first box
        // did not prevent another.
        return int(opened == 1 ? wxID_OK : wxID_CANCEL); // OK, then the close box
    });
    Menu(window, ids::kAboutMenu);
    Menu(window, ids::kAboutMenu);
    EXPECT_EQ(opened, 2);
}

TEST_F(PanelSettingsTest, HelpOpensTheManualBesideTheProgramWithTheDesktopsViewer)
{
    // A viewer for HTML documents, as a desktop would register one. The
    // toolkit lowercases the command it reads from the entry, so the viewer
    // lives under a lowercase path.
    test::TempDir dir;
    const wxString log = dir / "opened.txt";
    // The process id keeps test programs running at the same time out of each other's folder.
    const wxString viewerDir = wxString::Format("/tmp/quillon-viewer-%lu", wxGetProcessId());
    wxFileName::Mkdir(viewerDir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString viewer = viewerDir + "/viewer.sh";
    // The script records its first argument without a trailing line break, so the log can be
    // compared with the manual's path as it stands.
    test::WriteFile(viewer.ToStdString(),
                    "#!/bin/sh\nprintf '%s' \"$1\" > '" + log.ToStdString() + "'\n");
    ASSERT_EQ(::chmod(viewer.fn_str(), 0755), 0);
    // Without XDG_DATA_HOME, or with it empty, the desktop standard falls back to .local/share in
    // the home folder.
    wxString dataHome = wxGetenv("XDG_DATA_HOME");
    if (dataHome.empty())
        dataHome = wxGetHomeDir() + "/.local/share";
    const wxString applications = dataHome + "/applications";
    wxFileName::Mkdir(applications, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString entry = applications + "/quillon-test-viewer.desktop";
    // The desktop replaces %f with the path of the one file to open, which becomes the script's
    // first argument.
    test::WriteFile(entry.ToStdString(), "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" +
                                             viewer.ToStdString() + " %f\nMimeType=text/html;\n");

    MainWindow window;
    const wxString cwd = wxGetCwd();
    wxSetWorkingDirectory(dir.Path()); // not where the manual is looked for
    Menu(window, ids::kHelpMenu);
    wxSetWorkingDirectory(cwd);
    // The viewer is a separate process that may start after the command returns, so its log file
    // is waited for.
    const bool opened = test::PumpUntil([&] { return wxFileExists(log); }, 5000);
    // Cleaned up before the assertion, which would leave the test on failure and keep this viewer
    // registered for the user. The script goes first because wxRmdir removes only an empty folder.
    wxRemoveFile(entry);
    wxRemoveFile(viewer);
    wxRmdir(viewerDir);
    ASSERT_TRUE(opened) << "the desktop's HTML viewer was not started";
    // The shell creates the log before printf fills it, so its existence alone does not mean the
    // path has been written.
    test::Pump(100);
    EXPECT_EQ(wxString(test::ReadFile(log.ToStdString())), ExecutableDir() + "/UserManual.htm");
}

} // namespace
} // namespace quillon
