#include "ChannelPlane.h"

#include <cassert>
#include <cstring>
#include <cstdlib>

#include "engine/LargeBuffer.h"

namespace quillon {

bool ChannelPlane::Allocate(std::uint32_t newHeight, std::uint32_t newWidth)
{
    height.store(newHeight, std::memory_order_relaxed);
    width.store(newWidth, std::memory_order_relaxed);
    capacity = std::size_t(newWidth) * newHeight + 1;
    data = AllocateLarge(capacity);
    return data != nullptr;
}

void ChannelPlane::Release()
{
    std::free(data);
    data = nullptr;
}

void ChannelPlane::CopyFrom(const ChannelPlane& other)
{
    const std::size_t count = PixelCount();
    if (count != 0)
        std::memcpy(data, other.data, count);
}

void ChannelPlane::Reshape(std::uint32_t newWidth, std::uint32_t newHeight)
{
    const std::size_t count = std::size_t(newWidth) * newHeight;
    assert(count < capacity || (count == 0 && capacity == 0));
    width.store(newWidth, std::memory_order_relaxed);
    height.store(newHeight, std::memory_order_relaxed);
    if (count != 0)
        std::memset(data, 0, count);
}

} // namespace quillon

namespace quillon {

void ChannelPlane::ReshapeAndCopyFrom(const ChannelPlane& other)
{
    const std::size_t count = other.PixelCount();
    assert(count < capacity || (count == 0 && capacity == 0));
    width.store(other.Width(), std::memory_order_relaxed);
    height.store(other.Height(), std::memory_order_relaxed);
    if (count != 0)
        std::memcpy(data, other.data, count);
}

} // namespace quillon
