// File names as text a person or a program can read back. Names are bytes:
// they may hold line breaks, control characters or bytes that are not UTF-8
// at all, none of which may reach a terminal or a JSON line raw.
#pragma once

#include <string>

namespace quillon::cli {

/// `bytes` as a terminal shows it. Unchanged when it is UTF-8 text without a
/// control character and without a backslash; otherwise each backslash is
/// written as \\, each line break, tab and carriage return as \n, \t and \r,
/// and each other control character (below 0x20, 0x7F, U+0080 to U+009F) and
/// each byte outside valid UTF-8 as \xHH, byte by byte. So a printed name
/// never breaks a line or the terminal's state, and reads back unambiguously:
/// a name printed unchanged holds no backslash.
std::string TerminalText(const std::string& bytes);

/// `bytes` as a JSON string, quotes included. Valid UTF-8 stays as it is,
/// with JSON's escapes for the quote, the backslash and control characters;
/// each byte outside valid UTF-8 becomes \udcHH, the lone surrogate U+DC00 +
/// byte, which no UTF-8 text can hold (Python's "surrogateescape" reads it
/// back to the byte).
std::string JsonString(const std::string& bytes);

} // namespace quillon::cli
