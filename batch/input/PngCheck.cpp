// PNG: the size in the header chunk, which libpng and the loader allocate
// in full.
#include "batch/input/FormatChecks.h"

#include <cstring>

namespace quillon::input {

// After the signature: IHDR must come first. The loader keeps the picture,
// an alpha plane and libpng's rows (4 bytes a pixel) at once.
bool CheckPngAfterSignature(wxInputStream& s, Tally& t)
{
    unsigned char h[8 + 13];
    if (!ReadExactly(s, h, sizeof h) || Be32(h) != 13 || std::memcmp(h + 4, "IHDR", 4) != 0)
        return false;
    const u64 w = Be32(h + 8);
    const u64 ht = Be32(h + 12);
    if (w > INT32_MAX || ht > INT32_MAX)
        return false;
    return t.Picture(std::int64_t(w), std::int64_t(ht), 3 + 1 + 4);
}

bool CheckPng(wxInputStream& s, Tally& t)
{
    unsigned char sig[8];
    return ReadExactly(s, sig, sizeof sig) && std::memcmp(sig, kPngSignature, 8) == 0 &&
           CheckPngAfterSignature(s, t);
}

} // namespace quillon::input
