// TGA: the size, the colour map, and the pixel data the loader reads.
#include "batch/input/FormatChecks.h"

namespace quillon::input {

namespace {

// Replays the loader's reading of `pixels` pixels of `size` bytes, raw or
// run-length coded: true when the data fills them exactly (the loader
// refuses a run past the end, and leaves what the data does not reach
// uninitialised) and, for a colour-mapped picture, every index is in the
// map (the loader gives an index past it the colour of the pixel before).
// Reads a buffer at a time, so a run of tiny packets costs no more than its
// length.
bool PixelsFit(wxInputStream& s, u64 pixels, unsigned size, bool runLength, u64 colours)
{
    if (!runLength && colours == 0) { // only the length matters
        const wxFileOffset at = s.TellI(), length = s.GetLength();
        return at != wxInvalidOffset && length != wxInvalidOffset && length >= at &&
               u64(length - at) >= pixels * size;
    }
    BufferedBytes bytes(s);
    unsigned char pixel[4];
    auto inMap = [&](const unsigned char* p) { return colours == 0 || p[0] < colours; };
    for (u64 left = pixels; left > 0;) {
        u64 count = left;
        bool repeated = false;
        if (runLength) {
            const int packet = bytes.Get();
            if (packet < 0)
                return false;
            count = u64(packet & 0x7F) + 1;
            repeated = (packet & 0x80) != 0;
            if (count > left)
                return false;
        }
        if (repeated) {
            if (!bytes.Read(pixel, size) || !inMap(pixel))
                return false;
        } else {
            for (u64 i = 0; i < count; ++i)
                if (!bytes.Read(pixel, size) || !inMap(pixel))
                    return false;
        }
        left -= count;
    }
    return true;
}

} // namespace

// The loader creates the size fields less the origin; the larger fields are
// what is budgeted. It keeps the raw pixel data besides the picture and its
// alpha. It reads a colour map as 24-bit entries whatever their size says;
// a colour-mapped picture of 16-bit pixels, or a colour map on a picture of
// 16- or 32-bit pixels, makes it write an alpha plane it never made; a map
// that starts past index 0 makes it write past its table: none is let
// through. Pixel data that does not fill the picture is refused before the
// loader allocates and clears the picture.
bool CheckTga(wxInputStream& s, Tally& t)
{
    const wxFileOffset start = s.TellI();
    unsigned char h[18];
    if (start == wxInvalidOffset || !ReadExactly(s, h, sizeof h))
        return false;
    const unsigned type = h[2];
    const unsigned bpp = h[16];
    const u64 mapLength = Le16(h + 5);
    const unsigned entryBits = h[7];
    const std::int64_t width = Le16(h + 12), height = Le16(h + 14);
    const std::int64_t x0 = Le16(h + 8), y0 = Le16(h + 10);
    const bool mapped = type == 1 || type == 9;
    const bool grey = type == 3 || type == 11;
    if (mapped) {
        if (bpp != 8)
            return false;
    } else if (grey) {
        if (bpp != 8 && bpp != 16)
            return false;
    } else if (type == 2 || type == 10) {
        if (bpp != 16 && bpp != 24 && bpp != 32)
            return false;
    } else {
        return false;
    }
    if (mapped && (h[1] != 1 || mapLength == 0))
        return false;
    // The loader makes an alpha plane for 16- and 32-bit pixels only when no
    // colour map is present, and writes their alpha all the same.
    if (!mapped && h[1] == 1 && (bpp == 16 || bpp == 32))
        return false;
    // The loader stores each entry at the map's first index plus its own in
    // a table of the map's length: a first index past 0 writes past it.
    if (h[1] == 1 && (entryBits != 24 || Le16(h + 3) != 0))
        return false;
    if (width - x0 <= 0 || height - y0 <= 0)
        return false;
    if (!t.Picture(width, height, 3 + 1 + 4) || !t.Bytes(mapLength * 6))
        return false;
    // The loader reads the pixels after the header, its identification
    // field and the colour map.
    const u64 data = 18 + u64(h[0]) + (h[1] == 1 ? mapLength * 3 : 0);
    return SeekTo(s, start + wxFileOffset(data)) &&
           PixelsFit(s, u64(width - x0) * u64(height - y0), bpp / 8, type >= 9,
                     mapped ? mapLength : 0);
}

} // namespace quillon::input
