#include "batch/input/JpegRules.h"

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace quillon::input {

bool JpegWarningIsDamage(int code)
{
    switch (code) {
    case JWRN_HIT_MARKER:    // the data ended inside a scan
    case JWRN_JPEG_EOF:      // the file ended
    case JWRN_HUFF_BAD_CODE: // the data is broken
    case JWRN_MUST_RESYNC:   // a restart marker is missing
        return true;
    default:
        return false;
    }
}

unsigned char JpegCmykToRgb(unsigned c, unsigned k)
{
    const unsigned v = (255 - k) + k * (255 - c) / 255;
    return static_cast<unsigned char>(v > 255 ? 0 : 255 - v);
}

} // namespace quillon::input
