// The live preview: while the channel workers enlarge an image, a thread
// copies their current planes into the output image, each plane pixel blown
// up to a square block so the picture always fills the output's size, and
// shows it; then it waits for the next pass and repeats.
//
// It never holds the workers up: it reads their planes without locking and
// only watches the plane sizes to notice a finished pass; it draws only while
// all planes have one size. A fourth plane is the alpha channel, drawn into
// the image's alpha. A shown frame may mix old and new bytes of
// a plane, which only affects what is shown. The output starts black, so
// nothing is shown until one frame has been drawn whole; after that a frame
// cut short by the next pass is shown too, its lower part still holding the
// previous frame. It writes the output image under the picture's guard, if
// there is one, so a window reading the image never sees a half-written
// stretch of rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/ChannelPlane.h"

class wxImage;

namespace quillon {

class EnginePanel;
class SharedPicture;

class PreviewFeed {
public:
    /// `planes` are the work planes (red, green, blue, and alpha when
    /// `planeCount` is 4, for an image with alpha); their sizes now are the
    /// first the feed draws at, once all agree.
    PreviewFeed(wxImage* image, ChannelPlane* const planes[], int planeCount, EnginePanel* panel,
                SharedPicture* picture);
    ~PreviewFeed() { Stop(); }
    PreviewFeed(const PreviewFeed&) = delete;
    PreviewFeed& operator=(const PreviewFeed&) = delete;

    /// Starts the thread; false when the platform refuses one (then there is
    /// simply no live preview).
    bool Start();
    /// Asks the thread to stop and waits for it; it stops before its next
    /// block of pixels, show or 25 ms wait.
    void Stop();

    /// The feed's loop, run on the feed's thread; public for tests that step
    /// it on their own thread.
    void Entry();

private:
    bool Stopping() const { return stopping.load(std::memory_order_relaxed); }
    /// Takes the planes' sizes as seen; true when all agree.
    bool SeeSizes();
    /// Whether any plane has left the size last seen.
    bool SizesChanged() const;
    /// Draws the planes at the size seen, each pixel an s x s block; false
    /// when a size change or a stop cut it short.
    bool DrawFrame(std::uint32_t s);

    /// Whether the sizes seen agree.
    bool SeenAgree() const;

    wxImage* image;
    ChannelPlane* planes[4] = {};
    int planeCount;
    EnginePanel* panel;
    SharedPicture* picture;
    PlaneSize seen[4];
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace quillon
