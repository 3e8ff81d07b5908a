#include "batch/FileSystemName.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include <wx/strconv.h>

namespace quillon {

namespace {

constexpr std::uint32_t kByteCharactersEnd = std::uint32_t(kByteCharacters) + 256;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes) and
// its code point, or 0. Overlong forms, surrogates and code points past
// U+10FFFF are not valid; neither are the characters that stand for bytes,
// since decoding them as characters would make two byte strings one name.
std::size_t DecodeOne(const unsigned char* p, std::size_t left, std::uint32_t& code)
{
    const unsigned char lead = p[0];
    std::size_t length;
    std::uint32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(p[i]))
            return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        (code >= std::uint32_t(kByteCharacters) && code < kByteCharactersEnd))
        return 0;
    return length;
}

// UTF-8 with every other byte carried as a character of its own; see the
// header. Both directions follow wxMBConv's rules: with wxNO_LEN the input
// runs to its terminating NUL, which is converted too; a null `dst` asks only
// for the length; a `dst` too short is a failure.
class LosslessConv final : public wxMBConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src,
                   size_t srcLen = wxNO_LEN) const override
    {
        if (src == nullptr)
            return wxCONV_FAILED;
        if (srcLen == wxNO_LEN)
            srcLen = std::strlen(src) + 1;
        const auto* p = reinterpret_cast<const unsigned char*>(src);
        std::size_t count = 0;
        for (std::size_t i = 0; i < srcLen;) {
            std::uint32_t code;
            const std::size_t length = DecodeOne(p + i, srcLen - i, code);
            if (length == 0)
                code = std::uint32_t(kByteCharacters) + p[i];
            i += length == 0 ? 1 : length;
            if (dst != nullptr) {
                if (count >= dstLen)
                    return wxCONV_FAILED;
                dst[count] = wchar_t(code);
            }
            ++count;
        }
        return count;
    }

    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src,
                     size_t srcLen = wxNO_LEN) const override
    {
        if (src == nullptr)
            return wxCONV_FAILED;
        if (srcLen == wxNO_LEN)
            srcLen = std::wcslen(src) + 1;
        std::size_t count = 0;
        for (std::size_t i = 0; i < srcLen; ++i) {
            const auto code = std::uint32_t(src[i]);
            unsigned char bytes[4];
            std::size_t length;
            if (code >= std::uint32_t(kByteCharacters) && code < kByteCharactersEnd) {
                bytes[0] = static_cast<unsigned char>(code - std::uint32_t(kByteCharacters));
                length = 1;
            } else if (code < 0x80) {
                bytes[0] = static_cast<unsigned char>(code);
                length = 1;
            } else if (code < 0x800) {
                bytes[0] = static_cast<unsigned char>(0xC0 | code >> 6);
                bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
                length = 2;
            } else if (code >= 0xD800 && code <= 0xDFFF) {
                return wxCONV_FAILED; // no file name decodes to a lone surrogate
            } else if (code < 0x10000) {
                bytes[0] = static_cast<unsigned char>(0xE0 | code >> 12);
                bytes[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
                bytes[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
                length = 3;
            } else if (code <= 0x10FFFF) {
                bytes[0] = static_cast<unsigned char>(0xF0 | code >> 18);
                bytes[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
                bytes[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
                bytes[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
                length = 4;
            } else {
                return wxCONV_FAILED;
            }
            if (dst != nullptr) {
                if (count > dstLen || dstLen - count < length)
                    return wxCONV_FAILED;
                std::memcpy(dst + count, bytes, length);
            }
            count += length;
        }
        return count;
    }

    size_t GetMaxCharLen() const override { return 4; }
    wxMBConv* Clone() const override { return new LosslessConv; }
};

} // namespace

void UseLosslessFileNames()
{
    static LosslessConv conv;
    wxConvFileName = &conv;
}

wxString FileSystemName(const std::string& bytes)
{
    return wxString(bytes.data(), *wxConvFileName, bytes.size());
}

} // namespace quillon
