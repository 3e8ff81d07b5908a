/*
 * Flattens a picture with alpha or a mask into an opaque one, blending each pixel with the grey of
 * the square beneath it. The grey depends only on position and square size, so pieces rendered
 * separately line up if left and top share one origin.
 */
#include "ui/panel/Checkerboard.h"

#include <cstddef>
#include <cstring>

namespace quillon {

namespace {

// The square index along one axis, also left of and above the origin.
int SquareOf(int at, int square)
{
    // Rounds down, not toward zero: with square 8, -1 and -8 give -1 and -9 gives -2. Plain
    // division would put -7 to 7 in one double-width square.
    return at >= 0 ? at / square : -((-at + square - 1) / square);
}

} // namespace

unsigned char CheckerGrey(int x, int y, int square)
{
    // An odd negative sum leaves -1, so the test is against 0, not 1.
    return (SquareOf(x, square) + SquareOf(y, square)) % 2 == 0 ? kCheckerLight : kCheckerMid;
}

wxImage OverCheckerboard(const wxImage& picture, int left, int top, int square)
{
    if (!picture.IsOk() || (!picture.HasAlpha() && !picture.HasMask()))
        return picture;
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    wxImage shown(width, height, false);
    const unsigned char* rgb = picture.GetData();
    const unsigned char* alpha = picture.HasAlpha() ? picture.GetAlpha() : nullptr;
    const bool masked = picture.HasMask();
    const unsigned char key[3] = {picture.GetMaskRed(), picture.GetMaskGreen(),
                                  picture.GetMaskBlue()};
    unsigned char* to = shown.GetData();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            const unsigned char* colour = rgb + 3 * i;
            unsigned a = alpha != nullptr ? alpha[i] : 255;
            // The mask wins over alpha: a pixel of the key colour shows pure checkerboard.
            if (masked && std::memcmp(colour, key, 3) == 0)
                a = 0;
            const unsigned grey = CheckerGrey(left + x, top + y, square);
            // Adding 127 rounds to nearest; at a = 255 the colour comes through unchanged.
            for (int c = 0; c < 3; ++c)
                to[3 * i + c] =
                    static_cast<unsigned char>((colour[c] * a + grey * (255 - a) + 127) / 255);
        }
    }
    return shown;
}

} // namespace quillon
