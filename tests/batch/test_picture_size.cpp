// Reading a picture's size from its header, as a resumed run does for every
// output it finds: each header the reader knows, the formats it loads
// instead, and files it must refuse without blocking or believing them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <wx/image.h>

#include "batch/PictureSize.h"
#include "support/TestSupport.h"

namespace quillon {
namespace {

std::string Encoded(const wxImage& image, const std::string& ext)
{
    test::TempDir scratch;
    const std::string path = scratch / ("x." + ext);
    EXPECT_TRUE(wxImage(image).SaveFile(wxString::FromUTF8(path))) << ext;
    return test::ReadFile(path);
}

// A big-endian TIFF header whose only directory gives the width as a long
// and the height as a short; no pixels follow.
std::string BigEndianTiffHeader(unsigned width, unsigned height)
{
    std::string h("MM\0*\0\0\0\x08\0\x02", 10);
    h += std::string("\x01\x00\0\x04\0\0\0\x01", 8) + char(width >> 24) + char(width >> 16) +
         char(width >> 8) + char(width);
    h +=
        std::string("\x01\x01\0\x03\0\0\0\x01", 8) + char(height >> 8) + char(height) + '\0' + '\0';
    return h + std::string(4, '\0');
}

// A BigTIFF header (the layout of outputs past 4 GB: 64-bit offsets and
// counts, 20-byte entries) whose only directory gives the width as a long
// and the height as a short; no pixels follow, so only its header can say.
std::string BigTiffHeader(unsigned width, unsigned height)
{
    const auto le = [](std::uint64_t v, int bytes) {
        std::string b;
        for (int i = 0; i < bytes; ++i)
            b += char(v >> (8 * i));
        return b;
    };
    return "II" + le(43, 2) + le(8, 2) + le(0, 2) + le(16, 8) + le(2, 8) + le(256, 2) + le(4, 2) +
           le(1, 8) + le(width, 8) + le(257, 2) + le(3, 2) + le(1, 8) + le(height, 8) + le(0, 8);
}

TEST(PictureSize, EachHeaderGivesTheSizeAndOtherFormatsAreLoaded)
{
    const wxImage image = test::MakeNaturalImage(37, 23);
    struct Case {
        const char* name;
        std::string bytes;
        wxSize size;
    } const cases[] = {
        {"PNG", Encoded(image, "png"), {37, 23}},
        {"JPEG", Encoded(image, "jpg"), {37, 23}},
        {"JPEG after a large EXIF block",
         test::WithExifBlock(Encoded(image, "jpg"), test::ExifWithMake(std::string(30000, 'x'))),
         {37, 23}},
        {"BMP", Encoded(image, "bmp"), {37, 23}},
        {"TIFF", Encoded(image, "tif"), {37, 23}},
        {"TIFF header, big-endian", BigEndianTiffHeader(70000, 3), {70000, 3}},
        {"BigTIFF header", BigTiffHeader(70000, 3), {70000, 3}},
        {"PNM", Encoded(image, "ppm"), {37, 23}},
        {"PNM with a comment", "P6\n# made by hand\n 4\t2 255\n" + std::string(24, '\x7f'), {4, 2}},
        {"PCX, loaded", Encoded(image, "pcx"), {37, 23}},
        {"TGA, loaded", Encoded(image, "tga"), {37, 23}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        test::WriteFile(path, c.bytes);
        wxSize size;
        EXPECT_TRUE(ReadPictureSize(wxString::FromUTF8(path), size));
        EXPECT_EQ(size, c.size);
    }
}

TEST(PictureSize, WhatHasNoSizeIsRefusedWithoutWaiting)
{
    test::TempDir dir;
    const std::string png = Encoded(test::MakeNaturalImage(5, 5), "png");
    std::string zeroWidth = png;
    zeroWidth.replace(16, 4, std::string(4, '\0'));
    const std::string jpeg = Encoded(test::MakeNaturalImage(5, 5), "jpg");
    const std::string jpegWithoutFrame = jpeg.substr(0, 2) + "\xFF\xD9";
    struct Case {
        const char* name;
        std::string bytes;
    } const cases[] = {
        {"empty", ""},
        {"text", "hello, this is not a picture\n"},
        {"PNG cut in its header", png.substr(0, 20)},
        {"PNG with a zero width", zeroWidth},
        {"JPEG ending before a frame", jpegWithoutFrame},
        {"PNM without a height", "P6 12"},
        {"PNM with a huge width", "P6 99999999999 2 255\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir / c.name, c.bytes);
        wxSize size(-7, -7);
        EXPECT_FALSE(ReadPictureSize(wxString::FromUTF8(dir / c.name), size));
        EXPECT_EQ(size, wxSize(-7, -7));
    }
    // Neither a FIFO nor a folder is opened for reading.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir((dir / "folder.png").c_str(), 0777), 0);
    for (const char* name : {"pipe.png", "folder.png", "missing.png"}) {
        SCOPED_TRACE(name);
        wxSize size;
        EXPECT_FALSE(ReadPictureSize(wxString::FromUTF8(dir / name), size));
    }
}

} // namespace
} // namespace quillon
