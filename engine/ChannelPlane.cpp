/*
 * Manages the byte buffer behind a channel. Allocate fixes the capacity, and later reshapes change
 * only the dimensions and the leading width x height bytes. Clearing and copying both go through
 * InChunks, which picks between one call on this thread and chunks on the scheduler. The source of
 * a copy must be another plane, since memcpy forbids overlap.
 */
#include "ChannelPlane.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "engine/LargeBuffer.h"

namespace quillon {

bool ChannelPlane::Allocate(std::uint32_t newHeight, std::uint32_t newWidth)
{
    SetDimensions({newWidth, newHeight});
    capacity = std::size_t(newWidth) * newHeight + 1;
    data = AllocateLarge(capacity);
    return data != nullptr;
}

void ChannelPlane::Release()
{
    std::free(data);
    data = nullptr;
}

namespace {

// Runs fill(begin, end) over [0, count) bytes, in chunks on the scheduler's
// threads when there is enough to share.
template <class Fill> void InChunks(std::size_t count, RowScheduler* scheduler, const Fill& fill)
{
    constexpr std::int64_t kChunk = std::int64_t(1) << 20;
    if (count == 0)
        return; // no byte to touch, and the buffer may not exist
    // At exactly 2 MiB the caller still does it alone. One byte more makes three chunks, the last
    // holding a single byte, which is why the end is clamped to count.
    if (scheduler == nullptr || count <= std::size_t(2 * kChunk)) {
        fill(0, count);
        return;
    }
    const std::int64_t chunks = (std::int64_t(count) + kChunk - 1) / kChunk;
    scheduler->ForEachBlock(chunks, 1, [&](std::int64_t b, std::int64_t e) {
        const std::size_t begin = std::size_t(b * kChunk);
        fill(begin, std::min(count, std::size_t(e * kChunk)));
    });
}

} // namespace

void ChannelPlane::Reshape(std::uint32_t newWidth, std::uint32_t newHeight, RowScheduler* scheduler)
{
    const std::size_t count = std::size_t(newWidth) * newHeight;
    // Strictly less, because the capacity includes the spare byte. The second case admits an empty
    // shape on a plane that was never allocated.
    assert(count < capacity || (count == 0 && capacity == 0));
    SetDimensions({newWidth, newHeight});
    InChunks(count, scheduler,
             [this](std::size_t b, std::size_t e) { std::memset(data + b, 0, e - b); });
}

void ChannelPlane::CopyFrom(const ChannelPlane& other)
{
    InChunks(PixelCount(), nullptr, [this, &other](std::size_t b, std::size_t e) {
        std::memcpy(data + b, other.data + b, e - b);
    });
}

void ChannelPlane::ReshapeAndCopyFrom(const ChannelPlane& other, RowScheduler* scheduler)
{
    // The size is read once, so the byte count and the stored dimensions agree.
    const PlaneSize size = other.Dimensions();
    const std::size_t count = std::size_t(size.width) * size.height;
    assert(count < capacity || (count == 0 && capacity == 0));
    SetDimensions(size);
    InChunks(count, scheduler, [this, &other](std::size_t b, std::size_t e) {
        std::memcpy(data + b, other.data + b, e - b);
    });
}

} // namespace quillon
