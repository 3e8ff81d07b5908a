#include "engine/PreviewFeed.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include <wx/image.h>

#include "engine/ChannelPlane.h"
#include "engine/EnginePanel.h"
#include "engine/SharedPicture.h"

namespace quillon {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(25);

// The workers write these bytes at the same time; the feed's reads are
// relaxed atomic loads, so what it sees is well defined (old or new).
inline std::uint8_t Peek(const std::uint8_t* plane, std::size_t i)
{
    return __atomic_load_n(plane + i, __ATOMIC_RELAXED);
}

} // namespace

PreviewFeed::PreviewFeed(wxImage* image, ChannelPlane* const planes[], int planeCount,
                         EnginePanel* panel, SharedPicture* picture)
    : image(image), planeCount(planeCount), panel(panel), picture(picture)
{
    for (int c = 0; c < planeCount; ++c) {
        this->planes[c] = planes[c];
        seen[c] = planes[c]->Dimensions();
    }
}

bool PreviewFeed::Start()
{
    try {
        thread = std::thread([this] { Entry(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void PreviewFeed::Stop()
{
    stopping.store(true, std::memory_order_relaxed);
    if (thread.joinable())
        thread.join();
}

bool PreviewFeed::SeenAgree() const
{
    for (int c = 1; c < planeCount; ++c)
        if (seen[c] != seen[0])
            return false;
    return true;
}

bool PreviewFeed::SeeSizes()
{
    for (int c = 0; c < planeCount; ++c)
        seen[c] = planes[c]->Dimensions();
    return SeenAgree();
}

bool PreviewFeed::SizesChanged() const
{
    for (int c = 0; c < planeCount; ++c)
        if (planes[c]->Dimensions() != seen[c])
            return true;
    return false;
}

bool PreviewFeed::DrawFrame(std::uint32_t s)
{
    const PlaneSize size = seen[0];
    const std::size_t width = std::size_t(image->GetWidth());
    const std::size_t rowBytes = width * 3;
    unsigned char* row = image->GetData();
    // The alpha plane, drawn the same way into the image's alpha.
    unsigned char* alphaRow = planeCount == 4 ? image->GetAlpha() : nullptr;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::shared_lock<std::shared_mutex> hold;
        if (picture != nullptr)
            hold = picture->LockForWriting();
        bool cut = false;
        unsigned char* at = row;
        unsigned char* alphaAt = alphaRow;
        for (std::uint32_t x = 0; x < size.width && !cut; ++x) {
            if (Stopping() || SizesChanged()) {
                cut = true;
                break;
            }
            const std::size_t i = std::size_t(y) * size.width + x;
            const std::uint8_t r = Peek(planes[0]->Data(), i);
            const std::uint8_t g = Peek(planes[1]->Data(), i);
            const std::uint8_t b = Peek(planes[2]->Data(), i);
            for (std::uint32_t k = 0; k < s; ++k) {
                at[0] = r;
                at[1] = g;
                at[2] = b;
                at += 3;
            }
            if (alphaAt != nullptr) {
                std::memset(alphaAt, Peek(planes[3]->Data(), i), s);
                alphaAt += s;
            }
        }
        // The row, whole or cut short, is copied down its block, so every
        // block stays one colour.
        for (std::uint32_t k = 1; k < s; ++k) {
            std::memcpy(row + k * rowBytes, row, rowBytes);
            if (alphaRow != nullptr)
                std::memcpy(alphaRow + k * width, alphaRow, width);
        }
        if (cut)
            return false;
        row += std::size_t(s) * rowBytes;
        if (alphaRow != nullptr)
            alphaRow += std::size_t(s) * width;
    }
    return true;
}

void PreviewFeed::Entry()
{
    const std::uint64_t outWidth = std::uint64_t(image->GetWidth());
    const std::uint64_t outHeight = std::uint64_t(image->GetHeight());
    bool drawnWhole = false; // until then the output may still be partly black
    bool agreed = SeenAgree();
    for (;;) {
        if (agreed) {
            // Each plane pixel becomes an s x s block; a size that does not
            // fit the output is not drawn.
            const PlaneSize size = seen[0];
            const std::uint64_t s = size.height == 0 ? 0 : outHeight / size.height;
            if (s > 0 && size.width > 0 && size.width * s <= outWidth) {
                const bool whole = DrawFrame(std::uint32_t(s));
                if (Stopping())
                    return;
                drawnWhole = drawnWhole || whole;
                if (drawnWhole)
                    panel->ShowPreview(*image);
                if (!whole) {
                    // A pass ended meanwhile: start over at the new size.
                    agreed = SeeSizes();
                    continue;
                }
            }
        }
        while (!Stopping() && !SizesChanged())
            std::this_thread::sleep_for(kPoll);
        if (Stopping())
            return;
        agreed = SeeSizes();
    }
}

} // namespace quillon
