/*
 * Tests the picture in memory first and its file last, then turns premultiplied colour back into
 * stored colour in place.
 */
#include "batch/StraightAlpha.h"

#include <algorithm>

#include <wx/imagtiff.h>

#include "batch/FileSystemName.h"
#include "batch/stream/TiffAlpha.h"

namespace quillon {

bool ColourMultipliedByAlpha(const wxImage& picture, const wxString& path)
{
    // Only the toolkit's TIFF reader sets the samples-per-pixel option.
    return picture.IsOk() && picture.HasAlpha() &&
           picture.HasOption(wxIMAGE_OPTION_TIFF_SAMPLESPERPIXEL) &&
           TiffAlphaIsUnassociated(FileSystemBytes(path));
}

void DivideByAlpha(unsigned char* rgb, const unsigned char* alpha, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned a = alpha[i];
        // Zero alpha would divide by zero, and 255 would leave the colour unchanged.
        if (a == 0 || a == 255)
            continue;
        // Adding a / 2 rounds to nearest: colour 100 at alpha 128 gives 25564 / 128 = 199; colour
        // above alpha is capped at 255.
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] =
                static_cast<unsigned char>(std::min(255u, (rgb[3 * i + c] * 255u + a / 2) / a));
    }
}

void KeepStoredColour(wxImage& picture, const wxString& path)
{
    // Nothing records the division, so a second call would divide again.
    if (ColourMultipliedByAlpha(picture, path))
        DivideByAlpha(picture.GetData(), picture.GetAlpha(),
                      std::size_t(picture.GetWidth()) * std::size_t(picture.GetHeight()));
}

} // namespace quillon
