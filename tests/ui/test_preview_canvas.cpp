// The preview canvas on screen: its cached region, scrolling by the wheel,
// a picture that another thread is still writing, and files opened on a
// background thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <wx/filename.h>

#include <wx/gauge.h>

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "batch/input/LoadBudget.h"
#include "engine/SharedPicture.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"
#include "ui/panel/Checkerboard.h"
#include "ui/panel/MyDialog.h"
#include "ui/panel/PreviewCanvas.h"

namespace quillon {
namespace {

// A canvas with a client area of exactly 400 x 300 (scroll bars included in
// the window, not in the client area).
class CanvasTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "canvas", wxPoint(0, 0), wxSize(700, 600));
        auto* holder = new wxPanel(frame);
        canvas = new PreviewCanvas(holder, 10005);
        frame->Show();
        FitClient();
    }
    void TearDown() override
    {
        frame->Destroy();
        test::Pump(20);
    }

    void FitClient()
    {
        for (int i = 0; i < 5 && canvas->GetClientSize() != wxSize(400, 300); ++i) {
            canvas->SetClientSize(400, 300);
            test::Pump(30);
        }
        ASSERT_EQ(canvas->GetClientSize(), wxSize(400, 300));
    }
    void Paint()
    {
        canvas->Refresh(false);
        canvas->wxWindow::Update(); // paint now, without marking the view stale
        test::Pump(30);
    }
    void Show(const wxImage& picture)
    {
        test::TempDir dir;
        ASSERT_TRUE(picture.SaveFile(dir / "p.bmp"));
        ASSERT_TRUE(canvas->LoadFile(dir / "p.bmp"));
        FitClient();
        Paint();
    }
    wxColour ScreenPixel(int x, int y)
    {
        wxClientDC dc(canvas);
        wxColour colour;
        dc.GetPixel(x, y, &colour);
        return colour;
    }
    // What the screen shows at (x, y) once it shows `expected`, or whatever
    // it shows after five seconds: on a loaded machine the window can be
    // mapped and painted well after the last pump.
    wxColour ScreenPixelOnceShown(int x, int y, const wxColour& expected)
    {
        wxColour colour;
        test::PumpUntil(
            [&] {
                colour = ScreenPixel(x, y);
                if (colour == expected)
                    return true;
                Paint();
                return false;
            },
            5000);
        return colour;
    }

    wxFrame* frame = nullptr;
    PreviewCanvas* canvas = nullptr;
};

TEST_F(CanvasTest, SmallPictureIsCachedWholeWithWhiteAroundIt)
{
    Show(test::MakeImage(100, 100, [](int, int, int c) { return c == 2 ? 200 : 0; }));
    EXPECT_EQ(canvas->CachedRect(), (ViewRect{0, 0, 100, 100}));
    EXPECT_FALSE(canvas->IsStale());
    const wxColour blue(0, 0, 200);
    EXPECT_EQ(ScreenPixelOnceShown(50, 50, blue), blue);
    EXPECT_EQ(ScreenPixel(150, 50), *wxWHITE);
    EXPECT_EQ(ScreenPixel(50, 250), *wxWHITE);
}

TEST_F(CanvasTest, LargePictureIsCachedAroundTheViewAndReusedWhileScrollingInside)
{
    Show(wxImage(4000, 3000));
    canvas->Scroll(50, 50); // 20 pixels per unit after loading
    Paint();
    EXPECT_EQ(canvas->VisibleRect(), (ViewRect{1000, 1000, 400, 300}));
    EXPECT_EQ(canvas->CachedRect(), (ViewRect{800, 850, 800, 600}));

    canvas->Scroll(40, 57); // 200 left, 140 down: still inside
    Paint();
    EXPECT_EQ(canvas->CachedRect(), (ViewRect{800, 850, 800, 600}));
    canvas->Scroll(39, 50); // 220 left: outside, rebuilt around the new view
    Paint();
    EXPECT_EQ(canvas->CachedRect(), (ViewRect{580, 850, 800, 600}));

    canvas->SetImage(nullptr); // same picture, but the next paint rebuilds
    EXPECT_TRUE(canvas->IsStale());
    Paint();
    EXPECT_FALSE(canvas->IsStale());
    EXPECT_EQ(canvas->Image().GetSize(), wxSize(4000, 3000));
}

// Transparency is shown over the checkerboard, whose squares stay where the
// picture has them when only a region around the view is cached; a shared
// picture's alpha is read with its colour.
TEST_F(CanvasTest, TransparencyIsShownOverTheCheckerboard)
{
    const auto grey = [](int x, int y) {
        const unsigned char g = CheckerGrey(x, y);
        return wxColour(g, g, g);
    };
    const auto cached = [&](int x, int y) {
        const wxImage shown = canvas->CachedBitmap().ConvertToImage();
        return wxColour(shown.GetRed(x, y), shown.GetGreen(x, y), shown.GetBlue(x, y));
    };
    // Transparent left of x = 2000, opaque blue right of it.
    wxImage picture = test::MakeImage(4000, 3000, [](int, int, int c) { return c == 2 ? 200 : 0; });
    picture.InitAlpha();
    for (int y = 0; y < 3000; ++y)
        std::memset(picture.GetAlpha() + std::size_t(y) * 4000, 0, 2000);
    test::TempDir dir;
    ASSERT_TRUE(picture.SaveFile(dir / "p.png"));
    ASSERT_TRUE(canvas->LoadFile(dir / "p.png"));
    FitClient();
    Paint();
    EXPECT_EQ(cached(0, 0), grey(0, 0));
    EXPECT_EQ(cached(8, 0), grey(8, 0));
    canvas->Scroll(95, 50); // 20 pixels per unit: the view at (1900, 1000)
    Paint();
    const ViewRect at = canvas->CachedRect();
    ASSERT_EQ(at.x, 1700);
    for (int x : {0, 5, 13, 299})
        EXPECT_EQ(cached(x, 3), grey(at.x + x, at.y + 3)) << x;
    EXPECT_EQ(cached(300, 3), wxColour(0, 0, 200));

    std::vector<unsigned char> pixels(64 * 48 * 3, 255);
    std::vector<unsigned char> alpha(64 * 48, 0);
    std::fill(alpha.begin() + 64 * 24, alpha.end(), 255); // the lower half opaque white
    auto shared = std::make_shared<SharedPicture>(pixels.data(), 64, 48, alpha.data());
    canvas->SetSharedImage(shared);
    canvas->FrameFilled();
    Paint();
    EXPECT_EQ(cached(9, 2), grey(9, 2));
    EXPECT_EQ(cached(9, 30), *wxWHITE);
    shared->Detach();
}

TEST_F(CanvasTest, FailedLoadChangesNothing)
{
    Show(wxImage(120, 80));
    test::DialogRecorder boxes;
    EXPECT_FALSE(canvas->LoadFile("/nonexistent/picture.png"));
    test::Pump(30);
    EXPECT_EQ(canvas->Image().GetSize(), wxSize(120, 80));
    EXPECT_TRUE(boxes.boxes.empty()) << "a missing file is not reported";
}

TEST_F(CanvasTest, SharedPictureIsNeverReadWhileItsWriterWrites)
{
    // The writer fills the whole picture with one grey level at a time, under
    // the guard; a rebuild that overlapped a fill would show two levels.
    std::vector<unsigned char> pixels(600 * 500 * 3, 0);
    auto picture = std::make_shared<SharedPicture>(pixels.data(), 600, 500);
    canvas->SetSharedImage(picture);
    canvas->FrameFilled();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (unsigned level = 1; !done; level = level % 250 + 1) {
            {
                auto hold = picture->LockForWriting();
                for (size_t i = 0; i < pixels.size(); i += 64 * 1024) {
                    const size_t n = std::min<size_t>(64 * 1024, pixels.size() - i);
                    std::memset(pixels.data() + i, int(level), n);
                    std::this_thread::yield(); // let a careless reader in mid-fill
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The writer stops and is joined also when an assertion ends the test.
    struct StopWriter {
        std::atomic<bool>& done;
        std::thread& writer;
        ~StopWriter()
        {
            done = true;
            if (writer.joinable())
                writer.join();
        }
    } stopWriter{done, writer};
    for (int i = 0; i < 30; ++i) {
        canvas->SetImage(nullptr);
        // A busy picture is looked at again shortly, never waited for. The
        // writer leaves the picture free only 5 ms at a time, which a loaded
        // machine under a sanitizer can miss for seconds on end.
        ASSERT_TRUE(test::PumpUntil(
            [&] {
                Paint();
                return !canvas->IsStale() && canvas->CachedRect().width == 600;
            },
            60000));
        const wxImage cached = canvas->CachedBitmap().ConvertToImage();
        ASSERT_EQ(cached.GetSize(), wxSize(600, 500));
        EXPECT_EQ(cached.GetRed(0, 0), cached.GetRed(599, 499)) << "round " << i;
    }
    done = true;
    writer.join();
    picture->Detach();
}

// The colour of the cached bitmap at picture point (x, y), which must lie in it.
wxColour CachedColour(const PreviewCanvas& canvas, int x, int y)
{
    const ViewRect cached = canvas.CachedRect();
    const wxImage pixels = canvas.CachedBitmap().ConvertToImage();
    EXPECT_TRUE(x >= cached.x && y >= cached.y && x < cached.x + cached.width &&
                y < cached.y + cached.height)
        << x << "," << y << " outside the cached region";
    const int px = std::clamp(x - cached.x, 0, std::max(pixels.GetWidth() - 1, 0));
    const int py = std::clamp(y - cached.y, 0, std::max(pixels.GetHeight() - 1, 0));
    return pixels.IsOk()
               ? wxColour(pixels.GetRed(px, py), pixels.GetGreen(px, py), pixels.GetBlue(px, py))
               : wxColour();
}

TEST_F(CanvasTest, SharedPictureShowsFromItsFirstFilledFrameUntilItsFileEnds)
{
    // The canvas's own picture, larger than the view, and a shared one that
    // starts black, as the output of a file does.
    const wxColour blue(0, 0, 200);
    const wxColour grey(90, 90, 90);
    struct Ending {
        const char* name;
        bool detach; // the owner lets go of the pixels, or the file's end is told
    };
    for (const Ending ending : {Ending{"the owner lets go", true}, Ending{"told", false}}) {
        SCOPED_TRACE(ending.name);
        Show(test::MakeImage(2000, 1500, [](int, int, int c) { return c == 2 ? 200 : 0; }));
        std::vector<unsigned char> pixels(700 * 500 * 3, 0);
        auto picture = std::make_shared<SharedPicture>(pixels.data(), 700, 500);

        canvas->SetSharedImage(picture);
        Paint();
        EXPECT_FALSE(canvas->ShowsSharedImage()) << "nothing drawn into it yet";
        EXPECT_EQ(CachedColour(*canvas, 10, 10), blue);

        {
            auto hold = picture->LockForWriting();
            std::fill(pixels.begin(), pixels.end(), 90);
        }
        canvas->FrameFilled();
        Paint();
        EXPECT_TRUE(canvas->ShowsSharedImage());
        EXPECT_EQ(CachedColour(*canvas, 10, 10), grey);
        EXPECT_EQ(canvas->Image().GetSize(), wxSize(2000, 1500)) << "its own picture is kept";

        if (ending.detach) {
            picture->Detach();
            canvas->Recalculate(); // as a resize does: the rebuild finds the pixels gone
        } else {
            canvas->DropSharedImage();
        }
        Paint();
        EXPECT_FALSE(canvas->ShowsSharedImage());
        EXPECT_EQ(CachedColour(*canvas, 10, 10), blue);
        // Scrolled far beyond the shared picture: the view is rebuilt from
        // the canvas's own pixels.
        canvas->Scroll(80, 60);
        Paint();
        const ViewRect visible = canvas->VisibleRect();
        EXPECT_EQ(visible.x, 1600);
        EXPECT_TRUE(InsideCached(ClipToPicture(visible, 2000, 1500), canvas->CachedRect()));
        EXPECT_EQ(CachedColour(*canvas, 1990, 1490), blue);
        if (!ending.detach)
            picture->Detach();
    }
}

// --- Files opened on a background thread ----------------------------------------

// Bytes of an 8-bit run-length BMP of `width` x `height` whose data ends at
// once: tiny on disk, the whole picture in memory once loaded.
std::string EmptyRunLengthBmp(std::uint32_t width, std::uint32_t height)
{
    std::string b(14 + 40 + 2 * 4 + 2, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    put32(10, 14 + 40 + 2 * 4);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1;             // planes
    b[28] = 8;             // bits per pixel
    put32(30, 1);          // run-length, 8 bits
    put32(34, 2);          // data size
    put32(46, 2);          // colours used
    put32(54, 0x00c8c8c8); // colour 0: light grey
    put32(58, 0x00000000); // colour 1
    b[b.size() - 2] = 0;   // end of the picture
    b[b.size() - 1] = 1;
    return b;
}

TEST_F(CanvasTest, OpenFileLoadsInTheBackgroundSayingSo)
{
    test::TempDir dir;
    const wxString path = dir / "picture.png";
    ASSERT_TRUE(test::MakeImage(300, 200, [](int, int, int) { return 150; }).SaveFile(path));
    Show(wxImage(50, 50));

    canvas->OpenFile(path);
    EXPECT_TRUE(canvas->IsLoading());
    EXPECT_EQ(canvas->Notice(), "Loading \"picture.png\"...");
    EXPECT_FALSE(canvas->Image().IsOk()) << "the old picture goes first";
    EXPECT_TRUE(canvas->GetCursor().IsOk()) << "a busy pointer";
    ASSERT_TRUE(test::PumpUntil([&] { return !canvas->IsLoading(); }));
    EXPECT_EQ(canvas->Image().GetSize(), wxSize(300, 200));
    EXPECT_TRUE(canvas->Notice().empty());
    EXPECT_FALSE(canvas->GetCursor().IsOk());

    // A newer request wins, whichever load ends first.
    const wxString other = dir / "other.png";
    ASSERT_TRUE(wxImage(40, 30).SaveFile(other));
    canvas->OpenFile(path);
    canvas->OpenFile(other);
    ASSERT_TRUE(test::PumpUntil([&] { return !canvas->IsLoading(); }));
    test::Pump(100); // the first load's result, if it comes last
    EXPECT_EQ(canvas->Image().GetSize(), wxSize(40, 30));
}

TEST_F(CanvasTest, OpenFileShowsPicturesUpToTheOutputLimit)
{
    // One pixel more than any input may have: only an output is this large.
    test::TempDir dir;
    const std::string path = dir / "big - 4 1.bmp";
    test::WriteFile(path, EmptyRunLengthBmp(13380, 13380));
    ASSERT_GT(13380ull * 13380ull, kMaxInputPixels);
    canvas->OpenFile(wxString::FromUTF8(path));
    ASSERT_TRUE(test::PumpUntil([&] { return !canvas->IsLoading(); }, 60000));
    EXPECT_TRUE(canvas->Notice().empty()) << canvas->Notice();
    EXPECT_EQ(canvas->Image().GetSize(), wxSize(13380, 13380));
    Paint();
    const wxImage& shown = canvas->Image();
    EXPECT_EQ(CachedColour(*canvas, 100, 100),
              wxColour(shown.GetRed(100, 100), shown.GetGreen(100, 100), shown.GetBlue(100, 100)));
}

TEST_F(CanvasTest, APictureThatCannotBeShownIsSaidSoInItsPlace)
{
    test::TempDir dir;
    test::WriteFile(
        dir / "damaged.png",
        test::ReadFile(test::SavePicture(dir / "whole.png", 64, 64).utf8_string()).substr(0, 200));
    // A run-length TGA claiming 30000 x 30000 pixels: more than the toolkit
    // can hold.
    std::string tga(18, '\0');
    tga[2] = 10;
    tga[16] = 24;
    tga[12] = char(30000 & 0xff);
    tga[13] = char(30000 >> 8);
    tga[14] = char(30000 & 0xff);
    tga[15] = char(30000 >> 8);
    test::WriteFile(dir / "huge.tga", tga);
    const std::string damaged =
        "It is damaged, in a format Quillon cannot read, or too large for the memory available.";
    struct Case {
        const char* name;
        std::string path;
        std::string why;
    };
    const Case cases[] = {
        {"missing", dir / "gone.png", "The file is missing."},
        {"a folder", dir.Path(), "It is not a file."},
        {"damaged", dir / "damaged.png", damaged},
        {"too large", dir / "huge.tga", damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(wxImage(50, 50));
        test::DialogRecorder boxes;
        const wxString path = wxString::FromUTF8(c.path);
        canvas->OpenFile(path);
        ASSERT_TRUE(test::PumpUntil([&] { return !canvas->IsLoading(); }));
        EXPECT_EQ(canvas->Notice(),
                  "Cannot show \"" + wxFileName(path).GetFullName() + "\":\n" + c.why);
        EXPECT_FALSE(canvas->Image().IsOk());
        EXPECT_TRUE(boxes.boxes.empty()) << "said in the canvas, not in a box";
        // The text is on screen: dark pixels in the first line.
        bool dark = false;
        test::PumpUntil(
            [&] {
                Paint();
                for (int x = 12; x < 200 && !dark; ++x)
                    for (int y = 12; y < 26 && !dark; ++y)
                        dark = ScreenPixel(x, y).Red() < 128;
                return dark;
            },
            5000);
        EXPECT_TRUE(dark);
    }
}

TEST_F(CanvasTest, APictureOverTheLimitIsShownReducedWithACaptionThatStaysPut)
{
    // 65,500 x 11,000 (the widest JPEG) is over the output limit: it is read
    // at an eighth of its width and height, in one flat grey.
    test::TempDir dir;
    const std::string path = dir / "big - 16 1.jpg";
    test::WriteFile(path, test::FlatGreyJpeg(65500, 11000));
    canvas->OpenFile(wxString::FromUTF8(path));
    EXPECT_EQ(canvas->Notice(), "Loading \"big - 16 1.jpg\"...");
    EXPECT_TRUE(canvas->Caption().empty());
    ASSERT_TRUE(test::PumpUntil([&] { return !canvas->IsLoading(); }, 60000));
    EXPECT_TRUE(canvas->Notice().empty()) << canvas->Notice();
    EXPECT_EQ(canvas->Image().GetSize(), wxSize(8188, 1375));
    EXPECT_EQ(canvas->Shrink(), 8u);
    EXPECT_EQ(canvas->Caption(), "\"big - 16 1.jpg\" shown at 1/8 of its width and height");

    // The caption is on screen in the view's top left corner, over the
    // picture: a pale box with dark text in it.
    const wxColour grey(128, 128, 128);
    const wxColour box(255, 255, 225);
    ASSERT_EQ(ScreenPixelOnceShown(200, 200, grey), grey);
    const wxRect caption = canvas->CaptionRect();
    ASSERT_FALSE(caption.IsEmpty());
    EXPECT_LE(caption.GetRight(), 400);
    EXPECT_EQ(ScreenPixel(caption.x + 3, caption.y + caption.height / 2), box);
    bool dark = false;
    for (int x = caption.x; x < caption.GetRight() && !dark; ++x)
        for (int y = caption.y + 3; y < caption.GetBottom() - 3 && !dark; ++y)
            dark = ScreenPixel(x, y).Red() < 100;
    EXPECT_TRUE(dark) << "no text in the caption";

    // Scrolled as any picture, without a full repaint: the caption stays
    // where it is, and no copy of it moves with the picture.
    for (const wxPoint& units : {wxPoint(0, 1), wxPoint(1, 0), wxPoint(3, 2)}) {
        SCOPED_TRACE(std::to_string(units.x) + "," + std::to_string(units.y));
        int x = 0, y = 0;
        canvas->GetViewStart(&x, &y);
        canvas->Scroll(x + units.x, y + units.y);
        canvas->wxWindow::Update();
        test::Pump(50);
        EXPECT_EQ(canvas->CaptionRect(), caption);
        EXPECT_EQ(ScreenPixel(caption.x + 3, caption.y + caption.height / 2), box);
        for (const wxPoint& around : {wxPoint(caption.x + 10, caption.y - 3),
                                      wxPoint(caption.GetRight() + 3, caption.y + 10),
                                      wxPoint(caption.x + 10, caption.GetBottom() + 4)})
            EXPECT_EQ(ScreenPixel(around.x, around.y), grey) << around.x << "," << around.y;
    }
    EXPECT_GT(canvas->VisibleRect().x, 0);

    // A picture at its own size has no caption.
    Show(wxImage(50, 50));
    EXPECT_TRUE(canvas->Caption().empty());
    EXPECT_EQ(canvas->Shrink(), 1u);
    EXPECT_TRUE(canvas->CaptionRect().IsEmpty());
}

TEST(CanvasWheel, WheelOverTheCanvasScrollsItThroughTheApplication)
{
    test::ResetSettings();
    test::TempDir dir;
    test::MainWindow window;
    PreviewCanvas* canvas = window.panel->previewCanvas;
    auto wheel = [&](wxWindow* target, wxPoint where, int rotation) {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.SetPosition(where);
        event.m_wheelRotation = rotation;
        event.m_wheelDelta = 120;
        event.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(event);
    };
    const wxPoint overCanvas = canvas->GetRect().GetPosition() + wxPoint(20, 20);
    auto viewY = [&] {
        int x = 0, y = 0;
        canvas->GetViewStart(&x, &y);
        return y * 20;
    };

    // A notch turned toward the user over the canvas: 12 units of 20 pixels.
    ASSERT_TRUE(wxImage(2000, 3000).SaveFile(dir / "tall.bmp"));
    ASSERT_TRUE(canvas->LoadFile(dir / "tall.bmp"));
    test::Pump(30);
    ASSERT_EQ(viewY(), 0);
    wheel(window.panel->fileGauge, overCanvas, -120);
    EXPECT_EQ(viewY(), 240);
    wheel(window.panel->fileGauge, overCanvas, 120);
    EXPECT_EQ(viewY(), 0);
    // Elsewhere nothing scrolls.
    wheel(window.panel->fileGauge, canvas->GetRect().GetPosition() - wxPoint(10, 0), -120);
    EXPECT_EQ(viewY(), 0);
}

} // namespace
} // namespace quillon
