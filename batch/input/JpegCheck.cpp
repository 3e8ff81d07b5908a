// JPEG: the frame size, and whether libjpeg keeps every coefficient too.
#include "batch/input/FormatChecks.h"

#include <algorithm>

namespace quillon::input {

namespace {

// A start-of-frame marker: 0xC0 to 0xCF but for DHT, JPG and DAC.
bool IsSof(int m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

} // namespace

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

} // namespace quillon::input
