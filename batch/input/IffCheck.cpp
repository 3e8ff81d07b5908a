// IFF (ILBM): the chunks the decoder walks and the body it unpacks, and the
// decoding itself, done here rather than by the toolkit's decoder, which
// keeps only the high four bits of every palette value.
#include "batch/input/FormatChecks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <wx/image.h>

namespace quillon::input {

namespace {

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

// What the walk found: the last BMHD, CMAP and CAMG before the BODY.
struct Ilbm {
    unsigned width = 0, height = 0, planes = 0, compression = 0;
    u64 colours = 0;       // in the CMAP
    wxFileOffset cmap = 0; // where its colours start
    std::uint32_t viewModes = 0;
    bool haveViewModes = false;
    wxFileOffset body = 0; // where the BODY's data starts
    u64 bodyLength = 0;

    enum Mode { Normal, HalfBrite, Ham, Ham8, Rgb24 };
    // As the toolkit's decoder tells them apart.
    Mode Kind() const
    {
        if (planes == 24)
            return Rgb24;
        if (planes == 8)
            return haveViewModes && (viewModes & 0x800) != 0 ? Ham8 : Normal;
        if (planes > 5 && haveViewModes && (viewModes & 0x80) != 0)
            return HalfBrite;
        if (planes > 5 && haveViewModes && (viewModes & 0x800) != 0)
            return Ham;
        return Normal;
    }
    // The palette's length as the decoder widens the CMAP to its mode.
    u64 PaletteLength() const
    {
        switch (Kind()) {
        case Normal:
            return std::max(colours, u64(1) << planes);
        case HalfBrite:
            return std::max<u64>(colours, 64);
        case Ham:
            return std::max<u64>(colours, 16);
        default:
            return colours;
        }
    }
    u64 RowBytes() const { return u64((width + 15) / 16) * 2; }
    u64 Unpacked() const { return RowBytes() * height * planes; }
};

// Walks the chunks as the toolkit's decoder does, to the first BODY, and
// checks what it finds: only what the decoder could read wholly, within
// the body, gets through. Leaves the stream anywhere.
bool Walk(wxInputStream& s, Ilbm& p, Tally& t)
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
    for (u64 at = 12; at + 8 <= end;) {
        if (!SeekTo(s, base + wxFileOffset(at)) || !ReadExactly(s, h, 8))
            return false;
        const u64 chunk = (u64(Be32(h + 4)) + 1) & ~u64(1);
        const bool truncated = at + 8 + chunk > end;
        if (std::memcmp(h, "BMHD", 4) == 0) {
            if (chunk < 14 || truncated || !ReadExactly(s, h, 14))
                return false;
            p.width = Be16(h);
            p.height = Be16(h + 2);
            p.planes = h[8];
            p.compression = h[10];
            haveHeader = true;
        } else if (std::memcmp(h, "CMAP", 4) == 0) {
            if (truncated)
                return false;
            p.colours = chunk / 3;
            p.cmap = base + wxFileOffset(at + 8);
        } else if (std::memcmp(h, "CAMG", 4) == 0) {
            if (chunk < 4 || truncated || !ReadExactly(s, h, 4))
                return false;
            p.viewModes = Be32(h);
            p.haveViewModes = true;
        } else if (std::memcmp(h, "BODY", 4) == 0) {
            // A 24-bit or HAM body reads palette entry 0 even without a
            // CMAP; zero planes would divide by zero.
            if (!haveHeader || truncated || p.colours == 0 || p.compression > 1)
                return false;
            if (!(p.planes >= 1 && p.planes <= 8) && p.planes != 24)
                return false;
            p.body = base + wxFileOffset(at + 8);
            p.bodyLength = chunk;
            if (!t.Picture(p.width, p.height, 6) || !t.Bytes(p.colours * 3 + p.PaletteLength() * 3))
                return false;
            if (p.compression == 0)
                return chunk >= p.Unpacked();
            return t.Bytes(p.Unpacked()) && ByteRunFills(s, chunk, p.Unpacked());
        }
        at += 8 + chunk;
    }
    return false;
}

// The body's rows, unpacked: run-length data is one stream across rows and
// planes, as the decoder unpacks it (Walk has checked that it fills the
// picture exactly).
class BodyRows {
public:
    BodyRows(wxInputStream& s, bool packed) : bytes(s), packed(packed) {}

    bool Next(unsigned char* out, std::size_t n)
    {
        if (!packed)
            return bytes.Read(out, n);
        while (n > 0) {
            if (left == 0 && !StartRun())
                return false;
            const std::size_t part = std::min<std::size_t>(n, left);
            if (repeat)
                std::memset(out, value, part);
            else if (!bytes.Read(out, part))
                return false;
            left -= part;
            out += part;
            n -= part;
        }
        return true;
    }

private:
    bool StartRun()
    {
        int code;
        do
            code = bytes.Get();
        while (code == 0x80); // skipped, counting nothing
        if (code < 0)
            return false;
        repeat = code > 0x80;
        left = repeat ? std::size_t(0x101 - code) : std::size_t(code + 1);
        if (repeat) {
            const int v = bytes.Get();
            if (v < 0)
                return false;
            value = (unsigned char)v;
        }
        return true;
    }

    BufferedBytes bytes;
    const bool packed;
    bool repeat = false;
    unsigned char value = 0;
    std::size_t left = 0;
};

// The palette as the decoder widens it to its mode, with the CMAP's values
// kept at their eight bits. A CMAP whose every value has its low four bits
// clear was written for hardware of four bits a colour, as the format
// advises, and is widened to the full range (0xF0 becomes 0xFF), the one
// case where the toolkit's decoder is right to drop the low bits.
bool ReadPalette(wxInputStream& s, const Ilbm& p, std::vector<unsigned char>& pal)
{
    pal.assign(std::size_t(p.PaletteLength()) * 3, 0);
    if (!SeekTo(s, p.cmap) || !ReadExactly(s, pal.data(), std::size_t(p.colours) * 3))
        return false;
    const Ilbm::Mode mode = p.Kind();
    const bool fourBit = std::all_of(pal.begin(), pal.begin() + std::ptrdiff_t(p.colours) * 3,
                                     [](unsigned char v) { return (v & 0x0F) == 0; });
    if (fourBit && mode != Ilbm::Ham8 && mode != Ilbm::Rgb24)
        for (unsigned char& v : pal)
            v = (unsigned char)(v | v >> 4);
    if (mode == Ilbm::HalfBrite)
        for (std::size_t i = 0; i < 32 * 3; ++i)
            pal[32 * 3 + i] = (unsigned char)(pal[i] >> 1);
    return true;
}

bool Decode(wxInputStream& s, const Ilbm& p, wxImage& image)
{
    std::vector<unsigned char> pal;
    if (!ReadPalette(s, p, pal) || !SeekTo(s, p.body))
        return false;
    const u64 palette = pal.size() / 3;
    if (!image.Create(int(p.width), int(p.height), false))
        return false;
    const std::size_t rowBytes = std::size_t(p.RowBytes());
    std::vector<unsigned char> row(rowBytes * p.planes);
    BodyRows body(s, p.compression == 1);
    const Ilbm::Mode mode = p.Kind();
    unsigned char* out = image.GetData();
    for (unsigned y = 0; y < p.height; ++y) {
        if (!body.Next(row.data(), row.size()))
            return false;
        // Hold-and-modify starts each row from the background colour.
        unsigned char rgb[3] = {pal[0], pal[1], pal[2]};
        for (unsigned x = 0; x < p.width; ++x, out += 3) {
            std::uint32_t col = 0;
            const unsigned char bit = (unsigned char)(0x80 >> (x % 8));
            for (unsigned k = 0; k < p.planes; ++k)
                if ((row[k * rowBytes + x / 8] & bit) != 0)
                    col |= std::uint32_t(1) << k;
            switch (mode) {
            case Ilbm::Normal:
            case Ilbm::HalfBrite:
                if (col < palette)
                    std::memcpy(rgb, &pal[3 * col], 3);
                else
                    rgb[0] = rgb[1] = rgb[2] = 0;
                break;
            case Ilbm::Ham: {
                const unsigned c = col & 0x0F;
                const unsigned op = col & 0x30;
                if (op == 0x00 && c < palette)
                    std::memcpy(rgb, &pal[3 * c], 3);
                else if (op != 0x00) // blue, red, green: four bits, widened
                    rgb[op == 0x10 ? 2 : op == 0x20 ? 0 : 1] = (unsigned char)(c * 17);
                break;
            }
            case Ilbm::Ham8: {
                const unsigned c = col & 0x3F;
                const unsigned op = col & 0xC0;
                if (op == 0x00 && c < palette) {
                    std::memcpy(rgb, &pal[3 * c], 3);
                } else if (op != 0x00) { // six high bits of blue, red, green
                    unsigned char& v = rgb[op == 0x40 ? 2 : op == 0x80 ? 0 : 1];
                    v = (unsigned char)((v & 3) | c << 2);
                }
                break;
            }
            case Ilbm::Rgb24:
                rgb[0] = (unsigned char)(col & 0xFF);
                rgb[1] = (unsigned char)(col >> 8 & 0xFF);
                rgb[2] = (unsigned char)(col >> 16 & 0xFF);
                break;
            }
            std::memcpy(out, rgb, 3);
        }
    }
    return true;
}

} // namespace

// The toolkit's decoder reads the whole file into memory, walks its chunks
// and decodes the BODY with the last BMHD, CMAP and CAMG before it. It trusts
// them more than it should: a 24-bit or HAM body reads palette entry 0 even
// without a CMAP, zero planes divide by zero, a truncated body is read past
// its end, and rows a short body does not cover keep whatever the memory
// held. So the walk is replayed and only what can be decoded safely and
// wholly gets through.
bool CheckIff(wxInputStream& s, Tally& t)
{
    Ilbm picture;
    return Walk(s, picture, t);
}

bool LoadIff(wxInputStream& s, wxImage& image, u64 maxPixels)
{
    Ilbm picture;
    Tally tally(maxPixels);
    return Walk(s, picture, tally) && tally.ok && Decode(s, picture, image);
}

} // namespace quillon::input
