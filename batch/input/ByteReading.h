// Private to the input library: reading hostile bytes, where every read is
// checked and every count is bounded, and the tally of what a loader would
// allocate for one file.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <wx/stream.h>

#include "batch/input/LoadBudget.h"

namespace quillon::input {

using u64 = std::uint64_t;

inline unsigned Le16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}
inline unsigned Be16(const unsigned char* p)
{
    return unsigned(p[0]) << 8 | unsigned(p[1]);
}
inline std::uint32_t Le32(const unsigned char* p)
{
    return std::uint32_t(Le16(p)) | std::uint32_t(Le16(p + 2)) << 16;
}
inline std::uint32_t Be32(const unsigned char* p)
{
    return std::uint32_t(Be16(p)) << 16 | std::uint32_t(Be16(p + 2));
}
inline std::int32_t SignedLe32(const unsigned char* p)
{
    const std::uint32_t v = Le32(p);
    return v <= INT32_MAX ? std::int32_t(v) : -std::int32_t(~v) - 1;
}

/// Reads exactly `n` bytes, or reports that the data ended first.
inline bool ReadExactly(wxInputStream& s, void* buffer, std::size_t n)
{
    if (n == 0)
        return true;
    s.Read(buffer, n);
    return s.LastRead() == n;
}

inline bool SeekTo(wxInputStream& s, wxFileOffset at)
{
    return at >= 0 && s.SeekI(at) != wxInvalidOffset;
}

/// a * b, or a value over every budget when the product does not fit.
inline u64 Mul(u64 a, u64 b)
{
    u64 r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

/// The bytes of a stream from its position on, read a buffer at a time, for
/// the readers that go through text a byte at a time.
class BufferedBytes {
public:
    explicit BufferedBytes(wxInputStream& s) : s(s) {}
    BufferedBytes(const BufferedBytes&) = delete;
    BufferedBytes& operator=(const BufferedBytes&) = delete;

    /// The next byte, or -1 at the end of the data.
    int Get() { return at < have || Fill() ? buffer[at++] : -1; }
    int Peek() { return at < have || Fill() ? buffer[at] : -1; }

    /// Exactly `n` bytes, or false when the data ends first.
    bool Read(unsigned char* out, std::size_t n)
    {
        while (n > 0) {
            if (at == have && !Fill())
                return false;
            const std::size_t part = n < have - at ? n : have - at;
            std::memcpy(out, buffer + at, part);
            at += part;
            out += part;
            n -= part;
        }
        return true;
    }

    /// How many bytes have been taken.
    u64 Taken() const { return before + at; }

private:
    bool Fill()
    {
        before += have;
        at = 0;
        s.Read(buffer, sizeof buffer);
        have = s.LastRead();
        return have > 0;
    }

    wxInputStream& s;
    unsigned char buffer[16384];
    std::size_t at = 0;
    std::size_t have = 0;
    u64 before = 0;
};

/// What a loader keeps while it loads one file: the pictures it decodes and
/// the bytes it allocates besides, against a budget of `maxPixels` pixels
/// and the bytes that go with them. Once over budget it stays refused.
class Tally {
public:
    explicit Tally(u64 maxPixels = kMaxInputPixels)
        : maxPixels(maxPixels), maxBytes(maxPixels * (kMaxLoadBytes / kMaxInputPixels))
    {
    }

    /// A picture of w x h the loader keeps, costing `perPixel` bytes a pixel
    /// in all (its own 3 and whatever the decoder holds besides).
    bool Picture(std::int64_t w, std::int64_t h, u64 perPixel)
    {
        if (!PictureWithinBudget(w, h, maxPixels))
            return ok = false;
        const u64 n = u64(w) * u64(h);
        pixels += n;
        if (pixels > maxPixels)
            return ok = false;
        return Bytes(n * perPixel);
    }

    bool Bytes(u64 n)
    {
        if (n > maxBytes - bytes)
            return ok = false;
        bytes += n;
        return ok;
    }

    bool Add(const Tally& other)
    {
        if (!other.ok || other.pixels > maxPixels - pixels)
            return ok = false;
        pixels += other.pixels;
        return Bytes(other.bytes);
    }

    const u64 maxPixels;
    const u64 maxBytes;
    bool ok = true;
    u64 pixels = 0;
    u64 bytes = 0;
};

} // namespace quillon::input
