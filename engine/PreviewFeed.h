// The live preview: while the channel workers enlarge an image, a thread
// copies their current planes into the output image, each plane pixel blown
// up to a square block so the picture always fills the output's size, and
// shows it; then it waits for the next pass and repeats.
//
// It never holds the workers up: it reads their planes without locking and
// only watches the plane widths to notice a finished pass. A shown frame may
// mix old and new bytes of a plane, which only affects what is shown. It
// writes the output image under the picture's guard, if there is one, so a
// window reading the image never sees a half-written stretch of rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class wxImage;

namespace quillon {

class ChannelPlane;
class EnginePanel;
class SharedPicture;

class PreviewFeed {
public:
    /// `planes` are the three work planes (red, green, blue); their current
    /// widths are taken as seen.
    PreviewFeed(wxImage* image, ChannelPlane* const planes[3], EnginePanel* panel,
                SharedPicture* picture);
    ~PreviewFeed() { Stop(); }
    PreviewFeed(const PreviewFeed&) = delete;
    PreviewFeed& operator=(const PreviewFeed&) = delete;

    /// Starts the thread; false when the platform refuses one (then there is
    /// simply no live preview).
    bool Start();
    /// Asks the thread to stop and waits for it; it stops before its next
    /// output pixel, show or 25 ms wait.
    void Stop();

    /// The feed's loop, run on the feed's thread; public for tests that step
    /// it on their own thread.
    void Entry();

private:
    bool Stopping() const { return stopping.load(std::memory_order_relaxed); }
    bool WidthsChanged() const;

    wxImage* image;
    ChannelPlane* planes[3];
    EnginePanel* panel;
    SharedPicture* picture;
    std::uint32_t seenWidth[3];
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace quillon
