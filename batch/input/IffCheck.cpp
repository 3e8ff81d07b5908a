// IFF (ILBM): the chunks the decoder walks and the body it unpacks.
#include "batch/input/FormatChecks.h"

#include <algorithm>
#include <cstring>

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

} // namespace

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

} // namespace quillon::input
