/*
 * Moves pictures between wxImage and files with the toolkit's log muted, and makes the special
 * inputs the toolkit does not write directly. The TIFF helper saves normally and then patches the
 * bytes on disk, while the JPEG is assembled segment by segment without an encoder.
 */
#include "support/ImageFiles.h"

#include <cstdint>

#include <wx/log.h>
#include <wx/palette.h>
#include <wx/quantize.h>

#include "support/TestSupport.h"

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

bool SaveTiffWithUnassociatedAlpha(const wxImage& image, const std::string& path)
{
    // The plain file is written first, so a false from a later step leaves it on disk unpatched.
    if (!image.HasAlpha() || !SaveImage(image, path))
        return false;
    // The extra-samples tag (338) in the first directory of the toolkit's
    // little-endian file: its one value, 0 (unspecified), made 2.
    std::string bytes = ReadFile(path);
    if (bytes.size() < 8 || bytes.substr(0, 2) != "II")
        return false;
    const auto u16 = [&](std::size_t at) {
        return unsigned(std::uint8_t(bytes[at])) | unsigned(std::uint8_t(bytes[at + 1])) << 8;
    };
    // Bytes 4..7 of the header hold the first directory's offset, low half first.
    const std::size_t directory = u16(4) | std::size_t(u16(6)) << 16;
    if (directory + 2 > bytes.size())
        return false;
    bool tagged = false;
    // A directory is a two-byte count followed by 12-byte entries, and the bound requires the
    // whole entry to lie in the file. For a directory at 8, entry 1 covers bytes 22..33; its value
    // sits 8 bytes in, at 30.
    for (unsigned e = 0; e < u16(directory) && directory + 14 + 12 * e <= bytes.size(); ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        if (u16(entry) == 338) {
            bytes[entry + 8] = 2;
            tagged = true;
        }
    }
    if (tagged)
        WriteFile(path, bytes);
    return tagged;
}

wxImage WithPalette(const wxImage& image)
{
    wxImage paletted;
    wxPalette* palette = nullptr;
    if (!wxQuantize::Quantize(image, paletted, &palette, 256, nullptr,
                              wxQUANTIZE_FILL_DESTINATION_IMAGE))
        return wxImage();
    // SetPalette keeps its own reference to the palette data, so the object Quantize allocated can
    // be deleted here.
    paletted.SetPalette(*palette);
    delete palette;
    return paletted;
}

std::string FlatGreyJpeg(unsigned width, unsigned height)
{
    // Segment lengths count their own two bytes but not the marker: 67 is 2 + 1 + 64. Width and
    // height pass through here too, so they must not exceed 65535.
    const auto be16 = [](unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
    std::string b("\xff\xd8", 2);
    // One quantisation table of ones.
    b += std::string("\xff\xdb", 2) + be16(67) + std::string(1, '\0') + std::string(64, '\1');
    b += std::string("\xff\xc0", 2) + be16(11) + std::string(1, 8) + be16(height) + be16(width) +
         std::string("\x01\x01\x11\x00", 4);
    // DC and AC tables of one code each, a single 0 bit: "no change" and
    // "end of block".
    for (char tableClass : {'\x00', '\x10'})
        b += std::string("\xff\xc4", 2) + be16(20) + std::string(1, tableClass) +
             std::string(1, 1) + std::string(15, '\0') + std::string(1, '\0');
    b += std::string("\xff\xda", 2) + be16(8) + std::string("\x01\x01\x00\x00\x3f\x00", 6);
    // 17 x 9 pixels make 3 x 2 blocks and 12 bits: one zero byte, then four zero bits padded to
    // 0x0F. The count is even, so the padding is at most six ones and no 0xFF arises that would
    // need a stuffed zero.
    const std::uint64_t bits = 2 * std::uint64_t((width + 7) / 8) * ((height + 7) / 8);
    b += std::string(std::size_t(bits / 8), '\0');
    if (bits % 8 != 0)
        b += char((1 << (8 - bits % 8)) - 1); // padded with ones
    return b + "\xff\xd9";
}

} // namespace quillon::test
