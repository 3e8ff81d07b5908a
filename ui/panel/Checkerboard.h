// Transparency shown as image editors show it: a picture laid over a
// checkerboard of light and mid grey squares, so that what is transparent
// is seen to be. Plain image work, safe on any thread that owns the picture.
#pragma once

#include <wx/image.h>

namespace quillon {

/// The side of a square, in pixels of the picture as shown.
inline constexpr int kCheckerSquare = 8;
/// The greys of the squares: the one at the picture's top left, and the
/// other.
inline constexpr unsigned char kCheckerLight = 204;
inline constexpr unsigned char kCheckerMid = 153;

/// The grey under pixel (x, y) of a picture whose top-left corner lies at
/// (x, y) = (0, 0) of the checkerboard.
unsigned char CheckerGrey(int x, int y, int square = kCheckerSquare);

/// `picture` composited over the checkerboard: an RGB image without alpha
/// or mask, each pixel its colour mixed with the grey under it by its alpha
/// (a masked pixel counts as alpha 0), rounded to nearest. The picture's
/// pixel (0, 0) lies at (left, top) of the checkerboard, so a part of a
/// larger picture keeps its squares where they were. A picture without
/// alpha or mask is returned as it is (sharing its pixels).
wxImage OverCheckerboard(const wxImage& picture, int left = 0, int top = 0,
                         int square = kCheckerSquare);

} // namespace quillon
