/*
 * Decodes built-in PNG data into toolkit images and gathers the window icons from them.
 */
#include "ui/shell/Resources.h"

#include <wx/icon.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace quillon {

// A PNG handler must be registered with wxImage beforehand. Data that fails to decode gives an
// invalid image without a log message, just as an unknown name does, so callers test IsOk.
wxImage LoadResourceImage(const char* name)
{
    const ResourceBytes bytes = FindResource(name);
    wxImage image;
    if (bytes.data == nullptr)
        return image;
    wxLogNull quiet;
    // The stream reads the built-in bytes in place, without copying them.
    wxMemoryInputStream stream(bytes.data, bytes.size);
    image.LoadFile(stream, wxBITMAP_TYPE_PNG);
    return image;
}

wxIconBundle AppIcons()
{
    wxIconBundle icons;
    for (const char* name : {"main_icon_48", "main_icon_32", "main_icon_16"}) {
        const wxImage image = LoadResourceImage(name);
        // A size that cannot be loaded is left out; if all three fail, the bundle is empty.
        if (!image.IsOk())
            continue;
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        icons.AddIcon(icon);
    }
    return icons;
}

} // namespace quillon
