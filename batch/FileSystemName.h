// A name as the file system stores it: the bytes the toolkit would pass to
// the system for it, in the file name encoding.
//
// Names on Linux are bytes, not text. Once UseLosslessFileNames has run,
// every byte string has a name and gives the same bytes back: valid UTF-8 is
// decoded as usual, and each byte that is not part of valid UTF-8 becomes
// the character U+100000 + byte (the private use area the toolkit's own
// MAP_INVALID_UTF8_TO_PUA mode uses), so the window can show such a name and
// the file can still be opened under it.
#pragma once

#include <string>

#include <wx/string.h>

namespace quillon {

/// The first of the 256 characters that stand for bytes outside UTF-8.
inline constexpr wchar_t kByteCharacters = 0x100000;

/// Makes the toolkit's file name conversion (wxConvFileName) the lossless
/// one described above. Call once at start-up, after the toolkit has set up
/// its own conversions and before any file name is converted.
void UseLosslessFileNames();

/// The bytes of `text` in the file name encoding; empty if it has none.
inline std::string FileSystemBytes(const wxString& text)
{
    const wxCharBuffer buffer = text.fn_str();
    return buffer.data() != nullptr ? std::string(buffer.data()) : std::string();
}

/// The name for `bytes` in the file name encoding (the inverse of
/// FileSystemBytes once UseLosslessFileNames has run).
wxString FileSystemName(const std::string& bytes);

} // namespace quillon
