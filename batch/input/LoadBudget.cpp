// The budget itself, and the choice of the check for each loader type.
#include "batch/input/LoadBudget.h"

#include <climits>

#include <wx/stream.h>

#include "batch/input/FormatChecks.h"
#include "batch/input/HeifHandler.h"
#include "batch/input/WebpHandler.h"

namespace quillon {

namespace {

// The check chosen by type charges the tally with what the loader would allocate and may stop
// anywhere in the stream; TallyLoad rewinds it.
bool Check(wxInputStream& s, wxBitmapType type, input::Tally& t)
{
    switch (type) {
    case wxBITMAP_TYPE_BMP:
        return input::CheckBmp(s, t);
    case wxBITMAP_TYPE_PNG:
        return input::CheckPng(s, t);
    case wxBITMAP_TYPE_JPEG:
        return input::CheckJpeg(s, t);
    case wxBITMAP_TYPE_TIFF:
        return input::CheckTiff(s, t);
    case wxBITMAP_TYPE_GIF:
        return input::CheckGif(s, t);
    case wxBITMAP_TYPE_PNM:
        return input::CheckPnm(s, t);
    case wxBITMAP_TYPE_PCX:
        return input::CheckPcx(s, t);
    case wxBITMAP_TYPE_IFF:
        return input::CheckIff(s, t);
    case wxBITMAP_TYPE_ICO:
    case wxBITMAP_TYPE_CUR:
        return input::CheckIco(s, t);
    case wxBITMAP_TYPE_ANI:
        return input::CheckAni(s, t);
    case wxBITMAP_TYPE_TGA:
        return input::CheckTga(s, t);
    case wxBITMAP_TYPE_XPM:
        return input::CheckXpm(s, t);
    default:
        // Our own loaders have types past the toolkit's.
        if (type == kWebpBitmapType)
            return input::CheckWebp(s, t);
        if (type == kHeifBitmapType)
            return input::CheckHeif(s, t);
        return false; // a loader we know nothing about
    }
}

} // namespace

bool PictureWithinBudget(std::int64_t width, std::int64_t height, std::uint64_t maxPixels)
{
    // Testing the sides first keeps the casts from wrapping and the product below 2^62. With the
    // default limit of 178956970, 20000 x 8000 passes and 20000 x 9000 is refused.
    return width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX &&
           std::uint64_t(width) * std::uint64_t(height) <= maxPixels;
}

bool WithinLoadBudget(wxInputStream& stream, wxBitmapType type, std::uint64_t maxPixels)
{
    input::Tally tally(maxPixels);
    // The byte count is dropped here; LoadWith calls TallyLoad directly because it needs
    // tally.bytes for its address-space test.
    return input::TallyLoad(stream, type, tally);
}

namespace input {

bool TallyLoad(wxInputStream& stream, wxBitmapType type, Tally& tally)
{
    const wxFileOffset start = stream.TellI();
    if (start == wxInvalidOffset)
        return false;
    // Testing tally.ok as well refuses a file even if its check ignored a failed charge.
    const bool ok = Check(stream, type, tally) && tally.ok;
    // The seek stands first so that it runs after a refusal too: LoadWith passes the same stream
    // on to the handler, which must find it back at the start.
    return stream.SeekI(start) != wxInvalidOffset && ok;
}

} // namespace input

} // namespace quillon
