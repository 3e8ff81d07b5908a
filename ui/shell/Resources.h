// Pictures built into the executable from res/, the counterpart of a
// Windows program's resources: the window icon and the About picture.
#pragma once

#include <cstddef>

#include <wx/iconbndl.h>
#include <wx/image.h>

namespace quillon {

struct ResourceBytes {
    const unsigned char* data;
    std::size_t size;
};

/// The bytes of a built-in file, or {nullptr, 0} when there is none.
ResourceBytes FindResource(const char* name);

/// A built-in picture, decoded; an invalid image when there is none.
wxImage LoadResourceImage(const char* name);

/// The window icon "main_icon" in its 48, 32 and 16 pixel sizes.
wxIconBundle AppIcons();

} // namespace quillon
