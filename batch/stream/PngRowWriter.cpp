#include "batch/stream/PngRowWriter.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

namespace quillon {

// libpng reports errors by a long jump out of its calls; every call into it
// below is made under setjmp, in frames that hold no object with a
// destructor.
struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    FileOutput* output = nullptr;
    std::string exif;
    std::string xmpText;
    png_text xmp{};
    std::string iptcText;
    png_text iptc{};
    std::vector<std::uint8_t> rgba; // one row of a file with alpha
};

namespace {

void OnError(png_structp png, png_const_charp text)
{
    auto* library = static_cast<PngWriteState*>(png_get_error_ptr(png));
    library->message = text;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep bytes, std::size_t count)
{
    auto* library = static_cast<PngWriteState*>(png_get_io_ptr(png));
    if (!library->output->Write(bytes, count))
        png_error(png, "cannot write the file");
}

void OnFlush(png_structp) {}

// A "raw profile" text: a line feed, the profile's name, its size in bytes
// (eight wide), then its bytes in hexadecimal, 72 digits a line.
std::string RawProfile(const char* name, const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    char size[16];
    std::snprintf(size, sizeof size, "%8zu", bytes.size());
    std::string text = std::string("\n") + name + "\n" + size;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 36 == 0)
            text += '\n';
        const auto byte = std::uint8_t(bytes[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text + "\n";
}

} // namespace

PngRowWriter::~PngRowWriter()
{
    if (library != nullptr)
        png_destroy_write_struct(&library->png, &library->info);
    delete library;
}

std::uint32_t PngRowWriter::PixelsPerMetre(int dpi)
{
    if (dpi <= 0)
        return 0;
    return std::uint32_t(dpi * (10000.0 / 254));
}

bool PngRowWriter::Begin()
{
    library = new (std::nothrow) PngWriteState;
    if (library == nullptr)
        return Fail("out of memory");
    library->output = &output;
    library->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, library, OnError, OnWarning);
    if (library->png == nullptr)
        return Fail("out of memory");
    library->info = png_create_info_struct(library->png);
    if (library->info == nullptr)
        return Fail("out of memory");
    // What the chunks point to, made before any long jump can happen.
    try {
        library->exif = settings.exif;
        library->xmpText = settings.xmp;
        if (!settings.iptc.empty())
            library->iptcText = RawProfile("iptc", IptcResourceBlock(settings.iptc));
        if (settings.alpha)
            library->rgba.resize(std::size_t(width) * 4);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
    // IPTC goes, as Exiv2 writes it, in a compressed text chunk: a "raw
    // profile" of its resource block in hexadecimal.
    library->iptc.compression = PNG_TEXT_COMPRESSION_zTXt;
    library->iptc.key = const_cast<char*>("Raw profile type iptc");
    library->iptc.text = library->iptcText.data();
    library->iptc.text_length = library->iptcText.size();
    // XMP goes in an uncompressed international text chunk under this key.
    library->xmp.compression = PNG_ITXT_COMPRESSION_NONE;
    library->xmp.key = const_cast<char*>("XML:com.adobe.xmp");
    library->xmp.text = library->xmpText.data();
    library->xmp.itxt_length = library->xmpText.size();
    library->xmp.lang = const_cast<char*>("");
    library->xmp.lang_key = const_cast<char*>("");

    png_structp png = library->png;
    png_infop info = library->info;
    if (setjmp(png_jmpbuf(png)))
        return Fail("PNG: " + library->message);
    png_set_write_fn(png, library, OnWrite, OnFlush);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_IHDR(png, info, width, height, 8,
                 settings.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (const std::uint32_t ppm = PixelsPerMetre(settings.dpi); ppm != 0)
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    // A profile libpng finds unfit is a warning with these, and left out.
    png_set_benign_errors(png, 1);
    if (!settings.icc.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(settings.icc.data()),
                     png_uint_32(settings.icc.size()));
    if (!settings.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(settings.exif.size()),
                       reinterpret_cast<png_bytep>(library->exif.data()));
    if (!settings.xmp.empty())
        png_set_text(png, info, &library->xmp, 1);
    if (!settings.iptc.empty())
        png_set_text(png, info, &library->iptc, 1);
    png_write_info(png, info);
    if (!settings.icc.empty() && png_get_valid(png, info, PNG_INFO_iCCP) == 0)
        LeaveOut("ICC profile");
    return true;
}

bool PngRowWriter::Rows(const std::uint8_t* rgb, std::uint32_t count, std::size_t stride)
{
    png_structp png = library->png;
    if (setjmp(png_jmpbuf(png)))
        return Fail("PNG: " + library->message);
    for (std::uint32_t i = 0; i < count; ++i)
        png_write_row(png, rgb + i * stride);
    return true;
}

bool PngRowWriter::RowsWithAlpha(const std::uint8_t* rgb, std::size_t stride,
                                 const std::uint8_t* alpha, std::size_t alphaStride,
                                 std::uint32_t count)
{
    png_structp png = library->png;
    std::uint8_t* rgba = library->rgba.data();
    if (setjmp(png_jmpbuf(png)))
        return Fail("PNG: " + library->message);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* from = rgb + i * stride;
        const std::uint8_t* opacity = alpha != nullptr ? alpha + i * alphaStride : nullptr;
        for (std::size_t x = 0; x < width; ++x) {
            rgba[4 * x] = from[3 * x];
            rgba[4 * x + 1] = from[3 * x + 1];
            rgba[4 * x + 2] = from[3 * x + 2];
            rgba[4 * x + 3] = opacity != nullptr ? opacity[x] : 255;
        }
        png_write_row(png, rgba);
    }
    return true;
}

bool PngRowWriter::End()
{
    png_structp png = library->png;
    if (setjmp(png_jmpbuf(png)))
        return Fail("PNG: " + library->message);
    png_write_end(png, library->info);
    return true;
}

} // namespace quillon
