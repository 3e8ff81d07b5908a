// A row sink that fills the output image: the rows are copied into the
// toolkit image's pixels (and its alpha, when it has one and the rows come
// with alpha) as they come, under the shown picture's guard (if any), so a
// window that shows the picture sees whole rows.
#pragma once

#include "engine/RowSink.h"

class wxImage;

namespace quillon {

class SharedPicture;

class ImageRowSink : public RowSink {
public:
    /// `image` has the output's size; `picture`, if given, guards its pixels.
    ImageRowSink(wxImage* image, SharedPicture* picture) : image(image), picture(picture) {}

    bool TakeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                  std::size_t stride) override;
    bool TakeRowsWithAlpha(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                           std::size_t stride, const std::uint8_t* alpha,
                           std::size_t alphaStride) override;

private:
    wxImage* image;
    SharedPicture* picture;
};

} // namespace quillon
