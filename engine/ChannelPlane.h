// One 8-bit channel (a colour, or the alpha) as a width x height byte
// array, row stride equal to its width, pixel (x, y) at data[y * width + x].
//
// A plane is allocated once per image at the largest size it will reach and
// then re-dimensioned in place between passes, so no pass allocates. The
// buffer holds one byte beyond every row that the plane's own operations
// never write.
//
// Threads: one thread writes a plane at a time (the engine while splitting
// and joining, its channel worker in between). Width and height live in one
// atomic word, so a concurrent reader (the preview) sees either the old or
// the new pair, never a new width with an old height.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/RowScheduler.h"

namespace quillon {

struct PlaneSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PlaneSize&) const = default;
};

class ChannelPlane {
public:
    ChannelPlane() = default;
    ~ChannelPlane() { Release(); }
    ChannelPlane(const ChannelPlane&) = delete;
    ChannelPlane& operator=(const ChannelPlane&) = delete;

    /// Obtains width x height + 1 bytes (contents undefined) on an empty
    /// plane. Returns false, with no buffer held but the dimensions and the
    /// capacity set to the request, when the memory cannot be obtained.
    bool Allocate(std::uint32_t newHeight, std::uint32_t newWidth);
    /// Frees the buffer; the dimensions and the capacity stay. Harmless twice.
    void Release();
    /// Copies width x height bytes, counted with this plane's dimensions,
    /// from the other plane, which must hold at least that many.
    void CopyFrom(const ChannelPlane& other);
    /// Switches to new dimensions and zeroes the new active area. The new
    /// size must fit the capacity; the buffer is never moved.
    /// With a scheduler, a large area is cleared on its threads.
    void Reshape(std::uint32_t newWidth, std::uint32_t newHeight,
                 RowScheduler* scheduler = nullptr);
    /// Reshape to the other plane's dimensions followed by CopyFrom, without
    /// first zeroing what the copy overwrites anyway.
    void ReshapeAndCopyFrom(const ChannelPlane& other, RowScheduler* scheduler = nullptr);

    std::uint8_t* Data() { return data; }
    const std::uint8_t* Data() const { return data; }
    /// Width and height as one pair, read at once.
    PlaneSize Dimensions() const { return Unpack(dimensions.load(std::memory_order_relaxed)); }
    std::uint32_t Width() const { return Dimensions().width; }
    std::uint32_t Height() const { return Dimensions().height; }
    std::size_t Capacity() const { return capacity; }
    /// Width x height in 64 bits.
    std::size_t PixelCount() const
    {
        const PlaneSize size = Dimensions();
        return std::size_t(size.width) * size.height;
    }

private:
    static std::uint64_t Pack(PlaneSize size)
    {
        return std::uint64_t(size.height) << 32 | size.width;
    }
    static PlaneSize Unpack(std::uint64_t word)
    {
        return {std::uint32_t(word), std::uint32_t(word >> 32)};
    }
    void SetDimensions(PlaneSize size) { dimensions.store(Pack(size), std::memory_order_relaxed); }

    std::uint8_t* data = nullptr;
    std::atomic<std::uint64_t> dimensions{0}; // height << 32 | width
    std::size_t capacity = 0;
};

} // namespace quillon
