#include "ui/panel/Thumbnail.h"

#include "ui/panel/Checkerboard.h"

namespace quillon {

ThumbnailLayout LayoutThumbnail(int width, int height)
{
    ThumbnailLayout layout;
    const int larger = width > height ? width : height;
    // For 640 x 480 this is 640 / 30 = 21, giving a size of 30 x 22 placed at (1, 5).
    layout.divisor = larger / 30;
    if (layout.divisor == 0)
        return layout;
    // The scale is rounded to single precision first; both products are then
    // exact in double, so truncating them gives the same sizes everywhere.
    const float scale = static_cast<float>(1.0 / layout.divisor);
    layout.width = static_cast<int>(width * static_cast<double>(scale));
    layout.height = static_cast<int>(height * static_cast<double>(scale));
    layout.left = 16 - layout.width / 2;
    layout.top = 16 - layout.height / 2;
    return layout;
}

Thumbnail MakeThumbnail(const wxImage& picture, RgbBytes background)
{
    Thumbnail result;
    const ThumbnailLayout layout = LayoutThumbnail(picture.GetWidth(), picture.GetHeight());
    wxImage scaled;
    unsigned char r = background.red, g = background.green, b = background.blue;
    if (layout.HasPicture()) {
        // Scaled first, so that the squares keep their size whatever the
        // picture's.
        scaled = OverCheckerboard(picture.Scale(layout.width, layout.height), 0, 0,
                                  kThumbnailCheckerSquare);
        unsigned char ur = 0, ug = 0, ub = 0;
        if (scaled.FindFirstUnusedColour(&ur, &ug, &ub, 1, 0, 0)) {
            r = ur;
            g = ug;
            b = ub;
        }
    }
    result.icon.Create(32, 32, false);
    result.icon.SetRGB(wxRect(0, 0, 32, 32), r, g, b);
    if (layout.HasPicture())
        result.icon.Paste(scaled, layout.left, layout.top);
    result.mask = {r, g, b};
    return result;
}

} // namespace quillon
