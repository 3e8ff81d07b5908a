// A picture's colour as its file stores it. The toolkit's TIFF reader hands
// the colour of a TIFF whose alpha is tagged unassociated multiplied by that
// alpha (batch/stream/TiffAlpha.h); the job, the list's icons and the
// preview divide it again, so each shows and enlarges the file's colour.
#pragma once

#include <cstddef>

#include <wx/image.h>
#include <wx/string.h>

namespace quillon {

/// Whether `picture`, as the toolkit read it from the file at `path`, holds
/// colour multiplied by an unassociated alpha. Reads the file's first TIFF
/// directory only when the picture came from a TIFF with alpha.
bool ColourMultipliedByAlpha(const wxImage& picture, const wxString& path);

/// Divides the colour of translucent pixels by their alpha again, rounded
/// to nearest, as far as 8 bits let it.
void DivideByAlpha(unsigned char* rgb, const unsigned char* alpha, std::size_t count);

/// Gives `picture`, just read from `path`, the colour the file stores,
/// dividing it where ColourMultipliedByAlpha says so. The toolkit's image
/// shares its pixels between copies: call it before the picture is copied.
void KeepStoredColour(wxImage& picture, const wxString& path);

} // namespace quillon
