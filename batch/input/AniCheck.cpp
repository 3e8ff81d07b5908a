// ANI: the frame and step counts the decoder trusts, and each icon in it.
#include "batch/input/FormatChecks.h"

#include <cstring>

#include <wx/imagbmp.h>
#include <wx/image.h>

namespace quillon::input {

namespace {

// Cursor frames are at most 256 x 256, so decoding one while checking costs
// little.
constexpr u64 kMaxCursorPixels = 256 * 256;

} // namespace

// The decoder walks RIFF chunks, loads every "icon" chunk with the cursor
// loader and keeps them all, sized by a header whose frame counts it trusts;
// then it returns the picture a sequence entry names, unchecked. The walk is
// replayed with the same reads; each icon is checked before the cursor
// loader decodes it, and is decoded here only to learn where the decoder
// will read on.
bool CheckAni(wxInputStream& s, Tally& t)
{
    auto fcc = [](const char* name) {
        std::int32_t v;
        std::memcpy(&v, name, 4);
        return v;
    };
    const std::int32_t riff = fcc("RIFF"), list = fcc("LIST"), icon = fcc("icon"),
                       anih = fcc("anih"), rate = fcc("rate"), seq = fcc("seq ");
    std::int32_t fcc1 = 0, fcc2 = 0;
    std::uint32_t length = 0;
    if (s.SeekI(0) == wxInvalidOffset) // the decoder starts at 0 whatever it is given
        return false;
    s.Read(&fcc1, 4);
    if (fcc1 != riff)
        return false;
    u64 steps = 0;
    u64 icons = 0;
    std::int64_t firstIndex = -1;
    wxCURHandler cursors;
    while (s.IsOk()) {
        s.Read(&length, 4);
        if (length % 2 == 1)
            ++length;
        if (fcc1 == riff || fcc1 == list) {
            s.Read(&fcc2, 4);
        } else if (fcc1 == anih) {
            unsigned char h[36];
            if (length != sizeof h || steps > 0 || !ReadExactly(s, h, sizeof h))
                return false;
            const std::int64_t frames = SignedLe32(h + 4);
            const std::int64_t stepCount = SignedLe32(h + 8);
            if (frames < 0 || u64(frames) > kMaxFrames || stepCount <= 0 ||
                u64(stepCount) > kMaxFrames)
                return false;
            steps = u64(stepCount);
            if (!t.Bytes(u64(frames) * 8 + steps * 16))
                return false;
        } else if (fcc1 == rate || fcc1 == seq) {
            if (steps == 0)
                return false;
            for (u64 i = 0; i < steps; ++i) {
                s.Read(&fcc2, 4);
                if (i == 0 && fcc1 == seq)
                    firstIndex = fcc2;
            }
        } else if (fcc1 == icon) {
            const wxFileOffset at = s.TellI();
            Tally one(t.maxPixels);
            if (++icons > kMaxFrames || at == wxInvalidOffset || !CheckIco(s, one) ||
                one.pixels > kMaxCursorPixels || !t.Add(one) || !SeekTo(s, at))
                return false;
            wxImage image;
            if (!cursors.DoLoadFile(&image, s, false, -1))
                return false;
        } else {
            s.SeekI(s.TellI() + wxFileOffset(length));
        }
        s.Read(&fcc1, 4);
    }
    if (steps == 0)
        return false;
    if (firstIndex == -1 && steps == icons)
        firstIndex = 0;
    return firstIndex >= 0 && u64(firstIndex) < icons && t.ok;
}

} // namespace quillon::input
