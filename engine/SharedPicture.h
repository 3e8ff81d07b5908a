// A picture that other threads write while the window shows it: its colour
// and, if it has transparency, its alpha.
//
// The preview shows the output image while the engine is still filling it.
// Sharing the toolkit's image object across threads is not safe (its
// reference count is a plain int), and copying a picture of hundreds of
// megapixels at every publication would double the largest allocation. So
// the owner keeps the pixels and publishes a view of them. Writers hold the
// guard shared while they change a stretch of rows (several may write
// disjoint rows at once); the window holds it exclusively while it copies the
// small region it is about to show, and only if it can have it at once, so
// the GUI thread never waits for a writer.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace quillon {

class SharedPicture {
public:
    /// `rgb` holds width x height pixels, 3 bytes each, rows without padding,
    /// and `alpha`, if the picture has transparency, a byte for each of them;
    /// both must stay valid until Detach.
    SharedPicture(const unsigned char* rgb, int width, int height,
                  const unsigned char* alpha = nullptr)
        : pixels(rgb), alpha(alpha), width(width), height(height), withAlpha(alpha != nullptr)
    {
    }
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;

    int Width() const { return width; }
    int Height() const { return height; }
    /// Whether the picture has an alpha channel (fixed from the start).
    bool HasAlpha() const { return withAlpha; }

    /// Held by a writer while it changes pixels.
    std::shared_lock<std::shared_mutex> LockForWriting()
    {
        return std::shared_lock<std::shared_mutex>(guard);
    }

    /// The owner calls this before the pixels go away; later reads see
    /// nothing. Waits for a read in progress.
    void Detach()
    {
        std::unique_lock<std::shared_mutex> hold(guard);
        pixels = nullptr;
        alpha = nullptr;
    }

    enum class Read { done, busy, detached };

    /// Calls read(rgb, alpha, width, height) with the guard held exclusively,
    /// if it can be had at once and the pixels are still there; `alpha` is
    /// null for a picture without transparency.
    template <class Reader> Read TryReadPixels(Reader&& read)
    {
        std::unique_lock<std::shared_mutex> hold(guard, std::try_to_lock);
        if (!hold.owns_lock())
            return Read::busy;
        if (pixels == nullptr)
            return Read::detached;
        read(pixels, alpha, width, height);
        return Read::done;
    }

private:
    std::shared_mutex guard;
    const unsigned char* pixels;
    const unsigned char* alpha;
    const int width;
    const int height;
    const bool withAlpha;
};

} // namespace quillon
