// WebP: the size its first chunk gives, before libwebp sees the file. The
// handler (WebpHandler.cpp) keeps the whole file, as far as its RIFF header
// says it goes, besides the picture.
#include "batch/input/FormatChecks.h"

#include <cstring>

namespace quillon::input {

// "RIFF", size, "WEBP", then the first chunk: VP8X (the canvas of an
// extended file, which a still picture's bitstream must match and an
// animation's frames must fit in), VP8 (lossy: a key frame's header) or VP8L
// (lossless).
bool CheckWebp(wxInputStream& s, Tally& t)
{
    unsigned char h[12 + 8];
    if (!ReadExactly(s, h, sizeof h) || std::memcmp(h, "RIFF", 4) != 0 ||
        std::memcmp(h + 8, "WEBP", 4) != 0)
        return false;
    const u64 fileBytes = 8 + u64(Le32(h + 4));
    const unsigned char* chunk = h + 12;
    unsigned char data[10]; // as much of the chunk as gives the size
    u64 width = 0, height = 0;
    // The picture (3 bytes a pixel) and the decoder's own copy of it (a
    // lossless picture is decoded into 4 bytes a pixel first).
    u64 perPixel = 3 + 4;
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        if (Le32(chunk + 4) < 10 || !ReadExactly(s, data, 10))
            return false;
        // An animation's first frame is drawn on two canvases of 4 bytes a
        // pixel (the frame and the one before it), after its own decoding.
        if ((data[0] & 0x02) != 0)
            perPixel = 3 + 4 + 4 + 4;
        // An alpha channel is kept beside the picture (and a still one is
        // decoded into 4 bytes a pixel first).
        if ((data[0] & 0x10) != 0)
            perPixel += 1;
        width = 1 + (u64(data[4]) | u64(data[5]) << 8 | u64(data[6]) << 16);
        height = 1 + (u64(data[7]) | u64(data[8]) << 8 | u64(data[9]) << 16);
    } else if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        // A key frame (bit 0 clear) and its start code.
        if (!ReadExactly(s, data, 10) || (data[0] & 1) != 0 || data[3] != 0x9D || data[4] != 0x01 ||
            data[5] != 0x2A)
            return false;
        width = Le16(data + 6) & 0x3FFF;
        height = Le16(data + 8) & 0x3FFF;
    } else if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (!ReadExactly(s, data, 5) || data[0] != 0x2F)
            return false;
        const std::uint32_t bits = Le32(data + 1);
        width = 1 + (bits & 0x3FFF);
        height = 1 + ((bits >> 14) & 0x3FFF);
        if ((bits >> 28 & 1) != 0) // the alpha, as above
            perPixel += 1;
    } else {
        return false;
    }
    // Besides, the handler keeps the file.
    return t.Picture(std::int64_t(width), std::int64_t(height), perPixel) && t.Bytes(fileBytes);
}

} // namespace quillon::input
