/*
 * Turns names held as raw bytes into text for a terminal or a JSON line. Both writers walk the
 * bytes with one strict UTF-8 decoder: it gives the length of the sequence at hand, or 0 for a
 * byte that belongs to none, which is then escaped alone before decoding resumes at the next byte.
 * They differ in what they escape and how. No state is kept between calls.
 */
#include "cli/NameText.h"

#include <cstdint>
#include <cstdio>

namespace quillon::cli {

namespace {

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes) and
// its code point, or 0: no overlong forms, no surrogates, nothing past
// U+10FFFF.
std::size_t Utf8Length(const unsigned char* p, std::size_t left, std::uint32_t& code)
{
    // p[0] is read unchecked, so callers pass at least one byte. min is the smallest code point
    // that needs this length. C0 and C1 could only begin overlong forms and F5 upwards only values
    // past the limit, so they fall through to 0.
    std::size_t length;
    std::uint32_t min;
    if (p[0] < 0x80) {
        code = p[0];
        return 1;
    } else if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2, code = p[0] & 0x1F, min = 0x80;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3, code = p[0] & 0x0F, min = 0x800;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4, code = p[0] & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the name is not read past it.
    if (left < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        code = code << 6 | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below its min of 0x800, and ED A0 80 to the surrogate 0xD800; both
    // are refused.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool IsControl(std::uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

std::string Hex(const char* format, unsigned value)
{
    // The longest result, a backslash, u and four digits, takes 7 bytes with its NUL.
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string TerminalText(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Most names need nothing; only then is every byte taken as it is.
    bool plain = true;
    for (std::size_t i = 0; i < n && plain;) {
        std::uint32_t code;
        const std::size_t length = Utf8Length(p + i, n - i, code);
        // An invalid byte has length 0 and would not advance i, but it also clears plain, which
        // ends the loop. code is looked at only when length is not 0, as it may be unset
        // otherwise.
        plain = length != 0 && !IsControl(code) && code != '\\';
        i += length;
    }
    if (plain)
        return bytes;

    std::string text;
    for (std::size_t i = 0; i < n;) {
        std::uint32_t code;
        const std::size_t length = Utf8Length(p + i, n - i, code);
        if (length != 0 && !IsControl(code) && code != '\\') {
            text.append(bytes, i, length);
            i += length;
            continue;
        }
        // Both bytes of such a control are escaped: U+0085, stored as C2 85, becomes \xC2\x85.
        const std::size_t escaped = length == 0 ? 1 : length; // a C1 control is two bytes
        for (std::size_t k = i; k < i + escaped; ++k) {
            switch (p[k]) {
            case '\\':
                text += "\\\\";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\r':
                text += "\\r";
                break;
            default:
                text += Hex("\\x%02X", p[k]);
            }
        }
        i += escaped;
    }
    return text;
}

std::string JsonString(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::string text = "\"";
    for (std::size_t i = 0; i < n;) {
        std::uint32_t code;
        const std::size_t length = Utf8Length(p + i, n - i, code);
        if (length == 0) {
            text += Hex("\\udc%02x", p[i]);
            ++i;
            continue;
        }
        switch (code) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        default:
            if (code < 0x20)
                text += Hex("\\u%04x", code);
            else
                text.append(bytes, i, length);
        }
        i += length;
    }
    return text + "\"";
}

} // namespace quillon::cli
