// What a JPEG is held to wherever it is decoded with libjpeg: by the input
// library's reader (JpegCheck.cpp) and by the reduced loader for pictures
// too large to show whole (batch/ReducedLoad.cpp), so both read the same
// files, and give the same colours.
#pragma once

namespace quillon::input {

/// Far more scans than any encoder writes (libjpeg's own progression has 10
/// for a colour picture): each scan is another pass over the whole picture,
/// so a file of a few bytes a scan could otherwise keep the decoder busy
/// for minutes. A file of more is damaged.
constexpr int kMaxJpegScans = 100;

/// Whether libjpeg's warning `code` (its message code) says the data is
/// missing or broken: the decoding then ends at once, as damage, before the
/// made-up rest is decoded.
bool JpegWarningIsDamage(int code);

/// One colour channel of a CMYK pixel (inverted, as Adobe writes it) as the
/// toolkit's reader converts it to RGB.
unsigned char JpegCmykToRgb(unsigned c, unsigned k);

} // namespace quillon::input
