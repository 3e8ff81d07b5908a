// The preview canvas on screen: its cached region, scrolling by the wheel,
// and a picture that another thread is still writing.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <wx/gauge.h>

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "engine/SharedPicture.h"
#include "support/TestSupport.h"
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
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int i = 0; i < 30; ++i) {
        canvas->SetImage(nullptr);
        // A busy picture is looked at again shortly, never waited for. The
        // writer leaves the picture free only 2 ms at a time, which a loaded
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

    // Once the owner lets go, the canvas keeps what it showed.
    picture->Detach();
    const wxColour before = ScreenPixel(10, 10);
    canvas->SetImage(nullptr);
    Paint();
    EXPECT_EQ(ScreenPixel(10, 10), before);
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
