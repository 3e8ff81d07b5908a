// The input list: adding files through the add-files thread, refusals,
// thumbnails, removing, clearing, double clicks and stale notifications.
#include <sys/stat.h>

#include <wx/imaglist.h>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"
#include "ui/WindowIds.h"
#include "ui/panel/MyDialog.h"
#include "ui/panel/MyDropTarget.h"
#include "ui/panel/PreviewCanvas.h"

namespace quillon {
namespace {

using test::DialogRecorder;
using test::MainWindow;

// The members are built in declaration order before `SetUp` runs, so each test starts with its own
// temporary folder and its own live main window. Destruction runs in reverse: the window goes
// first, while the picture files its list refers to still exist.
class InputListTest : public testing::Test {
protected:
    void SetUp() override { test::ResetSettings(); }

    wxString Picture(const std::string& name, int width, int height)
    {
        return test::SavePicture(dir / name, width, height);
    }

    std::vector<wxTreeItemId> Children(const wxTreeItemId& parent)
    {
        return test::ChildrenOf(list(), parent);
    }
    // Reads just the direct children of the root, in list order. Output entries sit one level
    // lower, below their input, and never show up here, which is why tests that care about them
    // also check `GetCount()`.
    std::vector<wxString> Labels()
    {
        std::vector<wxString> labels;
        for (const wxTreeItemId& item : Children(window.panel->rootItem))
            labels.push_back(list().GetItemText(item));
        return labels;
    }
    // The tree owns the record and frees it with its item, so the pointer must not be used once
    // the entry is removed.
    MyTreeItemData* Record(const wxTreeItemId& item) { return test::RecordOf(list(), item); }
    MyTreeCtrl& list() { return *window.panel->inputList; }

    test::TempDir dir;
    MainWindow window;
};

TEST_F(InputListTest, AcceptedFilesGetLabelRecordAndThumbnail)
{
    const wxString photo = Picture("photo.png", 640, 480);
    const wxString tiny = Picture("tiny.png", 20, 10);
    // The name holds printf conversions. If a label were ever passed on as a format string, `%d`
    // and `%s` would be replaced and the label comparison would fail.
    const wxString percent = Picture("100% sure %d %s.png", 90, 45);
    // Set up before the files are added, so that a box raised during the run is recorded. An empty
    // record then means that no file was refused.
    DialogRecorder boxes;
    window.AddAndWait({photo, tiny, percent});
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Labels(), (std::vector<wxString>{"photo.png (640 x 480)", "tiny.png (20 x 10)",
                                               "100% sure %d %s.png (90 x 45)"}));
    const std::vector<wxTreeItemId> items = Children(window.panel->rootItem);
    const wxString paths[] = {photo, tiny, percent};
    const int sizes[][2] = {{640, 480}, {20, 10}, {90, 45}};
    for (size_t i = 0; i < items.size(); ++i) {
        MyTreeItemData* record = Record(items[i]);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->fileName.GetFullPath(), paths[i]);
        EXPECT_EQ(record->width, sizes[i][0]);
        EXPECT_EQ(record->height, sizes[i][1]);
        EXPECT_EQ(list().GetItemImage(items[i]), record->imageIndex);
        // -1 means that no separate image is set for the selected state, so a selected entry keeps
        // its normal thumbnail.
        EXPECT_EQ(list().GetItemImage(items[i], wxTreeItemIcon_Selected), -1);
        EXPECT_LT(record->imageIndex, window.panel->imageList->GetImageCount());
    }
    EXPECT_NE(Record(items[0])->imageIndex, Record(items[1])->imageIndex);

    // The icons as the list shows them: the 640 x 480 one has its picture at
    // (1, 5) and transparent corners; the 20 x 10 one is blank.
    const wxImage photoIcon =
        window.panel->imageList->GetBitmap(Record(items[0])->imageIndex).ConvertToImage();
    const wxImage tinyIcon =
        window.panel->imageList->GetBitmap(Record(items[1])->imageIndex).ConvertToImage();
    ASSERT_EQ(photoIcon.GetSize(), wxSize(32, 32));
    // Converting a bitmap back to an image can yield either a mask colour or an alpha channel, so
    // both forms are handled. An icon with neither counts as opaque.
    auto transparent = [](const wxImage& icon, int x, int y) {
        return icon.HasMask() ? icon.GetRed(x, y) == icon.GetMaskRed() &&
                                    icon.GetGreen(x, y) == icon.GetMaskGreen() &&
                                    icon.GetBlue(x, y) == icon.GetMaskBlue()
                              : icon.HasAlpha() && icon.GetAlpha(x, y) == 0;
    };
    EXPECT_TRUE(transparent(photoIcon, 0, 0));
    EXPECT_TRUE(transparent(photoIcon, 31, 31));
    // The two opaque points (1, 5) and (30, 26) span 30 x 22 pixels. That fits 640 x 480 scaled to
    // a width of 30, where 30 * 480 / 640 = 22.5 rows, and centred in 32 x 32 with 1 free column
    // on either side and 5 free rows above and below. Row 4 is therefore still transparent.
    EXPECT_FALSE(transparent(photoIcon, 1, 5));
    EXPECT_FALSE(transparent(photoIcon, 30, 26));
    EXPECT_TRUE(transparent(photoIcon, 1, 4));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_TRUE(transparent(tinyIcon, x, y)) << x << ", " << y;
}

TEST_F(InputListTest, RefusalsAreReportedOnceInTheOrderGiven)
{
    const wxString photo = Picture("photo.png", 64, 48);
    // Needs a file system that distinguishes case. Otherwise this would overwrite the first
    // picture instead of creating a second one.
    const wxString upper = Picture("Photo.png", 64, 48);
    window.AddAndWait({photo});

    // One refusal.
    {
        // The recorder lives in its own block, so it is gone before the second one below is
        // created and the two counts stay separate.
        DialogRecorder boxes;
        window.AddAndWait({photo});
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Error");
        EXPECT_EQ(boxes.boxes[0].message,
                  "The file was not added:\n\n" + photo + " - File already in input list.");
    }

    // Several, mixed with files that are accepted.
    const wxString fake = dir / "text.jpg";
    // The extension promises a picture but the content cannot be decoded, so the refusal has to
    // come from loading the file, not from its name.
    test::WriteFile(fake.ToStdString(), "not a picture at all\n");
    const wxString missing = dir / "gone.png";
    const wxString folder = dir / "folder.png";
    ASSERT_EQ(::mkdir(folder.fn_str(), 0700), 0);
    const wxString fifo = dir / "pipe.png";
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. An attempt to read it like an ordinary file would hang the adding thread instead
    // of giving a refusal.
    ASSERT_EQ(::mkfifo(fifo.fn_str(), 0600), 0);
    const wxString later = Picture("later.png", 31, 31);
    DialogRecorder boxes;
    // Of the seven paths, `upper` and `later` are accepted and the other five share a single box.
    // Its lines follow the order of this list, whatever the reason for each refusal.
    window.AddAndWait({fake, upper, missing, photo, folder, fifo, later});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message, "The following files were not added:\n"
                                      "\n" +
                                          fake +
                                          " - Could not load file."
                                          "\n" +
                                          missing +
                                          " - Could not load file."
                                          "\n" +
                                          photo +
                                          " - File already in input list."
                                          "\n" +
                                          folder +
                                          " - Could not load file."
                                          "\n" +
                                          fifo + " - Could not load file.");
    EXPECT_EQ(Labels(), (std::vector<wxString>{"photo.png (64 x 48)", "Photo.png (64 x 48)",
                                               "later.png (31 x 31)"}))
        << "a path differing only in case is another file";
}

TEST_F(InputListTest, HundredsOfFilesAppearInOrder)
{
    std::vector<wxString> paths;
    std::vector<wxString> expected;
    // The widths cycle through 32 to 38, for example 32 for i = 7 and 35 for i = 199. Each label
    // thus ties a name to its own size, and a record attached to the wrong file would show up as
    // well as a wrong order.
    for (int i = 0; i < 200; ++i) {
        const std::string name = "p" + std::to_string(1000 + i) + ".bmp";
        paths.push_back(dir / name);
        ASSERT_TRUE(wxImage(32 + i % 7, 24).SaveFile(paths.back()));
        expected.push_back(name + " (" + std::to_string(32 + i % 7) + " x 24)");
    }
    DialogRecorder boxes;
    window.AddAndWait(paths);
    EXPECT_EQ(Labels(), expected);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(InputListTest, TwoRunsOfTheSameFileAddItOnce)
{
    const wxString photo = Picture("photo.png", 64, 48);
    wxArrayString paths;
    paths.Add(photo);
    DialogRecorder boxes;
    // Both calls are made without handling events in between, so the second request is issued
    // before the window has processed any notice from the first. The duplicate must still be
    // recognised.
    window.panel->StartAddFiles(paths);
    window.panel->StartAddFiles(paths);
    ASSERT_TRUE(test::PumpUntil([&] { return window.panel->adding.load() == 0; }));
    // `adding` at zero ends the wait, but events may still be queued at that moment. This gives
    // them time to be handled before labels and boxes are counted.
    test::Pump(20);
    EXPECT_EQ(Labels().size(), 1u);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].message.Find("File already in input list."), wxNOT_FOUND);
}

TEST_F(InputListTest, DroppedFilesAreAddedAndTheDropIsDeclinedAlsoDuringARun)
{
    const wxString photo = Picture("dropped one.png", 64, 48);
    wxArrayString paths;
    paths.Add(photo);
    // Only the flag is set; no batch is started. It is put back at the end, before the fixture
    // destroys the window.
    window.panel->running = true;
    // The false result does not mean that the files were rejected: they are added all the same.
    // The adding goes on after the call returns, hence the wait for the label.
    EXPECT_FALSE(window.panel->dropTarget->OnDropFiles(10, 10, paths));
    ASSERT_TRUE(test::PumpUntil([&] { return Labels().size() == 1u; }));
    EXPECT_EQ(Labels()[0], "dropped one.png (64 x 48)");
    window.panel->running = false;
}

TEST_F(InputListTest, RemovingTakesOutputEntriesAlongAndClearKeepsIconIndices)
{
    window.AddAndWait(
        {Picture("a.png", 64, 48), Picture("b.png", 64, 48), Picture("c.png", 64, 48)});
    std::vector<wxTreeItemId> inputs = Children(window.panel->rootItem);
    MyTreeItemData* a = Record(inputs[0]);
    // This output shares its input's icon index, so entries do not necessarily have an icon of
    // their own.
    const wxTreeItemId outputA = window.panel->AppendEntry(
        inputs[0], "Creating file a - 2 1.png",
        new MyTreeItemData(wxFileName(dir / "a - 2 1.png"), 128, 96, a->imageIndex));
    window.panel->AppendEntry(inputs[1], "Creating file b - 2 1.png",
                              new MyTreeItemData(wxFileName(dir / "b - 2 1.png"), 128, 96, 0));

    // The Delete key with nothing selected does nothing.
    auto pressDelete = [&] {
        // The key press is built by hand and sent straight to the list's handler. It is processed
        // before the call returns and does not depend on keyboard focus.
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_DELETE;
        wxTreeEvent event(wxEVT_TREE_KEY_DOWN, &list(), wxTreeItemId());
        event.SetKeyEvent(key);
        list().GetEventHandler()->ProcessEvent(event);
    };
    list().UnselectAll();
    pressDelete();
    // Three inputs and two outputs make 5; the root is not counted.
    EXPECT_EQ(list().GetCount(), 5u);

    // An input and its own output entry selected together.
    list().SelectItem(inputs[0]);
    // Deleting an input also deletes the entries below it, so `outputA` is already gone once its
    // parent is removed. The removal must cope with a selection that contains both.
    list().SelectItem(outputA);
    pressDelete();
    EXPECT_EQ(Labels(), (std::vector<wxString>{"b.png (64 x 48)", "c.png (64 x 48)"}));

    // An input with an output entry below it, by the Remove button.
    list().UnselectAll();
    // Fetched anew because `inputs[0]` was deleted above. The first child is now b.png, and
    // removing it with its output leaves one of three entries.
    list().SelectItem(Children(window.panel->rootItem)[0]);
    wxCommandEvent remove(wxEVT_BUTTON, ids::kRemoveButton);
    window.panel->ProcessWindowEvent(remove);
    EXPECT_EQ(Labels(), (std::vector<wxString>{"c.png (64 x 48)"}));
    EXPECT_EQ(list().GetCount(), 1u);

    // Clear, then the same files again: new icons at new indices, and they are
    // no longer duplicates.
    const int iconsBefore = window.panel->imageList->GetImageCount();
    wxCommandEvent clear(wxEVT_BUTTON, ids::kClearButton);
    window.panel->ProcessWindowEvent(clear);
    EXPECT_EQ(list().GetCount(), 0u);
    DialogRecorder boxes;
    window.AddAndWait({dir / "c.png"});
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Record(Children(window.panel->rootItem)[0])->imageIndex, iconsBefore);
}

TEST_F(InputListTest, DoubleClickExpandsAndPreviewsAndCollapseIsRefused)
{
    window.AddAndWait({Picture("in.png", 300, 200)});
    const wxTreeItemId input = Children(window.panel->rootItem)[0];
    const wxString outputPath = Picture("out.png", 600, 400);
    const wxTreeItemId output = window.panel->AppendEntry(
        input, "out.png", new MyTreeItemData(wxFileName(outputPath), 600, 400, 0));
    auto doubleClick = [&](const wxTreeItemId& item) {
        wxTreeEvent event(wxEVT_TREE_ITEM_ACTIVATED, &list(), item);
        list().GetEventHandler()->ProcessEvent(event);
    };
    PreviewCanvas* canvas = window.panel->previewCanvas;
    // Relies on the double click having set the loading state before it returns. Otherwise the
    // wait would end at once and the size checks would see the previous picture.
    auto opened = [&] { return test::PumpUntil([&] { return !canvas->IsLoading(); }); };

    doubleClick(input);
    EXPECT_TRUE(list().IsExpanded(input));
    ASSERT_TRUE(opened());
    EXPECT_EQ(canvas->Image().GetSize(), wxSize(300, 200));
    doubleClick(output);
    ASSERT_TRUE(opened());
    EXPECT_EQ(canvas->Image().GetSize(), wxSize(600, 400));

    list().Collapse(input);
    EXPECT_TRUE(list().IsExpanded(input));

    // During a run the canvas is left alone.
    window.panel->running = true;
    // The canvas still shows the 600 x 400 output. The input is 300 x 200, so a load that slipped
    // through would be visible in the size.
    doubleClick(input);
    EXPECT_FALSE(canvas->IsLoading());
    EXPECT_EQ(canvas->Image().GetSize(), wxSize(600, 400));
    window.panel->running = false;

    // A vanished file is said so in the canvas, without a box.
    ASSERT_TRUE(wxRemoveFile(outputPath));
    DialogRecorder boxes;
    doubleClick(output);
    ASSERT_TRUE(opened());
    test::Pump(30);
    EXPECT_FALSE(canvas->Image().IsOk());
    EXPECT_EQ(canvas->Notice(), "Cannot show \"out.png\":\nThe file is missing.");
    EXPECT_TRUE(boxes.boxes.empty());
}

// A TIFF whose alpha is tagged unassociated, which the toolkit reads with its
// colour multiplied by the alpha, gets the icon and the preview of the same
// picture stored as a PNG: its own colour, not a darker one.
TEST_F(InputListTest, ATiffsUnassociatedAlphaShowsItsOwnColour)
{
    wxImage picture(64, 48);
    picture.SetRGB(wxRect(0, 0, 64, 48), 230, 120, 40);
    // Without an argument this only allocates the alpha channel. Its values are undefined until
    // the loop below has set each pixel.
    picture.SetAlpha();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.SetAlpha(x, y, static_cast<unsigned char>(x < 32 ? 96 : 255));
    const std::string tiff = dir / "unassociated.tif";
    const std::string png = dir / "straight.png";
    ASSERT_TRUE(test::SaveTiffWithUnassociatedAlpha(picture, tiff));
    ASSERT_TRUE(test::SaveImage(picture, png));
    window.AddAndWait({wxString::FromUTF8(tiff), wxString::FromUTF8(png)});
    const std::vector<wxTreeItemId> items = Children(window.panel->rootItem);
    ASSERT_EQ(items.size(), 2u);
    const auto icon = [&](const wxTreeItemId& item) {
        return window.panel->imageList->GetBitmap(Record(item)->imageIndex).ConvertToImage();
    };
    const wxImage tiffIcon = icon(items[0]), pngIcon = icon(items[1]);
    ASSERT_EQ(tiffIcon.GetSize(), pngIcon.GetSize());
    // The image data holds three bytes per pixel, row by row, without alpha, so just the colours
    // are compared. The tolerance of 2 leaves room for rounding.
    for (int y = 0; y < tiffIcon.GetHeight(); ++y)
        for (int x = 0; x < tiffIcon.GetWidth(); ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(tiffIcon.GetData()[3 * (y * tiffIcon.GetWidth() + x) + c],
                            pngIcon.GetData()[3 * (y * pngIcon.GetWidth() + x) + c], 2)
                    << x << ", " << y;

    PreviewCanvas* canvas = window.panel->previewCanvas;
    wxTreeEvent open(wxEVT_TREE_ITEM_ACTIVATED, &list(), items[0]);
    list().GetEventHandler()->ProcessEvent(open);
    ASSERT_TRUE(test::PumpUntil([&] { return !canvas->IsLoading(); }));
    const wxImage& shown = canvas->Image();
    ASSERT_TRUE(shown.IsOk() && shown.HasAlpha());
    // The point (10, 10) lies in the left half, where alpha is 96. Colour left multiplied by alpha
    // would give a red of about 230 * 96 / 255 = 87, far outside the tolerance. In the opaque
    // right half both readings would be equal and prove nothing.
    EXPECT_NEAR(shown.GetRed(10, 10), 230, 2);
    EXPECT_NEAR(shown.GetGreen(10, 10), 120, 2);
    EXPECT_NEAR(shown.GetBlue(10, 10), 40, 2);
}

TEST_F(InputListTest, ShowEntryNoticeForADeletedEntryDoesNothing)
{
    window.AddAndWait({Picture("a.png", 64, 48), Picture("b.png", 64, 48)});
    const std::vector<wxTreeItemId> inputs = Children(window.panel->rootItem);
    // x.png is never created on disk; these notices concern the list entry, not the file.
    auto appendOutput = [&](const wxTreeItemId& parent) {
        return window.panel->AppendEntry(parent, "Creating file x.png",
                                         new MyTreeItemData(wxFileName(dir / "x.png"), 1, 1, 0));
    };

    // A live entry: its parent is expanded to show it.
    window.panel->PostShowEntry(appendOutput(inputs[0]));
    test::Pump(30);
    EXPECT_TRUE(list().IsExpanded(inputs[0]));

    // Deleted before the notice is handled, even if a new entry takes its place.
    const wxTreeItemId doomed = appendOutput(inputs[1]);
    window.panel->PostShowEntry(doomed);
    list().Delete(doomed);
    appendOutput(inputs[1]);
    test::Pump(30);
    EXPECT_FALSE(list().IsExpanded(inputs[1]));
    EXPECT_EQ(list().GetChildrenCount(inputs[1]), 1u);
}

TEST_F(InputListTest, ErrorNoticeShowsItsMessageUnchanged)
{
    DialogRecorder boxes;
    // Line breaks, an empty line and printf sequences are all kept only if the text is shown as it
    // is and never used as a format.
    const wxString message = "first line\nsecond 100% %s line\n\nlast";
    window.panel->PostError(message);
    // A second, different notice is queued behind the error; it must neither raise a box nor
    // disturb the message.
    window.panel->PostRefresh();
    // The result is not checked here, because a timeout leaves the record empty and the next
    // assertion reports it.
    test::PumpUntil([&] { return !boxes.boxes.empty(); });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Error");
    EXPECT_EQ(boxes.boxes[0].message, message);
}

} // namespace
} // namespace quillon
