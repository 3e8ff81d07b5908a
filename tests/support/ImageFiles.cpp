/*
 * Wraps the toolkit's image saving, loading and colour quantising, keeping its log muted while
 * files are read or written.
 */
#include "support/ImageFiles.h"

#include <wx/log.h>
#include <wx/palette.h>
#include <wx/quantize.h>

namespace quillon::test {

bool SaveImage(const wxImage& image, const std::string& path)
{
    wxLogNull quiet;
    return image.SaveFile(wxString::FromUTF8(path));
}

wxImage LoadImage(const std::string& path)
{
    wxLogNull quiet;
    wxImage image;
    image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_ANY);
    return image;
}

wxImage WithPalette(const wxImage& image)
{
    wxImage paletted;
    wxPalette* palette = nullptr;
    if (!wxQuantize::Quantize(image, paletted, &palette, 256, nullptr,
                              wxQUANTIZE_FILL_DESTINATION_IMAGE))
        return wxImage();
    // The image takes its own counted reference to the palette data, so the palette that Quantize
    // allocated is deleted here.
    paletted.SetPalette(*palette);
    delete palette;
    return paletted;
}

} // namespace quillon::test
