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

PreviewFeed::PreviewFeed(wxImage* image, ChannelPlane* const planes[3], EnginePanel* panel,
                         SharedPicture* picture)
    : image(image), planes{planes[0], planes[1], planes[2]}, panel(panel), picture(picture)
{
    for (int c = 0; c < 3; ++c)
        seenWidth[c] = planes[c]->Width();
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

bool PreviewFeed::WidthsChanged() const
{
    for (int c = 0; c < 3; ++c)
        if (planes[c]->Width() != seenWidth[c])
            return true;
    return false;
}

void PreviewFeed::Entry()
{
    unsigned char* out = image->GetData();
    const std::size_t rowBytes = std::size_t(image->GetWidth()) * 3;
    const std::uint32_t outHeight = std::uint32_t(image->GetHeight());
    std::uint32_t w = planes[0]->Width();
    std::uint32_t h = planes[0]->Height();
    std::uint32_t s = outHeight / h;
    bool restarted = false;

    for (;;) {
        // Fill: every plane pixel becomes an s x s block.
        unsigned char* row = out;
        bool abandon = false;
        for (std::uint32_t y = 0; y < h && !abandon; ++y) {
            const std::uint32_t blockSize = s; // this row's, even if the size changes
            std::shared_lock<std::shared_mutex> hold;
            if (picture != nullptr)
                hold = picture->LockForWriting();
            unsigned char* at = row;
            for (std::uint32_t x = 0; x < w; ++x) {
                if (!WidthsChanged()) {
                    const std::size_t i = std::size_t(y) * w + x;
                    const std::uint8_t r = Peek(planes[0]->Data(), i);
                    const std::uint8_t g = Peek(planes[1]->Data(), i);
                    const std::uint8_t b = Peek(planes[2]->Data(), i);
                    for (std::uint32_t k = 0; k < s; ++k) {
                        if (Stopping())
                            return;
                        at[0] = r;
                        at[1] = g;
                        at[2] = b;
                        at += 3;
                    }
                    continue;
                }
                // A worker has moved to the next size: wait until all three
                // have, then start over at the new size after this row.
                for (;;) {
                    for (int c = 0; c < 3; ++c)
                        seenWidth[c] = planes[c]->Width();
                    if (Stopping())
                        return;
                    if (seenWidth[0] == seenWidth[1] && seenWidth[1] == seenWidth[2])
                        break;
                    hold = {}; // the window may look meanwhile
                    std::this_thread::sleep_for(kPoll);
                    if (picture != nullptr)
                        hold = picture->LockForWriting();
                }
                w = planes[0]->Width();
                h = planes[0]->Height();
                s = outHeight / h;
                restarted = true;
                abandon = true;
                break;
            }
            // The row is done (or cut short): copy it down the block.
            for (std::uint32_t k = 1; k < blockSize; ++k)
                std::memcpy(row + k * rowBytes, row, rowBytes);
            row += std::size_t(blockSize) * rowBytes;
        }
        if (Stopping())
            return;
        panel->ShowPreview(*image);
        if (!restarted) {
            while (!Stopping() && planes[0]->Width() == seenWidth[0])
                std::this_thread::sleep_for(kPoll);
        }
        if (Stopping())
            return;
        restarted = false;
    }
}

} // namespace quillon
