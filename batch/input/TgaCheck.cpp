// TGA: the size, the colour map and the length of the raw data.
#include "batch/input/FormatChecks.h"

namespace quillon::input {

// The loader creates the size fields less the origin; the larger fields are
// what is budgeted. It keeps the raw pixel data besides the picture and its
// alpha. An indexed picture without a colour map makes it read a palette it
// never allocated, and raw data it does not find is left uninitialised, so
// both are refused.
bool CheckTga(wxInputStream& s, Tally& t)
{
    const wxFileOffset start = s.TellI();
    const wxFileOffset length = s.GetLength();
    unsigned char h[18];
    if (start == wxInvalidOffset || length == wxInvalidOffset || !ReadExactly(s, h, sizeof h))
        return false;
    const unsigned type = h[2];
    const unsigned bpp = h[16];
    const u64 paletteLength = Le16(h + 5);
    const std::int64_t width = Le16(h + 12), height = Le16(h + 14);
    const std::int64_t x0 = Le16(h + 8), y0 = Le16(h + 10);
    const bool indexed = type == 1 || type == 9;
    const bool grey = type == 3 || type == 11;
    if (indexed || grey) {
        if (bpp != 8 && bpp != 16)
            return false;
    } else if (type == 2 || type == 10) {
        if (bpp != 16 && bpp != 24 && bpp != 32)
            return false;
    } else {
        return false;
    }
    if (indexed && (h[1] != 1 || paletteLength == 0))
        return false;
    if (width - x0 <= 0 || height - y0 <= 0)
        return false;
    if (!t.Picture(width, height, 3 + 1 + 4) || !t.Bytes(paletteLength * 6))
        return false;
    if (type <= 3) {
        const u64 data = 18 + u64(h[0]) + (h[1] == 1 ? paletteLength * 3 : 0) +
                         u64(width - x0) * u64(height - y0) * (bpp / 8);
        if (u64(length - start) < data)
            return false;
    }
    return true;
}

} // namespace quillon::input
