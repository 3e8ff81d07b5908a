// A name as the file system stores it: the bytes the toolkit would pass to
// the system for it, in the file name encoding.
#pragma once

#include <string>

#include <wx/string.h>

namespace quillon {

/// The bytes of `text` in the file name encoding; empty if it has none.
inline std::string FileSystemBytes(const wxString& text)
{
    const wxCharBuffer buffer = text.fn_str();
    return buffer.data() != nullptr ? std::string(buffer.data()) : std::string();
}

} // namespace quillon
