// The 32 x 32 icon of a list entry: the picture scaled so that its larger
// side is about 30 pixels, its transparent parts over a checkerboard
// (Checkerboard.h), centred on a square of an unused colour that becomes
// the mask. Plain image work, safe on any thread that owns the picture.
#pragma once

#include <wx/image.h>

namespace quillon {

struct ThumbnailLayout {
    int divisor = 0; // q: the larger side divided by 30, truncated
    int width = 0;   // of the scaled picture
    int height = 0;
    int left = 0; // where it is pasted into the 32 x 32 square
    int top = 0;
    /// False when nothing is pasted and the icon stays blank.
    bool HasPicture() const { return divisor != 0 && width != 0 && height != 0; }
};

/// How a width x height picture is scaled and placed.
ThumbnailLayout LayoutThumbnail(int width, int height);

/// A colour as three plain bytes. The toolkit's colour objects share a
/// reference count that is not thread-safe, so colours cross threads in
/// this form.
struct RgbBytes {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
    bool operator==(const RgbBytes&) const = default;
};

struct Thumbnail {
    wxImage icon;  // 32 x 32 RGB
    RgbBytes mask; // the colour that stands for transparent
};

/// The side of the checkerboard's squares in an icon: a few squares across
/// the picture, as an image editor's small pictures show them.
inline constexpr int kThumbnailCheckerSquare = 4;

/// Makes the icon of `picture`. The mask colour is the first colour from
/// (1, 0, 0) upwards that the scaled picture does not use, or `background`
/// when it uses them all or when nothing is pasted (a blank icon).
Thumbnail MakeThumbnail(const wxImage& picture, RgbBytes background);

} // namespace quillon
