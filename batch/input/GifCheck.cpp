// GIF: every frame the decoder keeps, found by replaying its decoding.
#include "batch/input/FormatChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace quillon::input {

namespace {

// The decoder keeps every frame (a byte a pixel) and only then converts the
// first. After a frame's data it reads on from wherever the LZW decoding
// stopped, so the frames it finds are only known by decoding as it does: this
// replays its reads without storing a pixel. Tables it would read before
// writing them are refused, since it would then run on stale memory, and so
// are frames whose data ends before their last pixel (the decoder leaves
// the rest of its buffer uninitialised and shows it). So is a first frame
// with a pixel past its colour table: the decoder's palette buffer holds
// 256 colours whatever the table's size, the rest uninitialised, and the
// picture would show whatever the heap held there.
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

        const unsigned globalColours = (buf[4] & 0x80) != 0 ? 2u << (buf[4] & 7) : 0;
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
                const bool local = (buf[8] & 0x80) != 0;
                if (local && !ReadExactly(s, palette, 3u * (2u << (buf[8] & 7))))
                    return false;
                // Only the first frame's pixels are shown.
                colours = frames > 1 ? 256 : local ? 2u << (buf[8] & 7) : globalColours;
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
        int first = -1; // the first pixel of the last string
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
                first = -1;
                continue;
            }
            // The decoded string, last pixel first, as the decoder stacks it.
            if (code >= free) {
                code = lastCode;
                tb.stack[size_t(pos++)] = first;
            }
            while (code > clear) {
                if (!tb.written[size_t(code)])
                    return false;
                tb.stack[size_t(pos)] = tb.tail[size_t(code)];
                code = tb.prefix[size_t(code)];
                if (++pos >= kSize)
                    return false;
            }
            if (pos >= kSize)
                return false;
            tb.stack[size_t(pos)] = code;
            first = code;
            if (lastCode != -1) {
                // A full table without a clear code fails this decoder (and
                // leaks the frame).
                if (free > max)
                    return false;
                tb.prefix[size_t(free)] = lastCode;
                tb.tail[size_t(free)] = code;
                tb.written[size_t(free)] = true;
                ++free;
                if (free > max && codeBits < 12)
                    max = (1 << ++codeBits) - 1;
            }
            // The decoded string's pixels, as the decoder places them: each
            // the low byte of its value, looked up in a palette of
            // `colours` colours.
            while (pos >= 0) {
                if ((unsigned(tb.stack[size_t(pos)]) & 0xFF) >= colours)
                    return false;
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
        std::array<int, 4097> tail{};
        std::array<int, 4097> stack{};
        std::array<bool, 4097> written{};
    };

    wxInputStream& s;
    std::unique_ptr<Tables> tables;
    unsigned colours = 0; // of the frame being decoded
    int restBits = 0;
    unsigned restByte = 0;
    unsigned lastByte = 0;
    unsigned char buffer[256] = {};
    unsigned next = 0;
};

} // namespace

bool CheckGif(wxInputStream& s, Tally& t)
{
    return GifWalk(s).Check(t);
}

} // namespace quillon::input
