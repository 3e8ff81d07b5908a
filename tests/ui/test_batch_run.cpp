// The batch run from the window: names, list entries, the running and idle
// states, failures, cancelling, a job that throws, and the picture shown at
// the end.
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "batch/ProcessFile.h"
#include "engine/SharedPicture.h"
#include "support/FileSizeCap.h"
#include "support/HeifFiles.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"
#include "ui/WindowIds.h"
#include "ui/panel/MyDialog.h"
#include "ui/panel/PreviewCanvas.h"
#include "ui/shell/MyFrame.h"

namespace quillon {
namespace {

using test::DialogRecorder;
using test::MainWindow;

// A real main window with two temporary directories, `in` for the pictures a test makes and `out`
// for what a run writes. A test adds inputs, sets the output directory and then starts a run:
// through RunAll when just the end matters, or through window.PressProcess when it has to look at
// the window on the way.
class BatchRunTest : public testing::Test {
protected:
    // GoogleTest calls this after the fixture's members are built, so the window exists by now;
    // the settings in force while it was built are those set before the fixture.
    void SetUp() override { test::ResetSettings(); }

    // A GIF needs a palette to be written.
    wxString Gif(const std::string& name, int width, int height)
    {
        const std::string path = in / name;
        // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and so does
        // not compile in a function that returns a string.
        EXPECT_TRUE(test::SaveImage(test::WithPalette(test::MakeNaturalImage(width, height)), path))
            << path;
        return wxString::FromUTF8(path);
    }
    wxString Picture(const std::string& name, int width, int height)
    {
        return test::SavePicture(in / name, width, height);
    }
    // A failed ASSERT here leaves this helper, not the test that called it, so the caller's own
    // checks still run after it.
    void RunAll() { ASSERT_TRUE(window.RunAndWait()); }
    std::vector<wxTreeItemId> Children(const wxTreeItemId& parent)
    {
        return test::ChildrenOf(list(), parent);
    }
    // The list is a tree: inputs are the root's children, and the outputs of an input are its
    // children in turn. `input` is an index from 0 and must be that of an entry in the list.
    std::vector<wxString> OutputLabels(int input)
    {
        std::vector<wxString> labels;
        for (const wxTreeItemId& item : Children(Children(window.panel->rootItem)[input]))
            labels.push_back(list().GetItemText(item));
        return labels;
    }
    // What the window must look like when no run is going on. EXPECT throughout, so that one
    // failure does not hide the other controls left in the wrong state. Both gauges go back to 0
    // rather than staying full.
    void ExpectIdle()
    {
        MyDialog* panel = window.panel;
        EXPECT_EQ(panel->processButton->GetLabel(), "Process");
        EXPECT_EQ(panel->processButton->GetToolTipText(),
                  "Process all of the files in the input list");
        EXPECT_TRUE(panel->processButton->IsEnabled());
        for (int id : ids::kRunLockedControls)
            EXPECT_TRUE(panel->FindWindow(id)->IsEnabled()) << id;
        for (int id : ids::kRunLockedMenus)
            EXPECT_TRUE(window.frame->GetMenuBar()->IsEnabled(id)) << id;
        EXPECT_EQ(panel->fileGauge->GetValue(), 0);
        EXPECT_EQ(panel->totalGauge->GetValue(), 0);
    }
    MyTreeCtrl& list() { return *window.panel->inputList; }

    // Declared before the window and therefore destroyed after it: the directories and their files
    // are removed once the window no longer uses them.
    test::TempDir in, out;
    MainWindow window;
};

// Output names are built from the input's base name, the factor and a running number, as in "a - 4
// 1.jpg". Running the same list twice shows that the number moves on instead of a file being
// replaced.
TEST_F(BatchRunTest, OutputsAreNamedNumberedListedAndNeverOverwritten)
{
    const wxString a = Picture("a.jpg", 40, 30);
    // The space and the percent sign must come through unchanged, which they would not if the name
    // were used as a format string. The extension is in capitals, and the output of a GIF is a
    // PNG.
    const wxString b = Gif("b 100%.GIF", 30, 20);
    window.AddAndWait({a, b});
    window.panel->outputDirText->SetValue(out.Path());
    // The slider holds an exponent: 2 means 2^2 = 4 times, so 40 x 30 becomes 160 x 120 and 30 x
    // 20 becomes 120 x 80.
    window.SetFactor(2);
    DialogRecorder boxes;
    RunAll();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(test::Exists(out / "a - 4 1.jpg"));
    EXPECT_TRUE(test::Exists(out / "b 100% - 4 1.png"));
    EXPECT_EQ(OutputLabels(0), (std::vector<wxString>{"a - 4 1.jpg"}));
    EXPECT_EQ(OutputLabels(1), (std::vector<wxString>{"b 100% - 4 1.png"}));
    const wxTreeItemId firstOutput = Children(Children(window.panel->rootItem)[0])[0];
    // The label shows the bare file name; the full path and the size of the output are in the
    // entry's record.
    MyTreeItemData* record = test::RecordOf(list(), firstOutput);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fileName.GetFullPath(), wxString(out / "a - 4 1.jpg"));
    EXPECT_EQ(record->width, 160);
    EXPECT_EQ(record->height, 120);
    ExpectIdle();
    // The last finished picture stays in the preview.
    EXPECT_EQ(window.panel->previewCanvas->Image().GetSize(), wxSize(120, 80));

    // Number 1 is taken now, so both outputs get number 2, and the list keeps the entries of the
    // first run beside the new ones.
    RunAll();
    EXPECT_TRUE(test::Exists(out / "a - 4 2.jpg"));
    EXPECT_TRUE(test::Exists(out / "b 100% - 4 2.png"));
    EXPECT_EQ(OutputLabels(0), (std::vector<wxString>{"a - 4 1.jpg", "a - 4 2.jpg"}));
    EXPECT_EQ(test::ListDir(out.Path()).size(), 4u);
}

// The chosen format decides both the extension and the encoding, whatever the input was. The
// slider is not moved, so the runs use the default factor of 2 that appears in the names.
TEST_F(BatchRunTest, TheOutputFormatChosenInTheMenuNamesAndWritesEveryOutput)
{
    const wxString a = Picture("a.jpg", 40, 30);
    const wxString b = Gif("b.gif", 30, 20);
    const wxString c = Picture("c.webp", 20, 10);
    window.AddAndWait({a, b, c});
    window.panel->outputDirText->SetValue(out.Path());
    wxMenuBar* bar = window.frame->GetMenuBar();
    const struct {
        int menu;
        const char* ext;
        // A std::string with its length given, because the TIFF signature ends in a zero byte,
        // where a plain literal would be cut to three characters.
        std::string signature; // the files' first bytes
    } runs[] = {
        {ids::kFormatTiffMenu, "tif", std::string("II*\0", 4)},
        {ids::kFormatJpegMenu, "jpg", "\xFF\xD8\xFF"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.ext);
        // As a click on the item does it: the item is checked, then its
        // command sent.
        bar->Check(run.menu, true);
        wxCommandEvent choose(wxEVT_MENU, run.menu);
        window.frame->ProcessWindowEvent(choose);
        DialogRecorder boxes;
        RunAll();
        EXPECT_TRUE(boxes.boxes.empty());
        const std::string ext = run.ext;
        // Entries pile up under an input from run to run, so the one just made is the last.
        EXPECT_EQ(OutputLabels(0).back(), "a - 2 1." + ext);
        EXPECT_EQ(OutputLabels(1).back(), "b - 2 1." + ext);
        EXPECT_EQ(OutputLabels(2).back(), "c - 2 1." + ext);
        for (const std::string& name : {"a - 2 1." + ext, "b - 2 1." + ext, "c - 2 1." + ext}) {
            // The name alone would be right even if the wrong encoder had written the file; its
            // first bytes tell what it really is.
            EXPECT_EQ(test::ReadFile(out / name).substr(0, run.signature.size()), run.signature)
                << name;
            // The inputs are 40, 30 and 20 wide, and each is doubled; the first letter of the name
            // tells which one it was.
            const int width = name[0] == 'a' ? 80 : name[0] == 'b' ? 60 : 40;
            EXPECT_EQ(test::LoadImage(out / name).GetWidth(), width) << name;
        }
        ExpectIdle();
    }
    // Three inputs in two formats give six files, all with number 1: "a - 2 1.tif" does not push
    // the JPEG of the same picture on to 2, since the extensions differ.
    EXPECT_EQ(test::ListDir(out.Path()),
              (std::vector<std::string>{"a - 2 1.jpg", "a - 2 1.tif", "b - 2 1.jpg", "b - 2 1.tif",
                                        "c - 2 1.jpg", "c - 2 1.tif"}));
}

// A HEIC and an AVIF, added like any picture, become JPEGs of quality 92
// with "Same as input", and what the menu chooses otherwise.
TEST_F(BatchRunTest, HeifAndAvifInputsBecomeJpegsOfQuality92UnlessAFormatIsChosen)
{
    test::WriteFile(in / "h.heic",
                    test::EncodeHeif(test::MakeNaturalImage(24, 16), test::HeifCodec::Hevc));
    test::WriteFile(in / "v.avif",
                    test::EncodeHeif(test::MakeNaturalImage(16, 12), test::HeifCodec::Av1));
    window.AddAndWait({wxString::FromUTF8(in / "h.heic"), wxString::FromUTF8(in / "v.avif")});
    ASSERT_EQ(Children(window.panel->rootItem).size(), 2u);
    window.panel->outputDirText->SetValue(out.Path());
    wxMenuBar* bar = window.frame->GetMenuBar();
    // The PNG from the first pass is lossless, so it holds the exact enlargement from which the
    // expected JPEG is made below.
    for (int menu : {ids::kFormatPngMenu, ids::kFormatSameMenu}) {
        bar->Check(menu, true);
        wxCommandEvent choose(wxEVT_MENU, menu);
        window.frame->ProcessWindowEvent(choose);
        DialogRecorder boxes;
        RunAll();
        EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_EQ(OutputLabels(0), (std::vector<wxString>{"h - 2 1.png", "h - 2 1.jpg"}));
    EXPECT_EQ(OutputLabels(1), (std::vector<wxString>{"v - 2 1.png", "v - 2 1.jpg"}));
    for (const char* name : {"h", "v"}) {
        SCOPED_TRACE(name);
        wxImage enlarged = test::LoadImage(out / (name + std::string(" - 2 1.png")));
        // Encoding the lossless output at quality 92 gives the pixels the written JPEG must have.
        // Decoded pixels are compared, not file bytes, so that metadata plays no part.
        enlarged.SetOption(wxIMAGE_OPTION_QUALITY, 92);
        ASSERT_TRUE(test::SaveImage(enlarged, out / "q92.jpg"));
        const wxImage expected = test::LoadImage(out / "q92.jpg");
        const wxImage written = test::LoadImage(out / (name + std::string(" - 2 1.jpg")));
        // The sizes must agree before the comparison, which reads the same number of bytes from
        // both pictures.
        ASSERT_EQ(written.GetSize(), expected.GetSize());
        EXPECT_EQ(std::memcmp(written.GetData(), expected.GetData(),
                              std::size_t(written.GetWidth()) * written.GetHeight() * 3),
                  0);
    }
    ExpectIdle();
}

TEST_F(BatchRunTest, MissingOutputDirectoryIsCreatedOnlyWhenTheUserAgrees)
{
    window.AddAndWait({Picture("a.png", 20, 20)});
    // Two levels are missing, so agreeing has to create the parent as well as the directory
    // itself.
    const wxString wanted = out / "new/deeper";
    window.panel->outputDirText->SetValue(wanted);
    {
        DialogRecorder no(wxID_NO);
        // The question is asked and answered inside this call, so the recorded box can be read
        // straight after it without handling events.
        window.PressProcess();
        ASSERT_EQ(no.boxes.size(), 1u);
        EXPECT_EQ(no.boxes[0].caption, "Quillon");
        EXPECT_EQ(no.boxes[0].message, "Output directory does not exist, create?");
    }
    EXPECT_FALSE(window.panel->running.load());
    EXPECT_FALSE(wxDirExists(wanted));
    {
        DialogRecorder yes(wxID_YES);
        RunAll();
        EXPECT_EQ(yes.boxes.size(), 1u);
    }
    EXPECT_TRUE(wxFileExists(wanted + "/a - 2 1.png"));

    // A directory that cannot be made (a file stands in the way).
    test::WriteFile(out / "file", "x");
    window.panel->outputDirText->SetValue(out / "file/sub");
    DialogRecorder boxes(wxID_YES);
    window.PressProcess();
    // The first box is the question, answered with yes; the second reports that the directory
    // could not be made. No run may have started after it.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].message, "Output directory could not be created.");
    EXPECT_FALSE(window.panel->running.load());
}

// Two failures of different kinds and one success in a single run: a failure does not stop the
// files after it, and the failed files share one box, a line each, in the order of the list.
TEST_F(BatchRunTest, FailedFilesLeaveNoFileAndNoEntryAndAreReportedOnce)
{
    const wxString gone = Picture("gone.png", 20, 20);
    // 32,800 x 2 = 65,600 columns, more than the 65,535 that a JPEG's 16-bit size field can hold.
    // The input itself is still within it, so the file fails at saving, not at loading.
    const wxString wide = Picture("wide.jpg", 32800, 1); // too wide a JPEG once doubled
    const wxString fine = Picture("fine.png", 20, 20);
    window.AddAndWait({gone, wide, fine});
    // Removed after it was listed: the entry stays, and the file is missed once its turn in the
    // run comes.
    ASSERT_TRUE(wxRemoveFile(gone));
    window.panel->outputDirText->SetValue(out.Path());
    DialogRecorder boxes;
    RunAll();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Error");
    EXPECT_EQ(boxes.boxes[0].message, "Processing the following files failed:\n"
                                      "\n" +
                                          gone +
                                          " - Out of memory"
                                          "\n" +
                                          wide + " - Saving failed.");
    EXPECT_TRUE(OutputLabels(0).empty());
    EXPECT_TRUE(OutputLabels(1).empty()) << "a failed save keeps no entry either";
    EXPECT_EQ(OutputLabels(2), (std::vector<wxString>{"fine - 2 1.png"}));
    EXPECT_EQ(test::ListDir(out.Path()), (std::vector<std::string>{"fine - 2 1.png"}));
    ExpectIdle();

    // One line gets the other heading.
    list().Delete(Children(window.panel->rootItem)[1]);
    // With `wide` out of the list, `gone` is the one file left that fails.
    DialogRecorder one;
    RunAll();
    ASSERT_EQ(one.boxes.size(), 1u);
    EXPECT_EQ(one.boxes[0].message, "The file was not processed:\n\n" + gone + " - Out of memory");
}

// Takes one run through its states: running, cancelling and idle again. The list serves as the
// clock: an input gets its output entry when its file starts, so a child under the third input
// means that the third file is under way.
TEST_F(BatchRunTest, CancelStopsTheCurrentFileAndStartsNoOther)
{
    std::vector<wxString> inputs;
    for (int i = 1; i <= 5; ++i)
        inputs.push_back(Picture("p" + std::to_string(i) + ".png", 200, 150));
    window.AddAndWait(inputs);
    window.panel->outputDirText->SetValue(out.Path());
    // 2^4 = 16 turns each 200 x 150 picture into 3200 x 2400, enough work for the checks and the
    // cancel to fall within the run.
    window.SetFactor(4);
    DialogRecorder boxes;
    window.PressProcess();

    // While it runs: the button cancels, the editing controls and the four
    // commands are off, and the window will not close.
    ASSERT_TRUE(test::PumpUntil([&] { return OutputLabels(0).size() == 1; }));
    EXPECT_EQ(window.panel->processButton->GetLabel(), "Cancel");
    EXPECT_EQ(window.panel->processButton->GetToolTipText(), "Stop enlarging");
    for (int id : ids::kRunLockedControls)
        EXPECT_FALSE(window.panel->FindWindow(id)->IsEnabled()) << id;
    for (int id : ids::kRunLockedMenus)
        EXPECT_FALSE(window.frame->GetMenuBar()->IsEnabled(id)) << id;
    // Quit stays enabled during a run although the window will not close: the user gets a message
    // instead of a greyed-out item.
    for (int id : {ids::kQuitMenu, ids::kTargetDpiMenu, ids::kHelpMenu, ids::kAboutMenu})
        EXPECT_TRUE(window.frame->GetMenuBar()->IsEnabled(id)) << id;
    EXPECT_FALSE(window.CloseAndWait());
    ASSERT_EQ(boxes.boxes.size(), 1u); // the busy message
    // Emptied so that the single box expected at the end is the run's own report.
    boxes.boxes.clear();

    // Cancel as the third file starts.
    ASSERT_TRUE(test::PumpUntil([&] { return OutputLabels(2).size() == 1; }, 60000));
    // The same button now cancels. Its label changes and it goes grey at once, before the job has
    // stopped, so it cannot be pressed again in between.
    window.PressProcess();
    EXPECT_EQ(window.panel->processButton->GetLabel(), "Cancelling");
    EXPECT_FALSE(window.panel->processButton->IsEnabled());
    ASSERT_TRUE(test::PumpUntil([&] { return !window.panel->running.load(); }, 60000));
    // Notices sent at the end of the run may still be waiting when `running` turns false; handling
    // them here brings the list and the boxes up to date before they are checked.
    test::Pump(50);

    EXPECT_EQ(test::ListDir(out.Path()),
              (std::vector<std::string>{"p1 - 16 1.png", "p2 - 16 1.png"}));
    // The third input had an entry while its file was at work and must lose it. The last two were
    // not started, so they have no entry and no line in the box.
    EXPECT_TRUE(OutputLabels(2).empty());
    EXPECT_TRUE(OutputLabels(3).empty());
    EXPECT_TRUE(OutputLabels(4).empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message,
              "The file was not processed:\n\n" + inputs[2] + " - Processing interrupted");
    ExpectIdle();
    EXPECT_TRUE(window.CloseAndWait()) << "idle again, the window closes";
}

// Unreadable metadata costs the metadata alone: the picture is still enlarged, saved and listed,
// and the box names the file without calling it failed.
TEST_F(BatchRunTest, FileKeptWithoutItsMetadataIsNamedInTheBoxAtTheEnd)
{
    const std::string bytes = test::JpegBytes(test::MakeNaturalImage(24, 16));
    // The EXIF header promises a directory far beyond its block.
    const std::string broken = in / "broken.jpg";
    // After the four-byte TIFF signature comes the directory's offset, lowest byte first: f0 ff ff
    // 7f reads as 0x7FFFFFF0, some two thousand million bytes into a block of eight.
    test::WriteFile(broken,
                    test::WithExifBlock(bytes, std::string("II*\0", 4) + "\xf0\xff\xff\x7f"));
    window.AddAndWait({wxString(broken)});
    window.panel->outputDirText->SetValue(out.Path());
    DialogRecorder boxes;
    RunAll();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message, "Metadata could not be copied for:\n\n" + wxString(broken));
    EXPECT_EQ(OutputLabels(0), (std::vector<wxString>{"broken - 2 1.jpg"}));
    EXPECT_TRUE(wxImage(wxString(out / "broken - 2 1.jpg")).IsOk());
}

// With no file to wait for, the run must still leave its running state by itself, without a box.
TEST_F(BatchRunTest, EmptyListRunsAndEndsAtOnce)
{
    window.panel->outputDirText->SetValue(out.Path());
    DialogRecorder boxes;
    RunAll();
    EXPECT_TRUE(boxes.boxes.empty());
    ExpectIdle();
}

// The setting decides what is shown during a run, not at its end: both passes must finish with the
// saved file's pixels on the canvas. PNG is lossless, so these can be compared byte for byte.
TEST_F(BatchRunTest, FinishedPictureIsShownWithOrWithoutTheLivePreview)
{
    const wxString a = Picture("a.png", 48, 32);
    window.AddAndWait({a});
    window.panel->outputDirText->SetValue(out.Path());
    window.SetFactor(3);
    for (bool preview : {true, false}) {
        SCOPED_TRACE(preview);
        window.panel->previewEnabled = preview;
        RunAll();
        // Both passes write to one directory, so the first gets number 1 and the second number 2;
        // the 8 is 2^3.
        const wxImage saved(wxString(out / (preview ? "a - 8 1.png" : "a - 8 2.png")));
        const wxImage& shown = window.panel->previewCanvas->Image();
        ASSERT_EQ(shown.GetSize(), saved.GetSize());
        EXPECT_EQ(0, std::memcmp(shown.GetData(), saved.GetData(),
                                 size_t(saved.GetWidth()) * saved.GetHeight() * 3));
    }
}

// An output beyond one toolkit image (a limit lowered here, so that a small
// picture stands in for a huge one) is written row by row and shown reduced,
// with the caption saying so, the preview on or off.
TEST_F(BatchRunTest, AnOutputBeyondOneToolkitImageIsShownReduced)
{
    const wxString a = Picture("a.png", 48, 32);
    window.AddAndWait({a});
    window.panel->outputDirText->SetValue(out.Path());
    window.SetFactor(2); // 192 x 128
    // Restores the limit in its destructor, so a failed ASSERT that leaves the test early does not
    // carry the low limit into later tests.
    struct Limit {
        // 96 x 64 = 6,144 pixels, while the output has 192 x 128 = 24,576. Halving both sides
        // brings it exactly to the limit, hence the shrink of 2 expected below.
        Limit() { SetImagePixelLimitForTests(96 * 64); }
        ~Limit() { SetImagePixelLimitForTests(kMaxOutputPixels); }
    } const lowered;
    for (bool preview : {true, false}) {
        SCOPED_TRACE(preview);
        window.panel->previewEnabled = preview;
        RunAll();
        const std::string name = preview ? "a - 4 1.png" : "a - 4 2.png";
        const wxImage saved(wxString(out / name));
        // The file has its full size; the reduction concerns just the picture on the canvas.
        ASSERT_EQ(saved.GetSize(), wxSize(192, 128));
        const PreviewCanvas& canvas = *window.panel->previewCanvas;
        EXPECT_EQ(canvas.Shrink(), 2u);
        EXPECT_EQ(canvas.Image().GetSize(), wxSize(96, 64));
        EXPECT_TRUE(canvas.Caption().Contains(wxString::FromUTF8(name))) << canvas.Caption();
        EXPECT_TRUE(canvas.Caption().Contains("1/2")) << canvas.Caption();
    }
}

// A picture without a dark pixel whose enlargement has none either, so a
// black pixel on the canvas is one of an output not yet written.
wxImage BrightPicture(int width, int height)
{
    return test::MakeImage(width, height, [](int x, int y, int c) {
        // A sine lies between -1 and 1, so the values run from 90 to 170, well away from 0. Adding
        // `c` shifts the wave, which makes the channels differ.
        return std::uint8_t(130 + 40 * std::sin(0.11 * x + 0.07 * y + c));
    });
}

// Whether the canvas's cached view holds a black pixel.
bool ShowsBlack(const PreviewCanvas& canvas)
{
    // Without a bitmap nothing has been painted, so nothing black is on view.
    if (!canvas.CachedBitmap().IsOk())
        return false;
    const wxImage image = canvas.CachedBitmap().ConvertToImage();
    const unsigned char* rgb = image.GetData();
    for (std::size_t i = 0; i < std::size_t(image.GetWidth()) * image.GetHeight(); ++i)
        if (rgb[3 * i] == 0 && rgb[3 * i + 1] == 0 && rgb[3 * i + 2] == 0)
            return true;
    return false;
}

// A file that ends without an output must leave the canvas as it was before the run: with the very
// same image, not an equal copy, and with a view painted from it. Both ways of failing are tried
// with the preview on and off.
TEST_F(BatchRunTest, AfterACancelOrAFailedSaveTheCanvasShowsItsOwnPictureAgain)
{
    // The canvas's own picture is larger than the view; the cancelled file's
    // output is larger still, the failed one's smaller.
    ASSERT_TRUE(test::MakeImage(2000, 1500, [](int, int, int c) {
                    return c == 2 ? 200 : 0;
                }).SaveFile(in / "own.png"));
    const wxString photo = Picture("photo.png", 200, 150);
    window.panel->outputDirText->SetValue(out.Path());
    PreviewCanvas* canvas = window.panel->previewCanvas;
    struct Case {
        const char* name;
        bool preview;
        bool cancel; // or the save fails
    };
    for (const Case& c :
         {Case{"cancelled, preview on", true, true}, Case{"cancelled, preview off", false, true},
          Case{"save failed, preview on", true, false},
          Case{"save failed, preview off", false, false}}) {
        SCOPED_TRACE(c.name);
        // Empties the list, so that each case starts with one input that has no outputs.
        wxCommandEvent clear(wxEVT_BUTTON, ids::kClearButton);
        window.panel->ProcessWindowEvent(clear);
        window.AddAndWait({photo});
        // The cancelled file is enlarged 16 times to 3200 x 2400, beyond the 2000 x 1500 of the
        // canvas's picture; the one that fails to save is doubled to 400 x 300.
        window.SetFactor(c.cancel ? 4 : 1);
        ASSERT_TRUE(canvas->LoadFile(in / "own.png"));
        // Copies of a wxImage share their data, so IsSameAs can tell later whether the canvas has
        // this very image or another with equal pixels.
        const wxImage own = canvas->Image();
        window.panel->previewEnabled = c.preview;
        DialogRecorder boxes;
        // Files over 4 KB cannot be written, as on a full disk.
        std::optional<test::FileSizeCap> full;
        if (!c.cancel) {
            // The optional lets the cap begin here, after the test has written its own pictures,
            // and end with reset() once the run is over.
            full.emplace(4096);
            ASSERT_TRUE(full->ok);
        }
        window.PressProcess();
        if (c.cancel) {
            ASSERT_TRUE(test::PumpUntil(
                [&] {
                    // With the preview on, the cancel waits until the canvas shows the job's
                    // output, so that there is something to take back. With it off, the file gauge
                    // tells that the job is well under way.
                    return c.preview ? canvas->ShowsSharedImage()
                                     : window.panel->fileGauge->GetValue() >= 20;
                },
                60000));
            window.PressProcess();
        }
        ASSERT_TRUE(test::PumpUntil([&] { return !window.panel->running.load(); }, 60000));
        full.reset();
        test::Pump(50);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_TRUE(boxes.boxes[0].message.EndsWith(c.cancel ? " - Processing interrupted"
                                                             : " - Saving failed."));

        EXPECT_FALSE(canvas->ShowsSharedImage());
        EXPECT_TRUE(canvas->Image().IsSameAs(own));
        // Scrolled to the far corner, the view is rebuilt from those pixels.
        canvas->Scroll(100, 75);
        // Repaints at once, so that the cached view is current when it is read. Naming wxWindow
        // picks its Update, whatever PreviewCanvas declares under that name.
        canvas->wxWindow::Update();
        const ViewRect visible = ClipToPicture(canvas->VisibleRect(), 2000, 1500);
        const ViewRect cached = canvas->CachedRect();
        // Shows that the scroll took effect; in an unmoved view the checks after it would prove
        // little.
        EXPECT_GT(visible.x, 1000);
        EXPECT_TRUE(InsideCached(visible, cached));
        const wxImage pixels = canvas->CachedBitmap().ConvertToImage();
        ASSERT_TRUE(pixels.IsOk());
        // The last pixel of the cached view, near the picture's far corner, must have the plain
        // blue of own.png.
        const int x = pixels.GetWidth() - 1;
        const int y = pixels.GetHeight() - 1;
        EXPECT_EQ(wxColour(pixels.GetRed(x, y), pixels.GetGreen(x, y), pixels.GetBlue(x, y)),
                  wxColour(0, 0, 200));
        // Neither a cancelled file nor a failed save leaves a partial file behind.
        EXPECT_TRUE(test::ListDir(out.Path()).empty());
    }
}

// What a job hands the window for an output too large for one toolkit
// image: a reduced picture that fills as the rows come, shown with a caption
// that says so from its first filled band on, scrollable, and kept or dropped
// at the file's end like any output's picture.
TEST_F(BatchRunTest, AReducedOutputIsShownWithItsCaptionAndKeptOrDroppedAsAnyOther)
{
    // The test plays the batch thread's part itself, from StartRun to EndRun, so it can stop
    // between any two calls and look at the canvas. The picture added here is the input 0 under
    // which the output entry goes.
    window.AddAndWait({Picture("a.png", 40, 30)});
    MyDialog* panel = window.panel;
    PreviewCanvas* canvas = panel->previewCanvas;
    const wxColour blue(0, 0, 200), grey(90, 90, 90);
    wxImage own = test::MakeImage(500, 400, [](int, int, int c) { return c == 2 ? 200 : 0; });
    struct Ending {
        const char* name;
        bool kept;
    };
    for (const Ending ending : {Ending{"kept", true}, Ending{"not kept", false}}) {
        SCOPED_TRACE(ending.name);
        // Set again for each ending, because the first leaves its kept picture on the canvas.
        canvas->SetImage(&own);
        panel->StartRun();
        const wxFileName announced(wxString(out / "a - 16 1.tif"));
        panel->AddOutputEntry(0, announced);

        // The job's reduced picture, black until its rows come; handed over
        // as the batch thread does, to be shown once filled.
        constexpr int kWidth = 1200, kHeight = 900;
        std::vector<unsigned char> pixels(std::size_t(kWidth) * kHeight * 3, 0);
        // The shared picture works on the vector's own memory: what is written to `pixels` is what
        // the canvas shows. The vector must therefore stay in place until Detach, which both
        // endings call.
        auto picture = std::make_shared<SharedPicture>(pixels.data(), kWidth, kHeight);
        // This hands the picture over without showing it; the canvas keeps its own image until a
        // ShowPreview call says that there is something to see.
        panel->ShowPicture(picture, 16);
        test::Pump(50);
        canvas->wxWindow::Update();
        EXPECT_FALSE(canvas->ShowsSharedImage()) << "nothing drawn into it yet";
        EXPECT_TRUE(canvas->Caption().empty());

        {
            // The writing lock is held for the fill alone; the inner scope releases it before the
            // window is asked to show the pixels.
            auto hold = picture->LockForWriting();
            std::fill(pixels.begin(), pixels.end(), 90);
        }
        // The image is empty because the pixels are already in the shared picture; the call serves
        // as the signal that some of them are filled.
        panel->ShowPreview(wxImage());
        ASSERT_TRUE(test::PumpUntil([&] { return canvas->ShowsSharedImage(); }));
        EXPECT_EQ(canvas->Shrink(), 16u);
        EXPECT_EQ(canvas->Caption(), "\"a - 16 1.tif\" shown at 1/16 of its width and height");
        // Scrolled to its far corner like any picture.
        canvas->Scroll(kWidth / 20, kHeight / 20);
        canvas->wxWindow::Update();
        const ViewRect visible = ClipToPicture(canvas->VisibleRect(), kWidth, kHeight);
        EXPECT_GT(visible.x, 0);
        EXPECT_TRUE(InsideCached(visible, canvas->CachedRect()));
        const wxImage shown = canvas->CachedBitmap().ConvertToImage();
        ASSERT_TRUE(shown.IsOk());
        EXPECT_EQ(wxColour(shown.GetRed(0, 0), shown.GetGreen(0, 0), shown.GetBlue(0, 0)), grey);

        if (ending.kept) {
            // The file is written under a later number than announced.
            auto kept = std::make_unique<wxImage>(kWidth, kHeight, false);
            // The kept picture has its own copy of the pixels, so it stays valid after the shared
            // ones are detached and freed.
            std::memcpy(kept->GetData(), pixels.data(), pixels.size());
            panel->KeepPicture(std::move(kept), 16);
            test::Pump(50);
            picture->Detach();
            panel->EndOutputEntry(0, true, wxFileName(wxString(out / "a - 16 2.tif")));
        } else {
            panel->EndOutputEntry(0, false, announced);
            // Here the entry ends before the picture is detached, in the kept case after it; both
            // orders must leave the canvas off the shared picture.
            picture->Detach();
        }
        panel->EndRun(wxString());
        test::Pump(50);
        canvas->wxWindow::Update();
        EXPECT_FALSE(canvas->ShowsSharedImage());
        if (ending.kept) {
            EXPECT_EQ(canvas->Image().GetSize(), wxSize(kWidth, kHeight));
            EXPECT_EQ(canvas->Shrink(), 16u);
            // The caption follows the name passed to EndOutputEntry, number 2, and no longer the
            // announced number 1 it showed while the picture filled.
            EXPECT_EQ(canvas->Caption(), "\"a - 16 2.tif\" shown at 1/16 of its width and height");
        } else {
            EXPECT_TRUE(canvas->Image().IsSameAs(own));
            // The shrink and the caption must go back along with the image, or the old picture
            // would be described as a reduced one.
            EXPECT_EQ(canvas->Shrink(), 1u);
            EXPECT_TRUE(canvas->Caption().empty());
            const wxImage back = canvas->CachedBitmap().ConvertToImage();
            ASSERT_TRUE(back.IsOk());
            EXPECT_EQ(wxColour(back.GetRed(0, 0), back.GetGreen(0, 0), back.GetBlue(0, 0)), blue);
        }
    }
}

// A panel whose job runs out of memory once the first file is enlarged: its
// first resolution read, made on the batch thread, throws.
class PanelThatRunsOutOfMemory : public MyDialog {
public:
    using MyDialog::MyDialog;
    int TargetDpi() const override
    {
        // `reads++` yields the count before this call, so the first read throws and the second
        // file's read gets the real value.
        if (reads++ == 0)
            throw std::bad_alloc();
        return MyDialog::TargetDpi();
    }

private:
    // Mutable because TargetDpi is const, and atomic because it is called on the batch thread.
    mutable std::atomic<int> reads{0};
};

// A job that throws must cost its own file and no more: the next one is still made, and the window
// returns to idle. MainWindow makes its own panel, so this test puts its special one into a plain
// frame and does the adding and the click by hand.
TEST(BatchRunFailure, AFileWhoseJobThrowsFailsAloneAndTheRunStillEnds)
{
    test::ResetSettings();
    test::TempDir in, out;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "panel", wxPoint(0, 0), wxSize(800, 620));
    // The panel is a child window of the frame, which deletes it; that is why the test destroys
    // just the frame.
    auto* panel = new PanelThatRunsOutOfMemory(frame, ids::kPanel, wxEmptyString, wxDefaultPosition,
                                               wxSize(400, 300), 0);
    frame->Show();
    const wxString a = test::SavePicture(in / "a.png", 30, 20);
    const wxString b = test::SavePicture(in / "b.png", 30, 20);
    wxArrayString paths;
    paths.Add(a);
    paths.Add(b);
    panel->StartAddFiles(paths);
    ASSERT_TRUE(test::PumpUntil([&] { return panel->adding.load() == 0; }));
    // The adding has finished, but its notices may still be queued; the list is complete once they
    // have been handled.
    test::Pump(20);
    panel->outputDirText->SetValue(out.Path());

    DialogRecorder boxes;
    wxCommandEvent click(wxEVT_BUTTON, ids::kProcessButton);
    click.SetEventObject(panel->processButton);
    // Sent to the button, from which a command event travels up to the panel as a real click does.
    panel->processButton->ProcessWindowEvent(click);
    ASSERT_TRUE(test::PumpUntil([&] { return !panel->running.load(); }, 60000));
    test::Pump(50);

    // The failed file has its line and nothing else; the other was made.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message, "The file was not processed:\n\n" + a + " - Out of memory");
    EXPECT_EQ(test::ListDir(out.Path()), std::vector<std::string>{"b - 2 1.png"});
    const std::vector<wxTreeItemId> inputs = test::ChildrenOf(*panel->inputList, panel->rootItem);
    ASSERT_EQ(inputs.size(), 2u);
    // The exception must not skip the step that takes the entry back, or the list would show an
    // output that has no file.
    EXPECT_TRUE(test::ChildrenOf(*panel->inputList, inputs[0]).empty());
    EXPECT_EQ(test::ChildrenOf(*panel->inputList, inputs[1]).size(), 1u);
    // And the window is idle again, not stuck in its running state.
    EXPECT_EQ(panel->processButton->GetLabel(), "Process");
    EXPECT_TRUE(panel->processButton->IsEnabled());
    for (int id : ids::kRunLockedControls)
        EXPECT_TRUE(panel->FindWindow(id)->IsEnabled()) << id;
    EXPECT_EQ(panel->fileGauge->GetValue(), 0);
    EXPECT_EQ(panel->totalGauge->GetValue(), 0);
    frame->Destroy();
    test::Pump(20);
}

// A panel whose file halts at chosen progress values until the test lets it
// go on, so that the test can look at the window meanwhile.
class PanelThatHalts : public MyDialog {
public:
    using MyDialog::MyDialog;
    // Frees a file that is still halted and drops the remaining stops. This body runs before the
    // members are destroyed, so the mutex and the condition variable still exist for it.
    ~PanelThatHalts() override { GoOn(true); }

    // Called on the batch thread, while the test uses the other methods on the main one; the mutex
    // guards the stops, the position in them and the halted flag. The base class gets the value
    // first, so the window has it before the file halts.
    void SetFileProgress(int value) override
    {
        MyDialog::SetFileProgress(value);
        std::unique_lock<std::mutex> hold(mutex);
        // Progress may jump over a stop, hence >=. With stops 5 and 50, the values 4, 7, 30, 52
        // halt at 7 and at 52. One call uses up one stop at most.
        if (next < stops.size() && value >= stops[next]) {
            ++next;
            halted = true;
            // Waiting releases the mutex, so WaitForHalt and GoOn can take it meanwhile. The
            // condition keeps a spurious wake-up from letting the file go on.
            changed.wait(hold, [this] { return !halted; });
        }
    }
    /// Handles events until the file has halted at its next stop.
    bool WaitForHalt()
    {
        // Handles events instead of blocking on the condition variable, so that the window goes on
        // painting and receiving notices while the test waits.
        return test::PumpUntil(
            [this] {
                std::lock_guard<std::mutex> hold(mutex);
                return halted;
            },
            60000);
    }
    /// Lets the file go on; with `forGood`, past every stop left.
    void GoOn(bool forGood = false)
    {
        std::lock_guard<std::mutex> hold(mutex);
        // Past the end of the list, the test in SetFileProgress fails for every later value.
        if (forGood)
            next = stops.size();
        halted = false;
        changed.notify_all();
    }
    // To be called before the run starts. Starting again from the first stop lets one panel serve
    // several runs.
    void HaltAt(std::vector<int> values)
    {
        std::lock_guard<std::mutex> hold(mutex);
        stops = std::move(values);
        next = 0;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> stops;
    std::size_t next = 0;
    bool halted = false;
};

// Looks at one run in three stretches, up to 5, up to 50 and on to the end, first without the live
// preview and then with it. Neither the bright input nor the blue picture shown before it has a
// black pixel, so black on the canvas means output memory not yet written.
TEST(BatchRunPicture, TheCanvasShowsNoOutputBeforeItIsFilled)
{
    test::ResetSettings();
    test::TempDir in, out;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "panel", wxPoint(0, 0), wxSize(800, 620));
    auto* panel = new PanelThatHalts(frame, ids::kPanel, wxEmptyString, wxDefaultPosition,
                                     wxSize(400, 300), 0);
    frame->Show();
    ASSERT_TRUE(BrightPicture(160, 120).SaveFile(in / "bright.png"));
    ASSERT_TRUE(test::MakeImage(300, 200, [](int, int, int c) {
                    return c == 2 ? 200 : 0;
                }).SaveFile(in / "before.png"));
    wxArrayString paths;
    paths.Add(in / "bright.png");
    panel->StartAddFiles(paths);
    ASSERT_TRUE(test::PumpUntil([&] { return panel->adding.load() == 0; }));
    test::Pump(20);
    panel->outputDirText->SetValue(out.Path());
    // Sets the position and then sends the event that a user's move would send. 2^3 = 8 makes the
    // output 1280 x 960.
    panel->enlargementSlider->SetValue(3);
    wxCommandEvent moved(wxEVT_SLIDER, ids::kEnlargementSlider);
    moved.SetInt(3);
    panel->enlargementSlider->ProcessWindowEvent(moved);
    PreviewCanvas* canvas = panel->previewCanvas;
    // Checks what the canvas holds and also what it has painted: the last condition would catch a
    // wrong repaint that the first two cannot see.
    auto ownPictureShown = [&](const wxImage& own) {
        canvas->wxWindow::Update(); // paint what is due now
        return !canvas->ShowsSharedImage() && canvas->Image().IsSameAs(own) && !ShowsBlack(*canvas);
    };

    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview on" : "preview off");
        ASSERT_TRUE(canvas->LoadFile(in / "before.png"));
        const wxImage own = canvas->Image();
        panel->previewEnabled = preview;
        panel->HaltAt({5, 50});
        DialogRecorder boxes;
        wxCommandEvent click(wxEVT_BUTTON, ids::kProcessButton);
        click.SetEventObject(panel->processButton);
        panel->processButton->ProcessWindowEvent(click);

        // While the picture is split, its output is all black: the canvas
        // keeps what it showed.
        ASSERT_TRUE(panel->WaitForHalt());
        test::Pump(50);
        EXPECT_TRUE(ownPictureShown(own));
        panel->GoOn();

        // Half-way through the passes: without the preview, still the same
        // picture; with it, the growing picture (once the feed has drawn
        // one), never black.
        ASSERT_TRUE(panel->WaitForHalt());
        if (preview) {
            // The result is not checked, because whether the feed has drawn by now is a matter of
            // timing. What must hold either way is that nothing black is on view.
            test::PumpUntil([&] { return canvas->ShowsSharedImage(); }, 3000);
            canvas->wxWindow::Update();
            EXPECT_FALSE(ShowsBlack(*canvas));
        } else {
            test::Pump(50);
            EXPECT_TRUE(ownPictureShown(own));
        }
        panel->GoOn();

        // And on to the end, looking at every moment the pump allows.
        int sharedViews = 0;
        int blackViews = 0;
        ASSERT_TRUE(test::PumpUntil(
            [&] {
                // Painting and looking inside the condition repeats the check each time the pump
                // asks whether the run has ended, instead of once at the end.
                canvas->wxWindow::Update();
                if (canvas->ShowsSharedImage()) {
                    ++sharedViews;
                    blackViews += ShowsBlack(*canvas);
                }
                return !panel->running.load();
            },
            60000));
        test::Pump(50);
        // The number of looks is printed and not checked, since it depends on timing; it tells how
        // much the zero is worth.
        EXPECT_EQ(blackViews, 0) << "of " << sharedViews;
        EXPECT_EQ(canvas->Image().GetSize(), wxSize(1280, 960)) << "the finished picture";
        EXPECT_TRUE(boxes.boxes.empty());
    }
    frame->Destroy();
    test::Pump(20);
}

} // namespace
} // namespace quillon
