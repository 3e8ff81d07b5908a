// PCX: the size, and the run-length data the loader does not clip.
#include "batch/input/FormatChecks.h"

namespace quillon::input {

// The size is the corner difference; the loader reads 8-bit data only, a
// line of bytesPerLine per plane, raw or run-length coded, and indexes that
// line by column. Its run-length data is replayed, so reading it costs a
// pass over the file. Data the loader does not find leaves its line buffer
// as it was (uninitialised, for the first line), and so does a palette cut
// short: both must be whole.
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
    const u64 line = u64(bytesPerLine) * planes;
    const bool runLength = h[2] != 0;
    if (!runLength) {
        const wxFileOffset at = s.TellI(), length = s.GetLength();
        if (at == wxInvalidOffset || length == wxInvalidOffset || length < at ||
            u64(length - at) < line * u64(height) ||
            !SeekTo(s, at + wxFileOffset(line * u64(height))))
            return false;
    }
    // The loader decodes line by line into a buffer of one line, and does
    // not stop a run that goes past its end.
    for (std::int64_t y = 0; runLength && y < height; ++y) {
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
    // An 8-bit picture's palette follows its data, after a byte of 12.
    unsigned char palette[1 + 768];
    return planes == 3 || (ReadExactly(s, palette, sizeof palette) && palette[0] == 12);
}

} // namespace quillon::input
