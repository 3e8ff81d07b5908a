/*
 * Copies each finished band into its place in an unpadded RGB image, holding the picture's guard,
 * when there is one, until the whole band is in.
 */
#include "engine/ImageRowSink.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

#include <wx/image.h>

#include "engine/SharedPicture.h"

namespace quillon {

bool ImageRowSink::TakeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                            std::size_t stride)
{
    const std::size_t rowBytes = std::size_t(image->GetWidth()) * 3;
    unsigned char* to = image->GetData() + std::size_t(first) * rowBytes;
    std::shared_lock<std::shared_mutex> hold;
    if (picture != nullptr)
        hold = picture->LockForWriting();
    // Row by row, because stride may differ from rowBytes: at width 100, each copy takes 300 bytes
    // whatever the stride.
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(to + std::size_t(i) * rowBytes, rgb + std::size_t(i) * stride, rowBytes);
    return true;
}

} // namespace quillon
