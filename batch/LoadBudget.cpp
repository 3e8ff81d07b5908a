#include "batch/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/stream.h>

namespace quillon {

namespace {

using u64 = std::uint64_t;

// ---------------------------------------------------------------------------
// Reading hostile bytes: every read is checked, every count is bounded.

unsigned Le16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}
unsigned Be16(const unsigned char* p)
{
    return unsigned(p[0]) << 8 | unsigned(p[1]);
}
std::uint32_t Le32(const unsigned char* p)
{
    return std::uint32_t(Le16(p)) | std::uint32_t(Le16(p + 2)) << 16;
}
std::uint32_t Be32(const unsigned char* p)
{
    return std::uint32_t(Be16(p)) << 16 | std::uint32_t(Be16(p + 2));
}
std::int32_t SignedLe32(const unsigned char* p)
{
    const std::uint32_t v = Le32(p);
    return v <= INT32_MAX ? std::int32_t(v) : -std::int32_t(~v) - 1;
}

bool ReadExactly(wxInputStream& s, void* buffer, size_t n)
{
    if (n == 0)
        return true;
    s.Read(buffer, n);
    return s.LastRead() == n;
}

bool SeekTo(wxInputStream& s, wxFileOffset at)
{
    return at >= 0 && s.SeekI(at) != wxInvalidOffset;
}

// a * b, or a value over every budget when the product does not fit.
u64 Mul(u64 a, u64 b)
{
    u64 r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// What a loader keeps while it loads one file: the pictures it decodes and
// the bytes it allocates besides.
class Tally {
public:
    // A picture of w x h the loader keeps, costing `perPixel` bytes a pixel
    // in all (its own 3 and whatever the decoder holds besides).
    bool Picture(std::int64_t w, std::int64_t h, u64 perPixel)
    {
        if (!PictureWithinBudget(w, h))
            return ok = false;
        const u64 n = u64(w) * u64(h);
        pixels += n;
        if (pixels > kMaxInputPixels)
            return ok = false;
        return Bytes(n * perPixel);
    }

    bool Bytes(u64 n)
    {
        if (n > kMaxLoadBytes - bytes)
            return ok = false;
        bytes += n;
        return ok;
    }

    bool Add(const Tally& other)
    {
        if (!other.ok || other.pixels > kMaxInputPixels - pixels)
            return ok = false;
        pixels += other.pixels;
        return Bytes(other.bytes);
    }

    bool ok = true;
    u64 pixels = 0;
    u64 bytes = 0;
};

// ---------------------------------------------------------------------------
// BMP, and the DIBs inside ICO and CUR

enum : int { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// The loader looks every palette index up in a palette of the header's
// count without checking it, so an index past a short palette reads past the
// end of it (found by fuzzing: it can end in a crash).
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
    // of a longer header start later than a 40-byte reading would look
    // (found by fuzzing). A shorter header (an OS/2 core header, or none at
    // all) holds fewer fields than it reads, and it reckons the pixel offset
    // from the stated size; it is refused.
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
    if (!rle && (bpp >= 16 || colours >= (std::int64_t(1) << bpp)))
        return true; // nothing the loader trusts beyond the sizes
    // Run-length pictures are bottom-up by definition; given a top-down one
    // the loader's decoding damages the heap (found by fuzzing).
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

bool CheckBmp(wxInputStream& s, Tally& t)
{
    unsigned char fileHeader[14];
    return ReadExactly(s, fileHeader, sizeof fileHeader) && fileHeader[0] == 'B' &&
           fileHeader[1] == 'M' && CheckDib(s, true, SignedLe32(fileHeader + 10), t);
}

// ---------------------------------------------------------------------------
// PNG

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// After the signature: IHDR must come first. The loader keeps the picture,
// an alpha plane and libpng's rows (4 bytes a pixel) at once.
bool CheckPngAfterSignature(wxInputStream& s, Tally& t)
{
    unsigned char h[8 + 13];
    if (!ReadExactly(s, h, sizeof h) || Be32(h) != 13 || std::memcmp(h + 4, "IHDR", 4) != 0)
        return false;
    const u64 w = Be32(h + 8);
    const u64 ht = Be32(h + 12);
    if (w > INT32_MAX || ht > INT32_MAX)
        return false;
    return t.Picture(std::int64_t(w), std::int64_t(ht), 3 + 1 + 4);
}

bool CheckPng(wxInputStream& s, Tally& t)
{
    unsigned char sig[8];
    return ReadExactly(s, sig, sizeof sig) && std::memcmp(sig, kPngSignature, 8) == 0 &&
           CheckPngAfterSignature(s, t);
}

// ---------------------------------------------------------------------------
// ICO and CUR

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

// ---------------------------------------------------------------------------
// JPEG

bool IsSof(int m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks the markers to the frame header (its size) and on to the first scan:
// a progressive or non-interleaved file makes libjpeg keep every
// coefficient of the picture (2 bytes a sample) besides the picture.
bool CheckJpeg(wxInputStream& s, Tally& t)
{
    unsigned char b[2];
    if (!ReadExactly(s, b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    bool haveFrame = false;
    bool progressive = false;
    u64 width = 0, height = 0;
    unsigned components = 0;
    unsigned hs[4] = {}, vs[4] = {};
    unsigned hMax = 1, vMax = 1;
    for (int markers = 0; markers < 65536; ++markers) {
        // As libjpeg finds the next marker: stray bytes up to an 0xFF are
        // skipped (it warns), fill bytes too, and 0xFF 0x00 is no marker.
        int c;
        int skipped = 0;
        do {
            while ((c = s.GetC()) != 0xFF)
                if (c == wxEOF || ++skipped > 65536)
                    return false;
            while ((c = s.GetC()) == 0xFF)
                if (++skipped > 65536)
                    return false;
        } while (c == 0x00);
        if (c == wxEOF || c == 0xD8 || c == 0xD9)
            return false; // no scan, or no frame before the end
        if ((c >= 0xD0 && c <= 0xD7) || c == 0x01)
            continue; // no length
        unsigned char len[2];
        if (!ReadExactly(s, len, 2) || Be16(len) < 2)
            return false;
        const unsigned length = Be16(len) - 2;
        if (IsSof(c)) {
            if (haveFrame)
                return false; // libjpeg refuses a second frame
            unsigned char f[6 + 3 * 4];
            if (length < 6 || !ReadExactly(s, f, 6))
                return false;
            height = Be16(f + 1);
            width = Be16(f + 3);
            components = f[5];
            if (width == 0 || height == 0)
                return false;
            if (components != 1 && components != 3 && components != 4)
                return false; // not convertible to RGB: libjpeg gives up anyway
            if (length < 6 + 3 * components || !ReadExactly(s, f + 6, 3 * components))
                return false;
            for (unsigned i = 0; i < components; ++i) {
                hs[i] = f[6 + 3 * i + 1] >> 4;
                vs[i] = f[6 + 3 * i + 1] & 0x0F;
                if (hs[i] < 1 || hs[i] > 4 || vs[i] < 1 || vs[i] > 4)
                    return false;
                hMax = std::max(hMax, hs[i]);
                vMax = std::max(vMax, vs[i]);
            }
            progressive = c == 0xC2 || c == 0xC6 || c == 0xCA || c == 0xCE;
            haveFrame = true;
            if (s.SeekI(length - 6 - 3 * components, wxFromCurrent) == wxInvalidOffset)
                return false;
        } else if (c == 0xDA) {
            unsigned char ns;
            if (!haveFrame || length < 1 || !ReadExactly(s, &ns, 1))
                return false;
            if (!t.Picture(std::int64_t(width), std::int64_t(height), 3))
                return false;
            if (progressive || ns < components) {
                // Blocks per component, rounded up to whole MCUs.
                const u64 mcuW = (width + 8 * hMax - 1) / (8 * hMax);
                const u64 mcuH = (height + 8 * vMax - 1) / (8 * vMax);
                for (unsigned i = 0; i < components; ++i)
                    t.Bytes(mcuW * hs[i] * mcuH * vs[i] * 128);
            }
            return t.ok;
        } else if (s.SeekI(length, wxFromCurrent) == wxInvalidOffset) {
            return false;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// TIFF

struct TiffEntry {
    unsigned type = 0;
    u64 count = 0;
    unsigned char value[8] = {};
    bool seen = false;
};

// libtiff reads the first directory; the loader then allocates a 4-byte
// raster and the picture (with alpha), and libtiff a strip or tile buffer.
class TiffReader {
public:
    TiffReader(wxInputStream& s, wxFileOffset base) : s(s), base(base) {}

    bool Check(Tally& t)
    {
        unsigned char h[16];
        if (!ReadExactly(s, h, 8))
            return false;
        if (h[0] == 'I' && h[1] == 'I')
            little = true;
        else if (h[0] == 'M' && h[1] == 'M')
            little = false;
        else
            return false;
        const unsigned version = U16(h + 2);
        u64 ifd;
        if (version == 42) {
            ifd = U32(h + 4);
        } else if (version == 43) {
            if (U16(h + 4) != 8 || U16(h + 6) != 0 || !ReadExactly(s, h + 8, 8))
                return false;
            big = true;
            ifd = U64(h + 8);
        } else {
            return false;
        }
        if (ifd > u64(INT64_MAX) - u64(base) || !SeekTo(s, base + wxFileOffset(ifd)))
            return false;
        unsigned char c[8];
        if (!ReadExactly(s, c, big ? 8 : 2))
            return false;
        const u64 count = big ? U64(c) : U16(c);
        if (count == 0 || count > 4096) // libtiff's own sanity limit
            return false;
        for (u64 i = 0; i < count; ++i) {
            unsigned char e[20];
            if (!ReadExactly(s, e, big ? 20 : 12))
                return false;
            TiffEntry* slot = Slot(U16(e));
            if (slot == nullptr)
                continue;
            if (slot->seen)
                return false; // which one would libtiff take?
            slot->seen = true;
            slot->type = U16(e + 2);
            slot->count = big ? U64(e + 4) : U32(e + 4);
            std::memcpy(slot->value, e + (big ? 12 : 8), big ? 8 : 4);
        }

        u64 width, height;
        if (!Single(entries[kWidth], width) || !Single(entries[kLength], height))
            return false;
        if (width > INT32_MAX || height > INT32_MAX ||
            !t.Picture(std::int64_t(width), std::int64_t(height), 3 + 1 + 4))
            return false;

        u64 samples = 1, bits = 1, rows = UINT32_MAX;
        if (entries[kSamples].seen && (!Single(entries[kSamples], samples) || samples == 0))
            return false;
        if (entries[kBits].seen && !MaxOf(entries[kBits], bits))
            return false;
        if (bits == 0 || bits > 64)
            return false;
        if (entries[kRows].seen && (!Single(entries[kRows], rows) || rows == 0))
            return false;
        u64 bufferW = width, bufferH = std::min(rows, height);
        if (entries[kTileW].seen || entries[kTileH].seen) {
            if (!Single(entries[kTileW], bufferW) || !Single(entries[kTileH], bufferH) ||
                bufferW == 0 || bufferH == 0)
                return false;
        }
        return t.Bytes(Mul(Mul(bufferW, bufferH), Mul(samples, (bits + 7) / 8)));
    }

private:
    enum { kWidth, kLength, kBits, kSamples, kRows, kTileW, kTileH, kCount };

    TiffEntry* Slot(unsigned tag)
    {
        switch (tag) {
        case 256:
            return &entries[kWidth];
        case 257:
            return &entries[kLength];
        case 258:
            return &entries[kBits];
        case 277:
            return &entries[kSamples];
        case 278:
            return &entries[kRows];
        case 322:
            return &entries[kTileW];
        case 323:
            return &entries[kTileH];
        default:
            return nullptr;
        }
    }

    unsigned U16(const unsigned char* p) const { return little ? Le16(p) : Be16(p); }
    u64 U32(const unsigned char* p) const { return little ? Le32(p) : Be32(p); }
    u64 U64(const unsigned char* p) const
    {
        return little ? U32(p) | U32(p + 4) << 32 : U32(p) << 32 | U32(p + 4);
    }

    static unsigned TypeSize(unsigned type)
    {
        switch (type) {
        case 3:
            return 2; // SHORT
        case 4:
            return 4; // LONG
        case 16:
            return 8; // LONG8
        default:
            return 0;
        }
    }

    u64 Value(unsigned type, const unsigned char* p) const
    {
        return type == 3 ? U16(p) : type == 4 ? U32(p) : U64(p);
    }

    bool Single(const TiffEntry& e, u64& out) const
    {
        if (!e.seen || e.count != 1 || TypeSize(e.type) == 0 || (e.type == 16 && !big))
            return false;
        out = Value(e.type, e.value);
        return true;
    }

    // The largest of a few values, inline or at their offset.
    bool MaxOf(const TiffEntry& e, u64& out)
    {
        const unsigned size = TypeSize(e.type);
        if (size == 0 || e.count == 0 || e.count > 16)
            return false;
        unsigned char data[16 * 8];
        const u64 total = e.count * size;
        if (total <= (big ? 8u : 4u)) {
            std::memcpy(data, e.value, total);
        } else {
            const u64 at = big ? U64(e.value) : U32(e.value);
            if (at > u64(INT64_MAX) - u64(base) || !SeekTo(s, base + wxFileOffset(at)) ||
                !ReadExactly(s, data, total))
                return false;
        }
        out = 0;
        for (u64 i = 0; i < e.count; ++i)
            out = std::max(out, Value(e.type, data + i * size));
        return true;
    }

    wxInputStream& s;
    wxFileOffset base;
    bool little = true;
    bool big = false;
    TiffEntry entries[kCount];
};

bool CheckTiff(wxInputStream& s, Tally& t)
{
    const wxFileOffset base = s.TellI();
    return base != wxInvalidOffset && TiffReader(s, base).Check(t);
}

// ---------------------------------------------------------------------------
// GIF

// The decoder keeps every frame (a byte a pixel) and only then converts the
// first. After a frame's data it reads on from wherever the LZW decoding
// stopped, so the frames it finds are only known by decoding as it does: this
// replays its reads without storing a pixel. Tables it would read before
// writing them are refused, since it would then run on stale memory, and so
// are frames whose data ends before their last pixel (the decoder leaves
// the rest of its buffer uninitialised and shows it).
class GifWalk {
public:
    explicit GifWalk(wxInputStream& s) : s(s) {}

    bool Check(Tally& t)
    {
        unsigned char buf[16];
        if (!ReadExactly(s, buf, 6) || std::memcmp(buf, "GIF", 3) != 0)
            return false;
        const bool anim = std::memcmp(buf + 3, "89a", 3) >= 0;
        if (!ReadExactly(s, buf, 7))
            return false;
        unsigned screenW = buf[0] + 256u * buf[1];
        unsigned screenH = buf[2] + 256u * buf[3];
        if (anim && (screenW == 0 || screenH == 0))
            return false;
        unsigned char palette[768];
        if ((buf[4] & 0x80) != 0 && !ReadExactly(s, palette, 3u * (2u << (buf[4] & 7))))
            return false;

        u64 frames = 0;
        for (bool done = false; !done;) {
            const int type = s.GetC();
            if (s.Eof())
                break;
            switch (type) {
            case ';':
                done = true;
                break;
            case '!':
                if (!SkipExtension())
                    return false;
                break;
            case ',': {
                if (!ReadExactly(s, buf, 9))
                    return false;
                const unsigned w = buf[4] + 256u * buf[5];
                const unsigned h = buf[6] + 256u * buf[7];
                if (anim && frames == 0) {
                    screenW = std::max(screenW, w);
                    screenH = std::max(screenH, h);
                } else if (anim && (w > screenW || h > screenH)) {
                    return false;
                }
                // The first frame is also converted to a picture: 3 more.
                if (w == 0 || h == 0 || ++frames > kMaxFrames ||
                    !t.Picture(w, h, frames == 1 ? 4 : 1) || !t.Bytes(1024))
                    return false;
                if ((buf[8] & 0x80) != 0 && !ReadExactly(s, palette, 3u * (2u << (buf[8] & 7))))
                    return false;
                const int bits = s.GetC();
                // The decoder's tables hold 12-bit codes; a wider start
                // would write past them.
                if (s.Eof() || bits <= 0 || bits > 11)
                    return false;
                if (!Decode(w, h, (buf[8] & 0x40) != 0, bits))
                    return false;
                if (!anim)
                    return SkipRest() && t.ok;
                break;
            }
            default:
                break; // the decoder skips stray bytes too
            }
        }
        return frames > 0 && t.ok;
    }

private:
    // The toolkit's decoder does not check for the end of the data in all
    // of these places (a length of -1 becomes a 4 GB read, a skip of -1 a
    // loop on the same byte), so any end inside an extension is refused.
    bool SkipExtension()
    {
        const int label = s.GetC();
        unsigned char buf[256];
        if (s.Eof())
            return false;
        if (label == 0xF9)
            return ReadExactly(s, buf, 6);
        return SkipSubBlocks();
    }

    bool SkipSubBlocks()
    {
        unsigned char buf[256];
        int len;
        while ((len = s.GetC()) != 0) {
            if (len == wxEOF || s.Eof() || !ReadExactly(s, buf, size_t(len)))
                return false;
        }
        return true;
    }

    // What the decoder reads after a GIF87a's one frame, to the end.
    bool SkipRest()
    {
        unsigned char buf[768];
        for (;;) {
            const int type = s.GetC();
            if (type == wxEOF || s.Eof() || type == ';')
                return true;
            if (type == '!') {
                if (!SkipExtension())
                    return false;
            } else if (type == ',') {
                if (!ReadExactly(s, buf, 9))
                    return false;
                if ((buf[8] & 0x80) != 0 && !ReadExactly(s, buf, 3u * (2u << (buf[8] & 7))))
                    return false;
                if (s.GetC() == wxEOF || !SkipSubBlocks())
                    return false;
            }
        }
    }

    int GetCode(int bits, int fin)
    {
        unsigned mask = (1u << bits) - 1;
        unsigned code = (lastByte >> (8 - restBits)) & mask;
        while (bits > restBits) {
            if (restByte == 0) {
                const int len = s.GetC();
                // The decoder would read 4 GB into a 256-byte buffer here.
                if (len == wxEOF || s.Eof())
                    return kTruncated;
                restByte = unsigned(len);
                if (restByte == 0)
                    return fin;
                s.Read(buffer, restByte);
                if (s.LastRead() != restByte)
                    return kTruncated;
                next = 0;
            }
            lastByte = buffer[next++];
            mask = (1u << (bits - restBits)) - 1;
            code += (lastByte & mask) << restBits;
            --restByte;
            restBits += 8;
        }
        restBits -= bits;
        return int(code);
    }

    bool Decode(unsigned w, unsigned h, bool interlaced, int bits)
    {
        constexpr int kSize = 4096 + 1;
        // The decoder's tables are new (and uninitialised) for every frame.
        if (!tables)
            tables = std::make_unique<Tables>();
        Tables& tb = *tables;
        tb.written.fill(false);
        const int clear = 1 << bits;
        const int fin = clear + 1;
        int codeBits = bits + 1;
        int free = clear + 2;
        int max = (1 << codeBits) - 1;
        int lastCode = -1;
        int pass = 1;
        int pos = 0;
        unsigned x = 0, y = 0;
        int code;
        bool complete = false;
        restBits = 0;
        restByte = 0;
        lastByte = 0;
        do {
            const int readCode = code = GetCode(codeBits, fin);
            if (code == kTruncated)
                return false;
            if (code == fin)
                return false; // pixels left unset: the decoder shows its stale memory
            if (code == clear) {
                codeBits = bits + 1;
                free = clear + 2;
                max = (1 << codeBits) - 1;
                lastCode = -1;
                continue;
            }
            if (code >= free) {
                code = lastCode;
                ++pos;
            }
            while (code > clear) {
                if (!tb.written[size_t(code)])
                    return false;
                code = tb.prefix[size_t(code)];
                if (++pos >= kSize)
                    return false;
            }
            if (pos >= kSize)
                return false;
            if (lastCode != -1) {
                // A full table without a clear code fails this decoder (and
                // leaks the frame).
                if (free > max)
                    return false;
                tb.prefix[size_t(free)] = lastCode;
                tb.written[size_t(free)] = true;
                ++free;
                if (free > max && codeBits < 12)
                    max = (1 << ++codeBits) - 1;
            }
            // The decoded string's pixels, as the decoder places them.
            while (pos >= 0) {
                --pos;
                if (++x >= w) {
                    x = 0;
                    if (interlaced) {
                        y += pass <= 2 ? 8 : pass == 3 ? 4 : 2;
                        while (y >= h) {
                            switch (++pass) {
                            case 2:
                                y = 4;
                                break;
                            case 3:
                                y = 2;
                                break;
                            case 4:
                                y = 1;
                                break;
                            default:
                                y = 0;
                                pos = -1;
                                code = fin;
                                complete = true;
                                break;
                            }
                        }
                    } else if (++y >= h) {
                        code = fin;
                        complete = true;
                        break;
                    }
                }
            }
            pos = 0;
            lastCode = readCode;
        } while (code != fin);
        return complete;
    }

    static constexpr int kTruncated = -1;

    struct Tables {
        std::array<int, 4097> prefix{};
        std::array<bool, 4097> written{};
    };

    wxInputStream& s;
    std::unique_ptr<Tables> tables;
    int restBits = 0;
    unsigned restByte = 0;
    unsigned lastByte = 0;
    unsigned char buffer[256] = {};
    unsigned next = 0;
};

// ---------------------------------------------------------------------------
// ANI

// The decoder walks RIFF chunks, loads every "icon" chunk with the cursor
// loader and keeps them all, sized by a header whose frame counts it trusts;
// then it returns the picture a sequence entry names, unchecked. The walk is
// replayed with the same reads; each icon is checked before the cursor
// loader decodes it, and is decoded here only to learn where the decoder
// will read on. Cursor frames are at most 256 x 256, so that decoding
// here costs little.
constexpr u64 kMaxCursorPixels = 256 * 256;

bool CheckAni(wxInputStream& s, Tally& t)
{
    auto fcc = [](const char* name) {
        std::int32_t v;
        std::memcpy(&v, name, 4);
        return v;
    };
    const std::int32_t riff = fcc("RIFF"), list = fcc("LIST"), icon = fcc("icon"),
                       anih = fcc("anih"), rate = fcc("rate"), seq = fcc("seq ");
    std::int32_t fcc1 = 0, fcc2 = 0;
    std::uint32_t length = 0;
    if (s.SeekI(0) == wxInvalidOffset) // the decoder starts at 0 whatever it is given
        return false;
    s.Read(&fcc1, 4);
    if (fcc1 != riff)
        return false;
    u64 steps = 0;
    u64 icons = 0;
    std::int64_t firstIndex = -1;
    wxCURHandler cursors;
    while (s.IsOk()) {
        s.Read(&length, 4);
        if (length % 2 == 1)
            ++length;
        if (fcc1 == riff || fcc1 == list) {
            s.Read(&fcc2, 4);
        } else if (fcc1 == anih) {
            unsigned char h[36];
            if (length != sizeof h || steps > 0 || !ReadExactly(s, h, sizeof h))
                return false;
            const std::int64_t frames = SignedLe32(h + 4);
            const std::int64_t stepCount = SignedLe32(h + 8);
            if (frames < 0 || u64(frames) > kMaxFrames || stepCount <= 0 ||
                u64(stepCount) > kMaxFrames)
                return false;
            steps = u64(stepCount);
            if (!t.Bytes(u64(frames) * 8 + steps * 16))
                return false;
        } else if (fcc1 == rate || fcc1 == seq) {
            if (steps == 0)
                return false;
            for (u64 i = 0; i < steps; ++i) {
                s.Read(&fcc2, 4);
                if (i == 0 && fcc1 == seq)
                    firstIndex = fcc2;
            }
        } else if (fcc1 == icon) {
            const wxFileOffset at = s.TellI();
            Tally one;
            if (++icons > kMaxFrames || at == wxInvalidOffset || !CheckIco(s, one) ||
                one.pixels > kMaxCursorPixels || !t.Add(one) || !SeekTo(s, at))
                return false;
            wxImage image;
            if (!cursors.DoLoadFile(&image, s, false, -1))
                return false;
        } else {
            s.SeekI(s.TellI() + wxFileOffset(length));
        }
        s.Read(&fcc1, 4);
    }
    if (steps == 0)
        return false;
    if (firstIndex == -1 && steps == icons)
        firstIndex = 0;
    return firstIndex >= 0 && u64(firstIndex) < icons && t.ok;
}

// ---------------------------------------------------------------------------
// PCX

// The size is the corner difference; the loader reads 8-bit data only, a
// line of bytesPerLine per plane, and indexes that line by column. Its
// run-length data is replayed, so reading it costs a pass over the file.
bool CheckPcx(wxInputStream& s, Tally& t)
{
    unsigned char h[128];
    if (!ReadExactly(s, h, sizeof h) || h[0] != 0x0A)
        return false;
    const std::int64_t width = std::int64_t(Le16(h + 8)) - Le16(h + 4) + 1;
    const std::int64_t height = std::int64_t(Le16(h + 10)) - Le16(h + 6) + 1;
    const unsigned bpp = h[3];
    const unsigned planes = h[65];
    const std::int64_t bytesPerLine = Le16(h + 66);
    if (bpp != 8 || (planes != 1 && planes != 3) || bytesPerLine < width)
        return false;
    if (!t.Picture(width, height, 3) || !t.Bytes(u64(bytesPerLine) * planes))
        return false;
    // The loader decodes line by line into a buffer of one line, and does
    // not stop a run that goes past its end.
    const u64 line = u64(bytesPerLine) * planes;
    for (std::int64_t y = 0; y < height; ++y) {
        for (u64 left = line; left > 0;) {
            const int c = s.GetC();
            if (c == wxEOF || s.LastRead() != 1)
                return false;
            if ((c & 0xC0) != 0xC0) {
                --left;
                continue;
            }
            const u64 run = u64(c & 0x3F);
            if (run > left || s.GetC() == wxEOF || s.LastRead() != 1)
                return false;
            left -= run;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// TGA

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

// ---------------------------------------------------------------------------
// PNM

// Mirrors the loader's reading: comment lines first, "P" and a digit, the
// rest of that line ignored, comment lines, then width and height as words.
// Anything it might read differently (signs, odd separators, long numbers)
// is refused. The loader skips comment lines recursively, so a long run of
// them is refused too, and it divides by the maximum value, so that must be
// there and positive.
class PnmReader {
public:
    explicit PnmReader(wxInputStream& s) : s(s) {}

    bool Check(Tally& t)
    {
        if (!SkipComments())
            return false;
        if (Get() != 'P')
            return false;
        const int kind = Get();
        if (kind < '1' || kind > '6')
            return false;
        if (!SkipLine() || !SkipComments())
            return false;
        std::int64_t w, h;
        if (!Number(w) || !Number(h) || !t.Picture(w, h, 3))
            return false;
        // The loader divides by the maximum value; a missing one reads as 0.
        std::int64_t maxValue = 1;
        if ((kind != '1' && kind != '4' && !Number(maxValue)) || maxValue <= 0)
            return false;
        // The loader fills a binary picture from whatever is there, zeros
        // past the end: a short one is a truncated file.
        if (kind == '5' || kind == '6') {
            const wxFileOffset length = s.GetLength(), at = s.TellI();
            const u64 sample = maxValue > 255 ? 2 : 1;
            const u64 needed = u64(w) * u64(h) * (kind == '6' ? 3 : 1) * sample;
            if (length == wxInvalidOffset || at == wxInvalidOffset || peeked != kNone ||
                u64(length - at) < needed)
                return false;
        }
        return true;
    }

private:
    int Get()
    {
        if (peeked != kNone) {
            const int c = peeked;
            peeked = kNone;
            return c;
        }
        const int c = s.GetC();
        if (s.LastRead() != 1)
            return wxEOF;
        // The loader decodes the header as text: a NUL or a byte that is not
        // ASCII may end or swallow a line there.
        if (c == 0 || c >= 0x80)
            return kBad;
        // A lone CR ends a line for its text reader, which then keeps the
        // next byte to itself, out of sight of the comment skipping: the two
        // part ways. CR LF is one line end to both.
        if (c == '\r') {
            const int lf = s.GetC();
            return s.LastRead() == 1 && lf == '\n' ? '\n' : kBad;
        }
        return c;
    }
    int Peek()
    {
        if (peeked == kNone)
            peeked = Get();
        return peeked;
    }

    bool SkipLine()
    {
        for (;;) {
            const int c = Get();
            if (c == wxEOF || c == kBad)
                return false;
            if (c == '\n')
                return true;
        }
    }

    bool SkipComments()
    {
        for (int lines = 0; Peek() == '#'; ++lines)
            if (lines >= 1000 || !SkipLine())
                return false;
        return true;
    }

    static bool Space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    bool Number(std::int64_t& out)
    {
        int c;
        int spaces = 0;
        while (Space(c = Get()))
            if (++spaces > 4096)
                return false;
        out = 0;
        int digits = 0;
        for (; c >= '0' && c <= '9'; c = Get()) {
            if (++digits > 9)
                return false;
            out = out * 10 + (c - '0');
        }
        return digits > 0 && (c == wxEOF || Space(c));
    }

    static constexpr int kNone = -2;
    static constexpr int kBad = -3;
    wxInputStream& s;
    int peeked = kNone;
};

// ---------------------------------------------------------------------------
// XPM

// The decoder reads the whole file (to its first NUL) and makes two passes
// over it in place: one cuts /* */ comments, skipping quoted text, the next
// copies out every "..." string as a line. Neither pass stops at the end of
// the buffer when a comment or a string is left open (or a string closes on
// the last byte), the first does not look at the byte after a comment, the
// second skips the byte after each string; and the picture's reader then
// trusts the first line's counts when it indexes the others. Both passes are
// replayed here, as a stream, and whatever could take them past the end, or
// give the reader fewer or shorter lines than the counts promise, is
// refused. Backslashes (escapes the two passes read differently) and strings
// spanning lines are refused too.
class XpmScanner {
public:
    explicit XpmScanner(wxInputStream& s) : s(s) {}

    bool Check(Tally& t)
    {
        const wxFileOffset length = s.GetLength();
        if (length <= 0 || !t.Bytes(2 * u64(length)))
            return false;
        // First pass: comments out, quoted text kept as it is.
        enum { Plain, Double, Single, AfterComment } state = Plain;
        int c;
        while ((c = Next()) != kEnd) {
            if (c == kBad)
                return false;
            switch (state) {
            case Plain:
                if (c == '"' || c == '\'') {
                    state = c == '"' ? Double : Single;
                    if (!Emit(c))
                        return false;
                } else if (c == '/' && Peek() == '*') {
                    Next();
                    // To the closing "*/", which must be there.
                    int prev = 0;
                    for (;;) {
                        const int d = Next();
                        if (d == kEnd || d == kBad)
                            return false;
                        if (prev == '*' && d == '/')
                            break;
                        prev = d;
                    }
                    state = AfterComment;
                } else if (!Emit(c)) {
                    return false;
                }
                break;
            case Double:
            case Single:
                if (!Emit(c))
                    return false;
                if (c == (state == Double ? '"' : '\''))
                    state = Plain;
                break;
            case AfterComment: // kept, but not looked at by the first pass
                if (!Emit(c))
                    return false;
                state = Plain;
                break;
            }
        }
        if (!FinishLines())
            return false;
        return strings >= 1 + colours + height && t.ok &&
               t.Picture(std::int64_t(width), std::int64_t(height), 3) && t.Bytes(colours * 64);
    }

private:
    static constexpr int kEnd = -1;
    static constexpr int kBad = -2;

    int Get()
    {
        const int c = s.GetC();
        if (s.LastRead() != 1 || c == 0)
            return kEnd; // the decoder's text ends at the first NUL
        return c == '\\' ? kBad : c;
    }
    int Next()
    {
        if (peeked != kNone) {
            const int c = peeked;
            peeked = kNone;
            return c;
        }
        return Get();
    }
    int Peek()
    {
        if (peeked == kNone)
            peeked = Get();
        return peeked;
    }

    // Second pass, fed with what the first one keeps.
    bool Emit(int c)
    {
        if (skipNext) {
            skipNext = false;
            return true;
        }
        if (!inString) {
            if (c == '"') {
                inString = true;
                current = 0;
            }
            return true;
        }
        if (c == '\n' || c == '\r')
            return false;
        if (c != '"') {
            if (strings == 0 && first.size() < 256)
                first.push_back(char(c));
            ++current;
            return true;
        }
        inString = false;
        skipNext = true;
        return EndOfString();
    }

    bool FinishLines()
    {
        // An open string, or one closed on the last byte, runs the second
        // pass past the end.
        return !inString && !skipNext;
    }

    bool EndOfString()
    {
        if (strings == 0) {
            // "%u %u %u %u": leading white space, then digits.
            u64* fields[4] = {&width, &height, &colours, &cpp};
            size_t i = 0;
            for (u64* f : fields) {
                while (i < first.size() && std::strchr(" \t\n\v\f\r", first[i]) != nullptr)
                    ++i;
                int digits = 0;
                for (*f = 0; i < first.size() && first[i] >= '0' && first[i] <= '9'; ++i) {
                    if (++digits > 9)
                        return false;
                    *f = *f * 10 + u64(first[i] - '0');
                }
                if (digits == 0)
                    return false;
            }
            if (!PictureWithinBudget(std::int64_t(width), std::int64_t(height)) || colours == 0 ||
                colours > (1u << 24) || cpp == 0 || cpp > 32)
                return false;
        } else if (strings <= colours) {
            if (current < cpp)
                return false;
        } else if (strings <= colours + height) {
            if (current < width * cpp)
                return false;
        }
        ++strings;
        return true;
    }

    static constexpr int kNone = -3;
    wxInputStream& s;
    int peeked = kNone;
    bool inString = false;
    bool skipNext = false;
    u64 current = 0;
    u64 strings = 0;
    std::string first;
    u64 width = 0, height = 0, colours = 0, cpp = 0;
};

// ---------------------------------------------------------------------------
// IFF

// Replays the decoder's unpacking of a run-length BODY of `length` bytes
// into `unpacked` bytes: true when it fills them all reading only the body.
// It stops early on a run that would overflow its buffer, and skips a 128
// code without counting it, reading on past the body.
bool ByteRunFills(wxInputStream& s, u64 length, u64 unpacked)
{
    unsigned char buffer[4096];
    std::size_t have = 0, used = 0;
    u64 consumed = 0;
    auto next = [&](unsigned char& out) {
        if (consumed == length)
            return false;
        if (used == have) {
            have = std::size_t(std::min<u64>(sizeof buffer, length - consumed));
            used = 0;
            if (!ReadExactly(s, buffer, have))
                return false;
        }
        out = buffer[used++];
        ++consumed;
        return true;
    };
    std::int64_t source = std::int64_t(length), room = std::int64_t(unpacked);
    while (source > 0 && room > 0) {
        unsigned char code, value;
        if (!next(code))
            return false;
        if (code < 0x80) { // the next code + 1 bytes as they are
            const int n = code + 1;
            if (source <= n || room < n)
                break;
            source -= n + 1;
            room -= n;
            for (int k = 0; k < n; ++k)
                if (!next(value))
                    return false;
        } else if (code > 0x80) { // one byte, repeated
            const int n = 0x81 - (code & 0x7f);
            if (room < n)
                break;
            if (!next(value))
                return false;
            source -= 2;
            room -= n;
        }
    }
    return room == 0;
}

// The decoder reads the whole file into memory, walks its chunks and decodes
// the BODY with the last BMHD, CMAP and CAMG before it. It trusts them
// more than it should: the transparent colour indexes the palette it ends
// up with, a 24-bit or HAM body reads palette entry 0 even without a CMAP,
// zero planes divide by zero, a truncated body is read past its end, and
// rows a short body does not cover keep whatever the memory held. So the
// walk is replayed and only what it can decode safely and wholly gets
// through.
bool CheckIff(wxInputStream& s, Tally& t)
{
    const wxFileOffset base = s.TellI();
    const wxFileOffset length = s.GetLength();
    unsigned char h[16];
    if (base == wxInvalidOffset || length <= base || !ReadExactly(s, h, 12) ||
        std::memcmp(h, "FORM", 4) != 0 || std::memcmp(h + 8, "ILBM", 4) != 0 ||
        !t.Bytes(u64(length)))
        return false;
    const u64 end = u64(length - base);
    bool haveHeader = false;
    unsigned w = 0, ht = 0, planes = 0, compression = 0, transparent = 0;
    u64 colours = 0;
    std::uint32_t viewModes = 0;
    bool haveViewModes = false;
    for (u64 at = 12; at + 8 <= end;) {
        if (!SeekTo(s, base + wxFileOffset(at)) || !ReadExactly(s, h, 8))
            return false;
        const u64 chunk = (u64(Be32(h + 4)) + 1) & ~u64(1);
        const bool truncated = at + 8 + chunk > end;
        if (std::memcmp(h, "BMHD", 4) == 0) {
            if (chunk < 14 || truncated || !ReadExactly(s, h, 14))
                return false;
            w = Be16(h);
            ht = Be16(h + 2);
            planes = h[8];
            compression = h[10];
            transparent = Be16(h + 12);
            haveHeader = true;
        } else if (std::memcmp(h, "CMAP", 4) == 0) {
            if (truncated)
                return false;
            colours = chunk / 3;
        } else if (std::memcmp(h, "CAMG", 4) == 0) {
            if (chunk < 4 || truncated || !ReadExactly(s, h, 4))
                return false;
            viewModes = Be32(h);
            haveViewModes = true;
        } else if (std::memcmp(h, "BODY", 4) == 0) {
            if (!haveHeader || truncated || colours == 0 || compression > 1)
                return false;
            if (!(planes >= 1 && planes <= 8) && planes != 24)
                return false;
            // The palette the decoder ends up with, which the transparent
            // colour indexes.
            u64 palette = colours;
            if (planes <= 8 && !(planes == 8 && haveViewModes && (viewModes & 0x800) != 0)) {
                u64 wanted = u64(1) << planes;
                if (planes > 5 && haveViewModes && (viewModes & 0x80) != 0)
                    wanted = 64;
                else if (planes > 5 && haveViewModes && (viewModes & 0x800) != 0)
                    wanted = 16;
                palette = std::max(palette, wanted);
            }
            if (transparent >= palette)
                return false;
            const u64 rowBytes = u64((w + 15) / 16) * 2;
            const u64 unpacked = rowBytes * ht * planes;
            if (!t.Picture(w, ht, 6) || !t.Bytes(colours * 3 + palette * 3))
                return false;
            if (compression == 0)
                return chunk >= unpacked;
            return t.Bytes(unpacked) && ByteRunFills(s, chunk, unpacked);
        }
        at += 8 + chunk;
    }
    return false;
}

bool Check(wxInputStream& s, wxBitmapType type, Tally& t)
{
    switch (type) {
    case wxBITMAP_TYPE_BMP:
        return CheckBmp(s, t);
    case wxBITMAP_TYPE_PNG:
        return CheckPng(s, t);
    case wxBITMAP_TYPE_JPEG:
        return CheckJpeg(s, t);
    case wxBITMAP_TYPE_TIFF:
        return CheckTiff(s, t);
    case wxBITMAP_TYPE_GIF:
        return GifWalk(s).Check(t);
    case wxBITMAP_TYPE_PNM:
        return PnmReader(s).Check(t);
    case wxBITMAP_TYPE_PCX:
        return CheckPcx(s, t);
    case wxBITMAP_TYPE_IFF:
        return CheckIff(s, t);
    case wxBITMAP_TYPE_ICO:
    case wxBITMAP_TYPE_CUR:
        return CheckIco(s, t);
    case wxBITMAP_TYPE_ANI:
        return CheckAni(s, t);
    case wxBITMAP_TYPE_TGA:
        return CheckTga(s, t);
    case wxBITMAP_TYPE_XPM:
        return XpmScanner(s).Check(t);
    default:
        return false; // a loader we know nothing about
    }
}

} // namespace

bool PictureWithinBudget(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX &&
           u64(width) * u64(height) <= kMaxInputPixels;
}

bool WithinLoadBudget(wxInputStream& stream, wxBitmapType type)
{
    const wxFileOffset start = stream.TellI();
    if (start == wxInvalidOffset)
        return false;
    Tally tally;
    const bool ok = Check(stream, type, tally) && tally.ok;
    return stream.SeekI(start) != wxInvalidOffset && ok;
}

} // namespace quillon
