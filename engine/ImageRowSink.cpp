/*
 * Copies each band it is handed into the wxImage's tightly packed colour and alpha buffers. The
 * plain entry point forwards with a null alpha, so both kinds of band go through one copy loop,
 * under one hold of the picture's guard for the whole band.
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
    return TakeRowsWithAlpha(first, count, rgb, stride, nullptr, 0);
}

bool ImageRowSink::TakeRowsWithAlpha(std::uint32_t first, std::uint32_t count,
                                     const std::uint8_t* rgb, std::size_t stride,
                                     const std::uint8_t* alpha, std::size_t alphaStride)
{
    const std::size_t width = std::size_t(image->GetWidth());
    const std::size_t rowBytes = width * 3;
    unsigned char* to = image->GetData() + std::size_t(first) * rowBytes;
    // Stays null unless both the rows and the image have alpha; the loop then copies colour alone
    // and leaves any alpha in the image as it was.
    unsigned char* alphaTo = alpha != nullptr && image->HasAlpha()
                                 ? image->GetAlpha() + std::size_t(first) * width
                                 : nullptr;
    // Owns nothing when there is no picture; otherwise the guard is released on return.
    std::shared_lock<std::shared_mutex> hold;
    if (picture != nullptr)
        hold = picture->LockForWriting();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(to + std::size_t(i) * rowBytes, rgb + std::size_t(i) * stride, rowBytes);
        if (alphaTo != nullptr)
            std::memcpy(alphaTo + std::size_t(i) * width, alpha + std::size_t(i) * alphaStride,
                        width);
    }
    return true;
}

} // namespace quillon
