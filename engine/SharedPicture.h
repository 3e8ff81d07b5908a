// A picture that one thread writes while another shows it.
//
// The preview shows the output image while the engine is still filling it.
// Sharing the toolkit's image object across threads is not safe (its
// reference count is a plain int), and copying a picture of hundreds of
// megapixels at every publication would double the largest allocation. So
// the owner keeps the pixels and publishes a view of them: writers hold the
// guard while they change a stretch of rows, the window holds it while it
// copies the small region it is about to show. Neither ever holds it for
// long, so neither waits for long.
#pragma once

#include <mutex>

namespace quillon {

class SharedPicture {
public:
    /// `rgb` holds width x height pixels, 3 bytes each, rows without padding;
    /// it must stay valid until Detach.
    SharedPicture(const unsigned char* rgb, int width, int height)
        : pixels(rgb), width(width), height(height) {}
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;

    int Width() const { return width; }
    int Height() const { return height; }

    /// Held by a writer while it changes pixels.
    std::unique_lock<std::mutex> LockForWriting() { return std::unique_lock<std::mutex>(guard); }

    /// The owner calls this before the pixels go away; later reads see
    /// nothing.
    void Detach()
    {
        std::lock_guard<std::mutex> hold(guard);
        pixels = nullptr;
    }

    /// Calls read(rgb, width, height) with the guard held, unless detached.
    /// Returns whether it was called.
    template <class Read> bool ReadPixels(Read&& read)
    {
        std::lock_guard<std::mutex> hold(guard);
        if (pixels == nullptr)
            return false;
        read(pixels, width, height);
        return true;
    }

private:
    std::mutex guard;
    const unsigned char* pixels;
    const int width;
    const int height;
};

} // namespace quillon
