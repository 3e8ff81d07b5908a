// BMP, and the DIBs inside ICO and CUR: the sizes the loader allocates, and
// the palette indices and run-length data it trusts.
#include "batch/input/FormatChecks.h"

#include <cstring>
#include <vector>

namespace quillon::input {

namespace {

enum : int { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// The loader looks every palette index up in a palette of the header's
// count without checking it, so an index past a short palette reads past the
// end of it, which can crash.
bool InPalette(unsigned index, std::int64_t colours)
{
    return std::int64_t(index) < colours;
}

// The pixels a byte of run-length data stands for: one eight-bit index, or
// two four-bit ones, high half first, the low half only when `both`.
bool ByteInPalette(unsigned byte, bool four, bool both, std::int64_t colours)
{
    if (!four)
        return InPalette(byte, colours);
    return InPalette(byte >> 4, colours) && (!both || InPalette(byte & 15u, colours));
}

// Every index of an uncompressed picture, rows padded to four bytes as the
// loader reads them; only needed when the palette is short of 2^bpp.
bool IndicesWithinPalette(wxInputStream& s, std::int64_t width, std::int64_t height, unsigned bpp,
                          std::int64_t colours)
{
    if (colours >= (std::int64_t(1) << bpp))
        return true;
    std::vector<unsigned char> row(std::size_t((width * bpp + 31) / 32 * 4));
    for (std::int64_t y = 0; y < height; ++y) {
        if (!ReadExactly(s, row.data(), row.size()))
            return false;
        for (std::int64_t x = 0; x < width; ++x) {
            const unsigned index = bpp == 8   ? row[std::size_t(x)]
                                   : bpp == 4 ? (row[std::size_t(x / 2)] >> (x % 2 ? 0 : 4)) & 15u
                                              : (row[std::size_t(x / 8)] >> (7 - x % 8)) & 1u;
            if (!InPalette(index, colours))
                return false;
        }
    }
    return true;
}

// Replays the loader's run-length decoding without storing a pixel: a run
// or a move past the end of a row would make it write outside the picture,
// and so may a move to another row; and every index must be in the palette.
bool CheckRle(wxInputStream& s, int width, int height, bool bottomUp, bool four,
              std::int64_t colours)
{
    auto next = [&s](int& out) {
        out = s.GetC();
        return out != wxEOF && s.IsOk();
    };
    for (int row = 0; row < height; ++row) {
        const int line = bottomUp ? height - 1 - row : row;
        if (line < 0 || line >= height)
            return false;
        for (int column = 0; column < width;) {
            int first, second;
            if (!next(first) || !next(second))
                return false;
            if (first != 0) { // a run, which the loader does not clip either
                if (column + first > width)
                    return false;
                // A run of four-bit pixels alternates the byte's two halves.
                if (!ByteInPalette(unsigned(second), four, first > 1, colours))
                    return false;
                column += first;
            } else if (second == 0) { // end of line
                column = width;
                --row;
            } else if (second == 1) { // end of picture
                return true;
            } else if (second == 2) { // a move
                // Only along the row: which way the loader takes a move to
                // another row is not something to bet the heap on.
                int dx, dy;
                if (!next(dx) || !next(dy) || dy != 0 || column + dx > width)
                    return false;
                column += dx;
            } else { // a literal run
                if (column + second > width)
                    return false;
                column += second;
                const int bytes = four ? (second + 1) / 2 : second;
                for (int k = 0; k < bytes + (bytes & 1); ++k) {
                    int value;
                    if (!next(value))
                        return false;
                    if (k >= bytes)
                        continue; // padding to a whole word
                    if (!ByteInPalette(unsigned(value), four, 2 * k + 1 < second, colours))
                        return false;
                }
            }
        }
    }
    return true;
}

// From the DIB header size on: the fields the loader reads, in its order.
// For an icon the height covers the picture and its mask, and the loader
// decodes both (the mask into a second image of the same size).
bool CheckDib(wxInputStream& s, bool isBmp, wxFileOffset dataOffset, Tally& t)
{
    const wxFileOffset dibStart = s.TellI();
    unsigned char h[40];
    if (dibStart == wxInvalidOffset || !ReadExactly(s, h, sizeof h))
        return false;
    // The loader reads these 40 bytes of fields whatever the header size
    // says, and then the palette after the header's stated size: the pixels
    // of a longer header start later than a 40-byte reading would look. A
    // shorter header (an OS/2 core header, or none at all) holds fewer fields
    // than it reads, and it reckons the pixel offset from the stated size; it
    // is refused.
    const std::int64_t headerSize = SignedLe32(h);
    if (headerSize < 40)
        return false;
    const std::int64_t width = SignedLe32(h + 4);
    std::int64_t height = SignedLe32(h + 8);
    if (!isBmp)
        height /= 2;
    if (width > 32767 || height > 32767)
        return false;
    if (height < 0)
        height = -height; // top-down rows
    const unsigned bpp = Le16(h + 14);
    const std::int32_t comp = SignedLe32(h + 16);
    std::int64_t colours = SignedLe32(h + 32);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    if (comp != kBiRgb && comp != kBiRle8 && comp != kBiRle4 && comp != kBiBitfields)
        return false;
    if ((comp == kBiRle4 && bpp != 4) || (comp == kBiRle8 && bpp != 8) ||
        (comp == kBiBitfields && bpp != 16 && bpp != 32))
        return false;
    if (bpp < 16) {
        // The palette is allocated at the count the header gives, and any
        // index into it is trusted: no more than a byte can index.
        if (colours == 0)
            colours = std::int64_t(1) << bpp;
        if (colours < 1 || colours > 256)
            return false;
        t.Bytes(u64(colours) * 6);
    }
    const u64 perPixel = 3 + (bpp == 32 ? 1 : 0) + (isBmp ? 0 : 3);
    if (!t.Picture(width, height, perPixel))
        return false;
    const bool rle = comp == kBiRle4 || comp == kBiRle8;
    // The loader allocates and clears the picture before it reads a row:
    // uncompressed rows (and an icon's mask rows) must all be in the file.
    if (!rle) {
        wxFileOffset rows =
            dibStart + wxFileOffset(headerSize) + (bpp < 16 ? wxFileOffset(colours) * 4 : 0);
        if (isBmp && dataOffset > rows)
            rows = dataOffset;
        const u64 rowBytes =
            u64((width * bpp + 31) / 32 * 4) + (isBmp ? 0 : u64((width + 31) / 32 * 4));
        const wxFileOffset length = s.GetLength();
        if (length == wxInvalidOffset || length < rows ||
            u64(length - rows) < rowBytes * u64(height))
            return false;
    }
    if (!rle && (bpp >= 16 || colours >= (std::int64_t(1) << bpp)))
        return true; // nothing the loader trusts beyond the sizes
    // Run-length pictures are bottom-up by definition; given a top-down one
    // the loader's decoding damages the heap.
    if (rle && SignedLe32(h + 8) < 0)
        return false;
    // The pixel data, after the palette: the loader trusts its moves, its
    // literal runs and its palette indices.
    unsigned char palette[256 * 4];
    if (!SeekTo(s, dibStart + wxFileOffset(headerSize)) ||
        !ReadExactly(s, palette, size_t(colours) * 4))
        return false;
    if (isBmp) {
        const wxFileOffset at = s.TellI();
        if (at == wxInvalidOffset || (dataOffset > at && !SeekTo(s, dataOffset)))
            return false;
    }
    if (!rle)
        return IndicesWithinPalette(s, width, height, bpp, colours);
    return CheckRle(s, int(width), int(height), SignedLe32(h + 8) > 0, comp == kBiRle4, colours);
}

} // namespace

bool CheckBmp(wxInputStream& s, Tally& t)
{
    unsigned char fileHeader[14];
    return ReadExactly(s, fileHeader, sizeof fileHeader) && fileHeader[0] == 'B' &&
           fileHeader[1] == 'M' && CheckDib(s, true, SignedLe32(fileHeader + 10), t);
}

// The loader picks one directory entry (the widest, then the most colours,
// the last of equals) and decodes the PNG or DIB it points at; the entry's
// own size bytes are not what it allocates, the embedded header is.
bool CheckIco(wxInputStream& s, Tally& t)
{
    const wxFileOffset base = s.TellI();
    unsigned char dir[6];
    if (base == wxInvalidOffset || !ReadExactly(s, dir, sizeof dir))
        return false;
    const unsigned count = Le16(dir + 4);
    if (count == 0)
        return false;
    t.Bytes(u64(count) * 16);
    int wMax = 0;
    int colMax = 0;
    std::uint32_t chosenOffset = 0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned char e[16];
        if (!ReadExactly(s, e, sizeof e))
            return false;
        const int width = e[0] != 0 ? e[0] : 256;
        if (width >= wMax) {
            const int colours = e[2] != 0 ? e[2] : 255;
            if (colours >= colMax) {
                wMax = width;
                colMax = colours;
                chosenOffset = Le32(e + 12);
            }
        }
    }
    if (!SeekTo(s, base + wxFileOffset(chosenOffset)))
        return false;
    unsigned char sig[8];
    if (!ReadExactly(s, sig, sizeof sig))
        return false;
    if (std::memcmp(sig, kPngSignature, 8) == 0)
        return CheckPngAfterSignature(s, t);
    return SeekTo(s, base + wxFileOffset(chosenOffset)) && CheckDib(s, false, 0, t);
}

} // namespace quillon::input
