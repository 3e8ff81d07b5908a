// TIFF: the first directory's size, sample and strip or tile fields.
#include "batch/input/FormatChecks.h"

#include <algorithm>
#include <cstring>

namespace quillon::input {

namespace {

// One directory field as the file stores it. `value` keeps raw bytes in the file's byte order: the
// values themselves if they fit, otherwise the offset where they lie.
struct TiffEntry {
    unsigned type = 0;
    // Counts values, not bytes; the byte length is this times TypeSize(type).
    u64 count = 0;
    unsigned char value[8] = {};
    bool seen = false;
};

// libtiff reads the first directory; the loader then allocates a 4-byte
// raster and the picture (with alpha), and libtiff a strip or tile buffer.
class TiffReader {
public:
    // `base` is where the TIFF begins in the stream; offsets in the file count from there.
    TiffReader(wxInputStream& s, wxFileOffset base) : s(s), base(base) {}

    // Works in order: byte order, directory, picture size, decoder buffer, then the data's
    // whereabouts. The `seen` flags are never reset, so a reader serves for one call.
    bool Check(Tally& t)
    {
        unsigned char h[16];
        if (!ReadExactly(s, h, 8))
            return false;
        // Must be settled before any U16, U32 or U64 call, as they all depend on it.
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
            // The 64-bit variant states its offset size (8) and a zero word, then puts an 8-byte
            // directory offset in the second half of `h`.
            if (U16(h + 4) != 8 || U16(h + 6) != 0 || !ReadExactly(s, h + 8, 8))
                return false;
            big = true;
            ifd = U64(h + 8);
        } else {
            return false;
        }
        // Comparing against the room left above `base` keeps the signed sum from overflowing.
        if (ifd > u64(INT64_MAX) - u64(base) || !SeekTo(s, base + wxFileOffset(ifd)))
            return false;
        unsigned char c[8];
        if (!ReadExactly(s, c, big ? 8 : 2))
            return false;
        const u64 count = big ? U64(c) : U16(c);
        if (count == 0 || count > 4096) // libtiff's own sanity limit
            return false;
        // Entries are read back to back, 12 bytes each (tag 2, type 2, count 4, value 4) or 20
        // with 8-byte count and value. Nothing may seek inside this loop; values stored elsewhere
        // are fetched after it.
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
        // The INT32_MAX tests guard the signed casts. The 8 bytes a pixel are picture, alpha and
        // raster.
        if (width > INT32_MAX || height > INT32_MAX ||
            !t.Picture(std::int64_t(width), std::int64_t(height), 3 + 1 + 4))
            return false;

        // These stand when a field is absent: one sample of one bit, and a single strip, as the
        // row count is cut to the height below.
        u64 samples = 1, bits = 1, rows = UINT32_MAX;
        if (entries[kSamples].seen && (!Single(entries[kSamples], samples) || samples == 0))
            return false;
        if (entries[kBits].seen && !MaxOf(entries[kBits], bits))
            return false;
        if (bits == 0 || bits > 64)
            return false;
        if (entries[kRows].seen && (!Single(entries[kRows], rows) || rows == 0))
            return false;
        // With 1000 x 600 pixels, 16 rows a strip and three 8-bit samples, the buffer is 1000 * 16
        // * 3 = 48000 bytes.
        u64 bufferW = width, bufferH = std::min(rows, height);
        if (entries[kTileW].seen || entries[kTileH].seen) {
            // Single refuses an absent entry, so a tile width without a tile height fails here.
            if (!Single(entries[kTileW], bufferW) || !Single(entries[kTileH], bufferH) ||
                bufferW == 0 || bufferH == 0)
                return false;
        }
        // Sample sizes round up to whole bytes: 12 bits are charged as 2.
        if (!t.Bytes(Mul(Mul(bufferW, bufferH), Mul(samples, (bits + 7) / 8))))
            return false;
        // The loader allocates and clears the picture before libtiff reads
        // a strip: the strips (or tiles) must all be in the file, and
        // uncompressed ones must hold every row.
        u64 compression = 1;
        if (entries[kCompression].seen && !Single(entries[kCompression], compression))
            return false;
        // Either tile field selects the tile pair; if its partner is missing, DataInFile refuses
        // rather than falling back to strips.
        const bool tiled = entries[kTileOffsets].seen || entries[kTileCounts].seen;
        const TiffEntry& offsets = entries[tiled ? kTileOffsets : kStripOffsets];
        const TiffEntry& counts = entries[tiled ? kTileCounts : kStripCounts];
        u64 total = 0;
        if (!DataInFile(offsets, counts, total))
            return false;
        const u64 rowBytes = (Mul(Mul(width, samples), bits) + 7) / 8;
        // Compressed data has no fixed length, so for it the total proves nothing and only the
        // ranges count.
        return compression != 1 || total >= Mul(rowBytes, height);
    }

private:
    // Indexes into `entries`; kCount gives the array its size and must stay last.
    enum {
        kWidth,
        kLength,
        kBits,
        kCompression,
        kStripOffsets,
        kSamples,
        kRows,
        kStripCounts,
        kTileW,
        kTileH,
        kTileOffsets,
        kTileCounts,
        kCount
    };

    // Every offset with its byte count, read a few at a time: each piece of
    // data non-empty and within the file. `total` gets the counts' sum.
    bool DataInFile(const TiffEntry& offsets, const TiffEntry& counts, u64& total)
    {
        const unsigned offsetSize = TypeSize(offsets.type), countSize = TypeSize(counts.type);
        const wxFileOffset length = s.GetLength();
        // Equal counts let one loop walk both lists, and the cap of 2^24 bounds that loop and
        // keeps the products in Values small.
        if (!offsets.seen || !counts.seen || offsets.count != counts.count || offsets.count == 0 ||
            offsets.count > (u64(1) << 24) || offsetSize == 0 || countSize == 0 ||
            length == wxInvalidOffset || length < base)
            return false;
        const u64 size = u64(length - base);
        // Fixed buffers of 256 values, up to 8 bytes each, whatever count the file claims.
        constexpr u64 kChunk = 256;
        unsigned char o[kChunk * 8], c[kChunk * 8];
        for (u64 at = 0; at < offsets.count; at += kChunk) {
            const u64 n = std::min(kChunk, offsets.count - at);
            if (!Values(offsets, at, n, o) || !Values(counts, at, n, c))
                return false;
            for (u64 i = 0; i < n; ++i) {
                const u64 where = Value(offsets.type, o + i * offsetSize);
                const u64 bytes = Value(counts.type, c + i * countSize);
                // Subtracting avoids a wrapping sum. In a file of 1000 bytes, a piece at 900 may
                // have 100 bytes but not 101.
                if (bytes == 0 || where > size || bytes > size - where)
                    return false;
                total += bytes;
            }
        }
        return true;
    }

    // Values `from` to `from + n` of an entry, inline or at its offset.
    bool Values(const TiffEntry& e, u64 from, u64 n, unsigned char* out)
    {
        const unsigned size = TypeSize(e.type);
        if (e.type == 16 && !big)
            return false;
        // In a classic file two SHORTs (4 bytes) sit in the entry itself, while three lie at an
        // offset.
        if (e.count * size <= (big ? 8u : 4u)) {
            std::memcpy(out, e.value + from * size, n * size);
            return true;
        }
        const u64 at = big ? U64(e.value) : U32(e.value);
        // Seeks for every chunk, because reading offsets and counts by turns moves the stream
        // between them.
        return at <= u64(INT64_MAX) - u64(base) - from * size &&
               SeekTo(s, base + wxFileOffset(at + from * size)) && ReadExactly(s, out, n * size);
    }

    TiffEntry* Slot(unsigned tag)
    {
        switch (tag) {
        case 256:
            return &entries[kWidth];
        case 257:
            return &entries[kLength];
        case 258:
            return &entries[kBits];
        case 259:
            return &entries[kCompression];
        case 273:
            return &entries[kStripOffsets];
        case 279:
            return &entries[kStripCounts];
        case 324:
            return &entries[kTileOffsets];
        case 325:
            return &entries[kTileCounts];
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

    // Zero marks a type this reader does not accept, and callers must test for it before reading
    // values.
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
        // Any type but 3 and 4 is read as 8 bytes, so the type must have passed TypeSize first.
        return type == 3 ? U16(p) : type == 4 ? U32(p) : U64(p);
    }

    bool Single(const TiffEntry& e, u64& out) const
    {
        // A lone value always fits inside the entry once LONG8 is limited to the 64-bit variant,
        // so this never seeks.
        if (!e.seen || e.count != 1 || TypeSize(e.type) == 0 || (e.type == 16 && !big))
            return false;
        out = Value(e.type, e.value);
        return true;
    }

    // The largest of a few values, inline or at their offset.
    bool MaxOf(const TiffEntry& e, u64& out)
    {
        const unsigned size = TypeSize(e.type);
        // The limit of 16 values matches `data` below, at 8 bytes each.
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
        // Starting from 0 means all-zero values yield 0, which Check refuses.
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

} // namespace

bool CheckTiff(wxInputStream& s, Tally& t)
{
    // Taken before anything is read, since every offset is measured from it.
    const wxFileOffset base = s.TellI();
    return base != wxInvalidOffset && TiffReader(s, base).Check(t);
}

} // namespace quillon::input
