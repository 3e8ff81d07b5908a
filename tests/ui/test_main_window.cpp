// The main window as the program starts it: frame, menus, panel controls,
// geometry kept between runs and the busy rule on closing.
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/WindowIds.h"
#include "ui/panel/MyDialog.h"
#include "ui/panel/PreviewCanvas.h"
#include "ui/shell/MyFrame.h"

namespace quillon {
namespace {

using test::DialogRecorder;
using test::MainWindow;

// Runs a test with the working directory somewhere else, as start-up reads
// the logo from it.
class WorkingDirectory {
public:
    // The initializer runs before the body, so previous holds the old directory by the time the
    // body switches away from it.
    explicit WorkingDirectory(const wxString& dir) : previous(wxGetCwd())
    {
        wxSetWorkingDirectory(dir);
    }
    // Also runs when a failed ASSERT returns from the test early, so the next test starts in the
    // usual directory.
    ~WorkingDirectory() { wxSetWorkingDirectory(previous); }

private:
    wxString previous;
};

// The fixture resets the settings but leaves making the window to each test, which can first store
// other settings or change the directory.
class MainWindowTest : public testing::Test {
protected:
    // Runs before each test body. Without it, the geometry one test stores on closing could reach
    // the window of the next.
    void SetUp() override { test::ResetSettings(); }
};

TEST_F(MainWindowTest, FrameStartsWithItsNameTitleGeometryAndIcons)
{
    MainWindow window;
    MyFrame* frame = window.frame;
    EXPECT_EQ(frame->GetTitle(), "Quillon");
    EXPECT_EQ(frame->GetName(), "frame");
    // The class name is a wide string, hence the L literal; EXPECT_STREQ compares the characters,
    // not the pointers.
    EXPECT_STREQ(frame->GetClassInfo()->GetClassName(), L"MyFrame");
    EXPECT_EQ(frame->GetPosition(), wxPoint(50, 50));
    EXPECT_EQ(frame->GetClientSize(), wxSize(800, 620)) << "the stored default height is raised";
    // The same numbers are the floors for a stored size, see StoredGeometryIsRaisedToItsFloors.
    EXPECT_EQ(frame->GetMinSize(), wxSize(310, 620));
    EXPECT_TRUE(frame->HasFlag(wxTAB_TRAVERSAL));
    EXPECT_TRUE(frame->HasFlag(wxRESIZE_BORDER));

    const wxIconBundle& icons = frame->GetIcons();
    ASSERT_EQ(icons.GetIconCount(), 3u);
    // The lookup by exact size has no fallback to a neighbouring size, so each of the three sides
    // needs an icon of its own.
    for (int side : {16, 32, 48})
        EXPECT_EQ(icons.GetIconOfExactSize(side).GetWidth(), side);
}

// The ids are written as numbers, not as the ids:: constants, so a renumbered constant fails here
// instead of changing both sides of the comparison.
TEST_F(MainWindowTest, MenuBarHasEveryCommandInOrder)
{
    MainWindow window;
    wxMenuBar* bar = window.frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    struct Item {
        int id; // 0 for a separator
        const char* label;
        bool check;
    };
    const std::vector<std::pair<const char*, std::vector<Item>>> menus = {
        {"&File",
         {{10013, "&Add Files...", false},
          {10014, "&Remove", false},
          {10015, "&Clear all", false},
          {0, "", false},
          {10016, "&Exit Quillon", false}}},
        {"&Options",
         {{10020, "&Preview images", true},
          {10019, "&Set target D.P.I. ...", false},
          {10021, "&Output format", false}}},
        {"&Help", {{10017, "&Help", false}, {0, "", false}, {10018, "&About Quillon...", false}}},
    };
    // An ASSERT, because the loop indexes menus by the bar's position; the counts must agree
    // before any entry is read.
    ASSERT_EQ(bar->GetMenuCount(), menus.size());
    for (size_t m = 0; m < menus.size(); ++m) {
        EXPECT_EQ(bar->GetMenuLabel(m), menus[m].first);
        const wxMenuItemList& items = bar->GetMenu(m)->GetMenuItems();
        // Ends the test on a mismatch, as a menu with more items than the table would make
        // menus[m].second[i++] read past its end.
        ASSERT_EQ(items.size(), menus[m].second.size()) << menus[m].first;
        size_t i = 0;
        for (const wxMenuItem* item : items) {
            // The index advances here, before the separator branch can continue, so the table
            // stays in step with the items after a separator.
            const Item& want = menus[m].second[i++];
            SCOPED_TRACE(want.label);
            if (want.id == 0) {
                EXPECT_TRUE(item->IsSeparator());
                continue;
            }
            EXPECT_EQ(item->GetId(), want.id);
            EXPECT_EQ(item->GetItemLabel(), want.label);
            EXPECT_EQ(item->GetHelp(), "");
            EXPECT_EQ(item->IsCheckable(), want.check);
            EXPECT_TRUE(item->IsEnabled());
        }
    }
    EXPECT_TRUE(bar->IsChecked(10020)) << "preview is on by default";

    // "Output format" holds one radio group, "Same as input" chosen.
    const wxMenuItem* format = bar->FindItem(10021);
    ASSERT_NE(format, nullptr);
    // GetSubMenu() gives null for a plain item and is dereferenced below, so this has to stop the
    // test.
    ASSERT_TRUE(format->IsSubMenu());
    // The ids run without a gap from 10022 to 10026 in menu order.
    // MenusFollowThePreviewFlagAndTheRunState relies on that when it subtracts 10022 to get the
    // format's value.
    const std::pair<int, const char*> choices[] = {{10022, "&Same as input"},
                                                   {10023, "&PNG"},
                                                   {10024, "&JPEG"},
                                                   {10025, "&TIFF"},
                                                   {10026, "&WebP"}};
    const wxMenuItemList& items = format->GetSubMenu()->GetMenuItems();
    ASSERT_EQ(items.size(), std::size(choices));
    size_t i = 0;
    for (const wxMenuItem* item : items) {
        const auto& [id, label] = choices[i++];
        SCOPED_TRACE(label);
        EXPECT_EQ(item->GetId(), id);
        EXPECT_EQ(item->GetItemLabel(), label);
        EXPECT_EQ(item->GetKind(), wxITEM_RADIO);
        // Checks the unchosen items too: 10022 must be checked and the other four must not.
        EXPECT_EQ(item->IsChecked(), id == 10022);
    }
}

TEST_F(MainWindowTest, PanelHasEveryControlWithItsIdLabelAndTooltip)
{
    // Must come before the window, which looks for the logo while it is being built. Being
    // declared first, it is also destroyed last, after the window is gone.
    WorkingDirectory logoHere(QUILLON_SOURCE_DIR "/res");
    MainWindow window;
    MyDialog* panel = window.panel;
    EXPECT_EQ(panel->GetId(), 10000);
    EXPECT_STREQ(panel->GetClassInfo()->GetClassName(), L"MyDialog");
    // With this style, command events from the controls stop at the panel and do not travel up to
    // the frame by themselves.
    EXPECT_TRUE(panel->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_EQ(panel->GetParent(), window.frame);
    EXPECT_EQ(panel->host, window.frame);

    // One expected control. The label is compared for buttons only, and a null tooltip means the
    // tooltip is not checked in the loop.
    struct Control {
        int id;
        wxClassInfo* kind;
        const char* label;
        const char* tooltip;
    };
    const Control controls[] = {
        {10001, wxCLASSINFO(MyTreeCtrl), "", "\n"},
        {10002, wxCLASSINFO(wxButton), "Add files", "Add files to process"},
        {10003, wxCLASSINFO(wxButton), "Remove", "Remove selected files from the list"},
        {10004, wxCLASSINFO(wxButton), "Clear", "Remove all files from the selection"},
        {10005, wxCLASSINFO(wxScrolledWindow), "", nullptr},
        {10006, wxCLASSINFO(wxSlider), "",
         "Select the amount of enlargement, this will apply to all of the files in the input list"},
        {10007, wxCLASSINFO(wxTextCtrl), "", nullptr}, // the directory itself, below
        {10008, wxCLASSINFO(wxGauge), "", "Progress of the current file being processed"},
        {10009, wxCLASSINFO(wxGauge), "", "Progress of the enlargement process for all files"},
        {10011, wxCLASSINFO(wxButton), "Process", "Process all of the files in the input list"},
        {10012, wxCLASSINFO(wxButton), "Choose...", "Browse to the output directory"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        wxWindow* control = panel->FindWindow(c.id);
        ASSERT_NE(control, nullptr);
        // IsKindOf also accepts derived classes, so a row may name a base class such as
        // wxScrolledWindow.
        EXPECT_TRUE(control->IsKindOf(c.kind));
        if (c.kind == wxCLASSINFO(wxButton)) {
            EXPECT_EQ(control->GetLabel(), c.label);
        }
        // Null skips the check, while an empty string would demand an empty tooltip. The directory
        // box needs the skip because its tooltip is a path known only at run time.
        if (c.tooltip != nullptr) {
            EXPECT_EQ(control->GetToolTipText(), c.tooltip);
        }
    }

    EXPECT_EQ(panel->inputList->GetName(), "listCtrl");
    EXPECT_TRUE(panel->inputList->HasFlag(wxTR_HIDE_ROOT));
    EXPECT_TRUE(panel->inputList->HasFlag(wxTR_MULTIPLE));
    // The root is hidden on screen but still exists; the files are counted as its children, so an
    // empty list has a root and no children.
    EXPECT_EQ(panel->inputList->GetItemText(panel->rootItem), "Root");
    EXPECT_EQ(panel->inputList->GetChildrenCount(panel->rootItem), 0u);
    // 260 x 130, widened with its group when the buttons below need more room.
    EXPECT_EQ(panel->inputList->GetSize().y, 130);
    EXPECT_GE(panel->inputList->GetSize().x, 260);
    EXPECT_EQ(panel->inputList->GetImageList(), panel->imageList);

    // The slider's position is not the factor: position 1 goes with factor 2 and the label "2x".
    EXPECT_EQ(panel->enlargementSlider->GetValue(), 1);
    EXPECT_EQ(panel->enlargementSlider->GetMin(), 1);
    EXPECT_EQ(panel->enlargementSlider->GetMax(), 4);
    EXPECT_EQ(panel->factor, 2);
    EXPECT_EQ(panel->factorLabel->GetLabel(), "2x");
    EXPECT_FALSE(panel->outputDirText->IsEditable());
    EXPECT_EQ(panel->outputDirText->GetValue(), MyDialog::DefaultDirectory());
    EXPECT_EQ(panel->outputDirText->GetToolTipText(), MyDialog::DefaultDirectory());
    EXPECT_EQ(panel->outputDir, MyDialog::DefaultDirectory());
    for (wxGauge* gauge : {panel->fileGauge, panel->totalGauge}) {
        EXPECT_EQ(gauge->GetValue(), 0);
        EXPECT_EQ(gauge->GetRange(), 100);
    }

    // Every label, in order, and the three groups.
    std::vector<wxString> labels, groups;
    // Children are listed in the order they were created, so the comparisons below also fix that
    // order. Only direct children are visited; a label placed inside another window would be
    // missing from the list.
    for (wxWindow* child : panel->GetChildren()) {
        if (child->GetName() == "staticText") {
            EXPECT_EQ(child->GetId(), wxID_STATIC);
            EXPECT_NE(dynamic_cast<MyStaticText*>(child), nullptr);
            labels.push_back(child->GetLabel());
        }
        if (auto* box = dynamic_cast<wxStaticBox*>(child))
            groups.push_back(box->GetLabel());
    }
    EXPECT_EQ(labels,
              (std::vector<wxString>{"Enlargement", "2x", "Directory", "File progress", "Total"}));
    EXPECT_EQ(groups, (std::vector<wxString>{"InputFiles", "Output", "Progress"}));
    for (wxWindow* child : panel->GetChildren()) {
        if (child->GetName() == "staticText") {
            // The text is measured in the label's own font, so the check holds for whatever font
            // the system uses.
            EXPECT_GE(child->GetSize().x, child->GetTextExtent(child->GetLabel()).x)
                << "label clipped: " << child->GetLabel();
        }
    }

    // The logo from the working directory, top left.
    const wxImage logo(QUILLON_SOURCE_DIR "/res/Corvane.png");
    // Compares the size only, not the pixels.
    EXPECT_EQ(panel->previewCanvas->Image().GetSize(), logo.GetSize());
    EXPECT_EQ(panel->previewCanvas->VisibleRect().x, 0);
    EXPECT_EQ(panel->previewCanvas->VisibleRect().y, 0);
}

TEST_F(MainWindowTest, WithoutALogoTheCanvasIsEmpty)
{
    // Relies on the temporary directory itself holding no logo file.
    WorkingDirectory noLogo(wxFileName::GetTempDir());
    MainWindow window;
    EXPECT_FALSE(window.panel->previewCanvas->Image().IsOk());
}

TEST_F(MainWindowTest, EnlargingTheWindowGivesAllRoomToTheCanvas)
{
    MainWindow window;
    MyDialog* panel = window.panel;
    // Taken before the resize, as the checks below compare against the layout at the default size.
    const wxSize canvasBefore = panel->previewCanvas->GetSize();
    const wxRect listBefore = panel->inputList->GetRect();
    const wxRect processBefore = panel->processButton->GetRect();
    window.frame->SetClientSize(1100, 800);
    // The new size may arrive only after some events. The result needs no check here: if the size
    // is never reached, the canvas comparison below fails.
    test::PumpUntil([&] { return window.frame->GetClientSize() == wxSize(1100, 800); }, 2000);
    test::Pump(50);
    // The client area grows from 800 x 620 to 1100 x 800, and the whole difference of 300 x 180
    // must go to the canvas.
    EXPECT_EQ(panel->previewCanvas->GetSize(), canvasBefore + wxSize(300, 180));
    EXPECT_EQ(panel->inputList->GetRect(), listBefore);
    EXPECT_EQ(panel->processButton->GetRect(), processBefore);
}

// The settings text before start-up, and the position and client size the frame must then have. An
// empty text means nothing is stored, so the defaults apply.
struct GeometryCase {
    const char* stored;
    wxPoint position;
    wxSize client;
};

TEST_F(MainWindowTest, StoredGeometryIsRaisedToItsFloors)
{
    // The second row lies below every floor: -4 becomes 0 for both coordinates, 200 becomes 310
    // and 600 becomes 620. The third sits exactly on the x, width and height floors and stays as
    // it is; the fourth, with a height of 621, is one above and is not rounded down.
    const GeometryCase cases[] = {
        {"", {50, 50}, {800, 620}},
        {"[Window]\nx=-4\ny=-4\nw=200\nh=600\n", {0, 0}, {310, 620}},
        {"[Window]\nx=0\ny=7\nw=310\nh=620\n", {0, 7}, {310, 620}},
        {"[Window]\nx=120\ny=30\nw=900\nh=621\n", {120, 30}, {900, 621}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.stored);
        // Replaces the settings made by SetUp and must precede the window. The window lives inside
        // the loop body, so it is gone before the next row is stored.
        test::ResetSettings(c.stored);
        MainWindow window;
        EXPECT_EQ(window.frame->GetPosition(), c.position);
        EXPECT_EQ(window.frame->GetClientSize(), c.client);
    }
}

TEST_F(MainWindowTest, ClosingStoresPositionAndClientSize)
{
    MainWindow window;
    window.frame->Move(70, 40);
    window.frame->SetClientSize(900, 700);
    // Lets the move and the resize be processed before closing stores the geometry.
    test::Pump(50);
    DialogRecorder boxes;
    ASSERT_TRUE(window.CloseAndWait());
    EXPECT_TRUE(boxes.boxes.empty());
    const std::string stored = test::FlushSettings();
    // The newline ends the number, so a stored 700 does not pass for 70.
    EXPECT_NE(stored.find("x=70\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("y=40\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("w=900\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("h=700\n"), std::string::npos) << stored;
}

TEST_F(MainWindowTest, BusyWindowRefusesToCloseUntilIdle)
{
    // Either state alone must block closing: running is a flag, adding a count. Each gets a window
    // of its own.
    for (const char* busy : {"running", "adding"}) {
        SCOPED_TRACE(busy);
        MainWindow window;
        if (std::string(busy) == "running")
            window.panel->running = true;
        else
            window.panel->adding = 1;
        // A forced close is refused just like an ordinary one.
        for (bool force : {false, true}) {
            // A new recorder for each attempt, so exactly one box per refusal is counted.
            DialogRecorder boxes;
            EXPECT_FALSE(window.CloseAndWait(force)) << "force " << force;
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, "Quillon");
            EXPECT_EQ(boxes.boxes[0].message, "Quillon is currently busy, please try again later");
        }
        // Clears both, whichever of the two this round has set.
        window.panel->running = false;
        window.panel->adding = 0;
        DialogRecorder none;
        // The exit command asks for the same, refusable close.
        wxCommandEvent quit(wxEVT_MENU, ids::kQuitMenu);
        window.frame->ProcessWindowEvent(quit);
        EXPECT_TRUE(window.CloseAndWait());
        EXPECT_TRUE(none.boxes.empty());
    }
}

TEST_F(MainWindowTest, MenusFollowThePreviewFlagAndTheRunState)
{
    MainWindow window;
    wxMenuBar* bar = window.frame->GetMenuBar();

    // The check item is the flag's only control.
    bar->Check(ids::kPreviewMenu, false);
    // Check() changes the mark but sends no event, so the command is sent by hand, after the mark
    // is set, as a click would leave it.
    wxCommandEvent toggle(wxEVT_MENU, ids::kPreviewMenu);
    window.frame->ProcessWindowEvent(toggle);
    EXPECT_FALSE(window.panel->previewEnabled);
    // The opposite direction, from code to menu. The item was unchecked above, so the mark can
    // only come from this call.
    window.frame->SetPreviewCheck(true);
    EXPECT_TRUE(bar->IsChecked(ids::kPreviewMenu));

    // The radio items are the format's only control.
    for (int id : {10024, 10022, 10026, 10025}) {
        bar->Check(id, true);
        wxCommandEvent choose(wxEVT_MENU, id);
        window.frame->ProcessWindowEvent(choose);
        // The enum follows the menu order: 10024 gives 2, 10022 gives 0. Inserting a format in
        // only one of the two places breaks this.
        EXPECT_EQ(int(window.panel->outputFormat), id - 10022) << id;
    }
    // The loop ended on 10025, so the checks below show that the new choice also takes the mark
    // away from the old one.
    window.frame->SetOutputFormatCheck(OutputFormat::Png);
    EXPECT_TRUE(bar->IsChecked(10023));
    EXPECT_FALSE(bar->IsChecked(10025));

    // Locks the commands that change the list, the preview or the output format. Exit, target
    // D.P.I., help and about stay usable.
    window.frame->EnableMenus(false);
    for (int id : {10020, 10013, 10014, 10015, 10021})
        EXPECT_FALSE(bar->IsEnabled(id)) << id;
    for (int id : {10016, 10019, 10017, 10018})
        EXPECT_TRUE(bar->IsEnabled(id)) << id;
    window.frame->EnableMenus(true);
    for (int id : {10020, 10013, 10014, 10015, 10021, 10016, 10019, 10017, 10018})
        EXPECT_TRUE(bar->IsEnabled(id)) << id;
}

TEST_F(MainWindowTest, ListCommandsOfTheMenuReachThePanel)
{
    test::TempDir dir;
    const wxString picture = dir / "a.png";
    ASSERT_TRUE(wxImage(40, 30).SaveFile(picture));
    MainWindow window;
    window.AddAndWait({picture});
    MyTreeCtrl* list = window.panel->inputList;
    // Passing false counts direct children only, so one added file is one entry whatever might
    // hang below it.
    ASSERT_EQ(list->GetChildrenCount(window.panel->rootItem, false), 1u);

    // Answers the file dialog with Cancel, so the add command leaves the list alone. It stays in
    // place to the end and records any later box as well.
    DialogRecorder cancelled(wxID_CANCEL);
    wxCommandEvent add(wxEVT_MENU, ids::kAddFilesMenu);
    window.frame->ProcessWindowEvent(add);
    ASSERT_EQ(cancelled.boxes.size(), 1u) << "the file dialog was opened";
    EXPECT_EQ(cancelled.boxes[0].caption, "Choose Image");
    EXPECT_EQ(cancelled.boxes[0].message, "Image Files " + wxImage::GetImageExtWildcard());

    wxTreeItemIdValue cookie;
    // Remove works on the selection, so the entry has to be selected first; the cookie is only the
    // iteration state GetFirstChild asks for.
    list->SelectItem(list->GetFirstChild(window.panel->rootItem, cookie));
    wxCommandEvent remove(wxEVT_MENU, ids::kRemoveMenu);
    window.frame->ProcessWindowEvent(remove);
    EXPECT_EQ(list->GetChildrenCount(window.panel->rootItem), 0u);

    // The list is empty after the removal; without a new entry the clear command would have
    // nothing to prove.
    window.AddAndWait({picture});
    wxCommandEvent clear(wxEVT_MENU, ids::kClearAllMenu);
    window.frame->ProcessWindowEvent(clear);
    EXPECT_EQ(list->GetChildrenCount(window.panel->rootItem), 0u);
    window.frame->ProcessWindowEvent(clear); // on an empty list: nothing, no message
    // Still the one file dialog from above, so neither removing nor clearing asked or reported
    // anything.
    EXPECT_EQ(cancelled.boxes.size(), 1u);
}

} // namespace
} // namespace quillon
