// The row writers: files written row by row hold the picture exactly (JPEG:
// the very bytes the toolkit writes) and are the same kind of file as the
// toolkit's (format, resolution fields, compression), for rows handed over
// in bands of any height, with an alpha channel too (PNG, TIFF); BigTIFF;
// metadata written while encoding, as Exiv2 reads it back; the sizes each
// format holds; and the failures: rows out of order, an incomplete picture,
// a full disk, alpha for a format without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <wx/image.h>

#include "batch/stream/JpegRowWriter.h"
#include "batch/stream/PngRowWriter.h"
#include "batch/stream/RowFileWriter.h"
#include "batch/stream/TiffRowWriter.h"
#include "engine/BandedEngine.h"
#include "engine/EnlargementEngine.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

using namespace quillon;

namespace {

const char* Extension(RowFileFormat format)
{
    switch (format) {
    case RowFileFormat::png:
        return "png";
    case RowFileFormat::tiff:
        return "tif";
    case RowFileFormat::jpeg:
        return "jpg";
    case RowFileFormat::pnm:
        return "ppm";
    }
    return "";
}

// Writes `picture` with a row writer, handing its rows over in bands of
// `bandRows` (with its alpha, if it has one). Returns the writer's failure,
// empty on success.
std::string WriteInBands(const wxImage& picture, RowFileFormat format, const std::string& path,
                         std::uint32_t bandRows, const RowFileSettings& settings = {})
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return "cannot open " + path;
    auto writer = RowFileWriter::For(format);
    const auto w = std::uint32_t(picture.GetWidth());
    const auto h = std::uint32_t(picture.GetHeight());
    bool ok = writer->Start(fd, w, h, settings);
    for (std::uint32_t first = 0; ok && first < h; first += bandRows) {
        const std::uint32_t count = std::min(bandRows, h - first);
        const std::uint8_t* rgb = picture.GetData() + std::size_t(first) * w * 3;
        ok = picture.HasAlpha()
                 ? writer->TakeRowsWithAlpha(first, count, rgb, std::size_t(w) * 3,
                                             picture.GetAlpha() + std::size_t(first) * w, w)
                 : writer->TakeRows(first, count, rgb, std::size_t(w) * 3);
    }
    ok = ok && writer->Finish();
    close(fd);
    return ok ? std::string() : writer->Failure();
}

// The toolkit's file of the same picture, with the options the job sets.
std::string WriteWithToolkit(const wxImage& picture, const std::string& path, int dpi)
{
    wxImage image = picture.Copy();
    image.SetOption(wxIMAGE_OPTION_RESOLUTIONX, dpi);
    image.SetOption(wxIMAGE_OPTION_RESOLUTIONY, dpi);
    image.SetOption(wxIMAGE_OPTION_QUALITY, 85);
    image.SetOption(wxIMAGE_OPTION_COMPRESSION, 1);
    image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    EXPECT_TRUE(test::SaveImage(image, path));
    return test::ReadFile(path);
}

struct PngHeader {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    bool hasPhys = false;
    png_uint_32 physX = 0, physY = 0;
    int physUnit = -1;

    bool operator==(const PngHeader&) const = default;
};

PngHeader ReadPngHeader(const std::string& path)
{
    PngHeader header;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return header;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_get_IHDR(png, info, &header.width, &header.height, &header.depth, &header.colour,
                     &header.interlace, nullptr, nullptr);
        header.hasPhys =
            png_get_pHYs(png, info, &header.physX, &header.physY, &header.physUnit) != 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return header;
}

// The tags that make a TIFF the kind it is, as text, with whether the file
// is a BigTIFF.
std::string ReadTiffTags(const std::string& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return "unreadable";
    std::string tags = TIFFIsBigTIFF(tiff) ? "BigTIFF" : "TIFF";
    const auto add = [&](const char* name, auto value) {
        tags += std::string(" ") + name + "=" + std::to_string(value);
    };
    std::uint32_t u32 = 0;
    std::uint16_t u16 = 0;
    float f = 0;
    for (auto [tag, name] :
         {std::pair{TIFFTAG_IMAGEWIDTH, "width"}, std::pair{TIFFTAG_IMAGELENGTH, "height"},
          std::pair{TIFFTAG_ROWSPERSTRIP, "rowsPerStrip"}})
        if (TIFFGetField(tiff, tag, &u32))
            add(name, u32);
    for (auto [tag, name] :
         {std::pair{TIFFTAG_BITSPERSAMPLE, "bits"}, std::pair{TIFFTAG_SAMPLESPERPIXEL, "samples"},
          std::pair{TIFFTAG_PHOTOMETRIC, "photometric"},
          std::pair{TIFFTAG_COMPRESSION, "compression"}, std::pair{TIFFTAG_PLANARCONFIG, "planar"},
          std::pair{TIFFTAG_ORIENTATION, "orientation"}, std::pair{TIFFTAG_RESOLUTIONUNIT, "unit"}})
        if (TIFFGetField(tiff, tag, &u16))
            add(name, u16);
    for (auto [tag, name] :
         {std::pair{TIFFTAG_XRESOLUTION, "xres"}, std::pair{TIFFTAG_YRESOLUTION, "yres"}})
        if (TIFFGetField(tiff, tag, &f))
            add(name, f);
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount == 1)
        add("extra", extra[0]);
    // Tags the toolkit might write besides.
    char* text = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_SOFTWARE, &text))
        tags += std::string(" software=") + text;
    TIFFClose(tiff);
    return tags;
}

// The smallest ICC profile libpng accepts for an RGB picture: a display
// profile with the D50 illuminant and no tags.
std::string MinimalProfile()
{
    std::string profile(132, '\0');
    const auto put = [&](std::size_t at, const char* four) { profile.replace(at, 4, four, 4); };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            profile[at + std::size_t(i)] = char(v >> (24 - 8 * i));
    };
    put32(0, 132);
    put32(8, 0x02100000);
    put(12, "mntr");
    put(16, "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    put32(68, 0x0000f6d6);
    put32(72, 0x00010000);
    put32(76, 0x0000d32d);
    return profile;
}

const char kXmp[] = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                    "xmp:CreatorTool=\"Quillon test\"/></rdf:RDF></x:xmpmeta>"
                    "<?xpacket end=\"w\"?>";

// An EXIF block in either byte order, as cameras write it: the image's
// directory (make, orientation, the two pointers), the photo's directory
// (exposure time, ISO, the original date, a user comment) and the GPS
// directory (version, latitude and its reference).
std::string RichExif(bool little)
{
    struct Field {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::string bytes; // the values, already in the block's byte order
    };
    const auto number = [&](std::uint64_t v, int size) {
        std::string out;
        for (int i = 0; i < size; ++i)
            out += char(v >> (8 * (little ? i : size - 1 - i)));
        return out;
    };
    const auto text = [](const std::string& t) { return t + std::string(1, '\0'); };
    // The bytes of a directory at `start`, its longer values after it.
    const auto directory = [&](const std::vector<Field>& fields, std::uint32_t start) {
        std::string table = number(fields.size(), 2);
        std::string values;
        const std::uint32_t valuesAt = start + 2 + 12 * std::uint32_t(fields.size()) + 4;
        for (const Field& f : fields) {
            table += number(f.tag, 2) + number(f.type, 2) + number(f.count, 4);
            if (f.bytes.size() <= 4) {
                table += f.bytes + std::string(4 - f.bytes.size(), '\0');
            } else {
                table += number(valuesAt + values.size(), 4);
                values += f.bytes + std::string(f.bytes.size() % 2, '\0');
            }
        }
        return table + number(0, 4) + values;
    };
    const std::vector<Field> photo = {
        {33434, 5, 1, number(1, 4) + number(250, 4)},
        {34855, 3, 1, number(400, 2)},
        {36867, 2, 20, text("2026:12:17 10:00:00")},
        {37510, 7, 15, std::string("ASCII\0\0\0Quillon", 15)},
    };
    const std::vector<Field> gps = {
        {0, 1, 4, std::string("\x02\x03\x00\x00", 4)},
        {1, 2, 2, text("N")},
        {2, 5, 3,
         number(48, 4) + number(1, 4) + number(51, 4) + number(1, 4) + number(30, 4) +
             number(1, 4)},
    };
    const auto image = [&](std::uint32_t photoAt, std::uint32_t gpsAt) {
        return std::vector<Field>{
            {271, 2, 15, text("Quillon camera")},
            {274, 3, 1, number(6, 2)},
            {34665, 4, 1, number(photoAt, 4)},
            {34853, 4, 1, number(gpsAt, 4)},
        };
    };
    const std::uint32_t photoAt = 8 + std::uint32_t(directory(image(0, 0), 8).size());
    const std::uint32_t gpsAt = photoAt + std::uint32_t(directory(photo, photoAt).size());
    return std::string(little ? "II" : "MM") + number(42, 2) + number(8, 4) +
           directory(image(photoAt, gpsAt), 8) + directory(photo, photoAt) + directory(gps, gpsAt);
}

// What Exiv2 reads of the file's EXIF, one "key=value" a line, for the
// keys RichExif writes.
std::string ExifAsExiv2Reads(const std::string& path)
{
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    std::string found;
    for (const char* key :
         {"Exif.Image.Make", "Exif.Image.Orientation", "Exif.Photo.ExposureTime",
          "Exif.Photo.ISOSpeedRatings", "Exif.Photo.DateTimeOriginal", "Exif.Photo.UserComment",
          "Exif.GPSInfo.GPSVersionID", "Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLatitude"}) {
        const auto datum = image->exifData().findKey(Exiv2::ExifKey(key));
        found += std::string(key) + "=" +
                 (datum == image->exifData().end() ? "(none)" : datum->toString()) + "\n";
    }
    return found;
}

// The pixels of a TIFF as they are stored, row after row.
std::string TiffPixels(const std::string& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return "unreadable";
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::string pixels;
    std::string row(std::size_t(TIFFScanlineSize(tiff)), '\0');
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) != 1)
            break;
        pixels += row;
    }
    TIFFClose(tiff);
    return pixels;
}

wxImage Picture(int w, int h)
{
    return test::MakeNaturalImage(w, h, std::uint32_t(w * 31 + h));
}

} // namespace

// Every row lands where it belongs, whatever the bands: pixels read back
// equal the picture's (PNG, TIFF) or the file equals the toolkit's own
// (JPEG, a lossy format: the same encoder with the same settings).
TEST(RowWriters, WriteThePictureInBandsOfAnyHeight)
{
    test::TempDir dir;
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}, {64, 33}, {3000, 4}};
    for (const auto& size : sizes) {
        const wxImage picture = Picture(size[0], size[1]);
        for (RowFileFormat format :
             {RowFileFormat::png, RowFileFormat::tiff, RowFileFormat::jpeg, RowFileFormat::pnm}) {
            const std::string theirs = dir / (std::string("toolkit.") + Extension(format));
            const std::string toolkit = WriteWithToolkit(picture, theirs, 300);
            for (std::uint32_t bandRows : {1u, 2u, 7u, 1000u}) {
                SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]) + " " +
                             Extension(format) + ", bands of " + std::to_string(bandRows));
                const std::string ours = dir / (std::string("rows.") + Extension(format));
                ASSERT_EQ(WriteInBands(picture, format, ours, bandRows), "");
                if (format == RowFileFormat::jpeg || format == RowFileFormat::pnm) {
                    EXPECT_TRUE(test::ReadFile(ours) == toolkit);
                    continue;
                }
                const wxImage back = test::LoadImage(ours);
                ASSERT_TRUE(back.IsOk());
                ASSERT_EQ(back.GetWidth(), picture.GetWidth());
                ASSERT_EQ(back.GetHeight(), picture.GetHeight());
                EXPECT_EQ(std::memcmp(back.GetData(), picture.GetData(),
                                      std::size_t(size[0]) * size[1] * 3),
                          0);
            }
        }
    }
}

// A picture with alpha: RGBA files of the toolkit's kind (the same colour
// type, samples and extra sample), whose colour is stored as it is, not
// multiplied by the alpha, and read back with its alpha whole. Rows handed
// over without alpha are opaque.
TEST(RowWriters, WriteAnAlphaChannelAsTheToolkitDoes)
{
    test::TempDir dir;
    wxImage picture = Picture(37, 9);
    picture.SetAlpha();
    for (int i = 0; i < 37 * 9; ++i)
        picture.GetAlpha()[i] = std::uint8_t(i * 7);
    RowFileSettings settings;
    settings.alpha = true;
    for (std::uint32_t bandRows : {1u, 4u}) {
        SCOPED_TRACE("bands of " + std::to_string(bandRows));
        ASSERT_EQ(WriteInBands(picture, RowFileFormat::png, dir / "rows.png", bandRows, settings),
                  "");
        WriteWithToolkit(picture, dir / "toolkit.png", 300);
        EXPECT_EQ(ReadPngHeader(dir / "rows.png"), ReadPngHeader(dir / "toolkit.png"));
        EXPECT_EQ(ReadPngHeader(dir / "rows.png").colour, PNG_COLOR_TYPE_RGB_ALPHA);
        EXPECT_TRUE(test::SamePixels(test::LoadImage(dir / "rows.png"), picture));

        ASSERT_EQ(WriteInBands(picture, RowFileFormat::tiff, dir / "rows.tif", bandRows, settings),
                  "");
        WriteWithToolkit(picture, dir / "toolkit.tif", 300);
        EXPECT_EQ(ReadTiffTags(dir / "rows.tif"), ReadTiffTags(dir / "toolkit.tif"));
        EXPECT_EQ(ReadTiffTags(dir / "rows.tif"),
                  "TIFF width=37 height=9 rowsPerStrip=55 bits=8 samples=4 photometric=2 "
                  "compression=1 planar=1 orientation=1 unit=2 xres=300.000000 "
                  "yres=300.000000 extra=0");
        std::string rgba;
        for (int i = 0; i < 37 * 9; ++i) {
            rgba.append(reinterpret_cast<const char*>(picture.GetData()) + 3 * i, 3);
            rgba += char(picture.GetAlpha()[i]);
        }
        EXPECT_TRUE(TiffPixels(dir / "rows.tif") == rgba);
        EXPECT_TRUE(test::SamePixels(test::LoadImage(dir / "rows.tif"), picture));
    }

    // (The toolkit's reader leaves out an alpha that is opaque everywhere.)
    const wxImage opaque = Picture(5, 3);
    ASSERT_EQ(WriteInBands(opaque, RowFileFormat::tiff, dir / "opaque.tif", 2, settings), "");
    std::string rgba;
    for (int i = 0; i < 15; ++i)
        rgba += std::string(reinterpret_cast<const char*>(opaque.GetData()) + 3 * i, 3) + '\xff';
    EXPECT_TRUE(TiffPixels(dir / "opaque.tif") == rgba);

    // JPEG and PPM hold no alpha: asked for it, they fail before any byte.
    for (RowFileFormat format : {RowFileFormat::jpeg, RowFileFormat::pnm}) {
        SCOPED_TRACE(Extension(format));
        EXPECT_FALSE(RowFileWriter::HoldsAlpha(format));
        EXPECT_EQ(WriteInBands(opaque, format, dir / "none", 2, settings),
                  "the format cannot hold an alpha channel");
        EXPECT_EQ(test::FileSize(dir / "none"), 0);
    }
}

// The resolution fields and everything else that makes the kind of file,
// compared with the toolkit's file of the same picture, for the default,
// a common, no, and an out-of-range resolution.
TEST(RowWriters, RecordTheResolutionAsTheToolkitDoes)
{
    test::TempDir dir;
    const wxImage picture = Picture(13, 6);
    for (int dpi : {300, 72, 0, 1, 70000, 1000000}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        RowFileSettings settings;
        settings.dpi = dpi;
        ASSERT_EQ(WriteInBands(picture, RowFileFormat::png, dir / "rows.png", 4, settings), "");
        WriteWithToolkit(picture, dir / "toolkit.png", dpi);
        EXPECT_EQ(ReadPngHeader(dir / "rows.png"), ReadPngHeader(dir / "toolkit.png"));
        const PngHeader png = ReadPngHeader(dir / "rows.png");
        EXPECT_EQ(png.width, 13u);
        EXPECT_EQ(png.colour, PNG_COLOR_TYPE_RGB);
        if (dpi == 300) {
            EXPECT_TRUE(png.hasPhys && png.physX == 11811 && png.physUnit == PNG_RESOLUTION_METER);
        }

        ASSERT_EQ(WriteInBands(picture, RowFileFormat::tiff, dir / "rows.tif", 4, settings), "");
        WriteWithToolkit(picture, dir / "toolkit.tif", dpi);
        EXPECT_EQ(ReadTiffTags(dir / "rows.tif"), ReadTiffTags(dir / "toolkit.tif"));
        if (dpi == 300) {
            EXPECT_EQ(ReadTiffTags(dir / "rows.tif"),
                      "TIFF width=13 height=6 rowsPerStrip=210 bits=8 samples=3 photometric=2 "
                      "compression=1 planar=1 orientation=1 unit=2 xres=300.000000 "
                      "yres=300.000000");
        }

        ASSERT_EQ(WriteInBands(picture, RowFileFormat::jpeg, dir / "rows.jpg", 4, settings), "");
        EXPECT_TRUE(test::ReadFile(dir / "rows.jpg") ==
                    WriteWithToolkit(picture, dir / "toolkit.jpg", dpi));
    }
}

// The layout with 64-bit offsets, which every file over 4 GB gets, forced
// on a small picture: libtiff and the toolkit read it back whole.
TEST(RowWriters, WriteBigTiff)
{
    test::TempDir dir;
    const wxImage picture = Picture(300, 41);
    RowFileSettings settings;
    settings.forceBigTiff = true;
    ASSERT_EQ(WriteInBands(picture, RowFileFormat::tiff, dir / "big.tif", 5, settings), "");
    const std::string bytes = test::ReadFile(dir / "big.tif");
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("II\x2b\0", 4));
    EXPECT_EQ(ReadTiffTags(dir / "big.tif").substr(0, 8), "BigTIFF ");
    const wxImage back = test::LoadImage(dir / "big.tif");
    ASSERT_TRUE(back.IsOk());
    EXPECT_EQ(std::memcmp(back.GetData(), picture.GetData(), 300 * 41 * 3), 0);
}

// EXIF, XMP, IPTC and the colour profile go into the file as it is
// encoded, where Exiv2 finds them; what a format cannot take is named, and the picture
// is whole either way.
TEST(RowWriters, WriteMetadataWhileEncoding)
{
    test::TempDir dir;
    const wxImage picture = Picture(40, 30);
    RowFileSettings settings;
    settings.exif = test::ExifWithMake("Quillon camera");
    settings.xmp = kXmp;
    settings.icc = MinimalProfile();
    // IPTC records: the record version, then the object name (15 bytes).
    settings.iptc = std::string("\x1c\x02\x00\x00\x02\x00\x04", 7) +
                    std::string("\x1c\x02\x05\x00\x0f", 5) + "Quillon picture";
    for (RowFileFormat format : {RowFileFormat::png, RowFileFormat::tiff, RowFileFormat::jpeg}) {
        SCOPED_TRACE(Extension(format));
        const std::string path = dir / (std::string("meta.") + Extension(format));
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        auto writer = RowFileWriter::For(format);
        ASSERT_TRUE(writer->Start(fd, 40, 30, settings)) << writer->Failure();
        ASSERT_TRUE(writer->TakeRows(0, 30, picture.GetData(), 120));
        ASSERT_TRUE(writer->Finish()) << writer->Failure();
        close(fd);
        EXPECT_EQ(writer->LeftOut(), "");

        auto image = Exiv2::ImageFactory::open(path);
        ASSERT_TRUE(image.get() != nullptr);
        image->readMetadata();
        const auto make = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
        ASSERT_TRUE(make != image->exifData().end());
        EXPECT_EQ(make->toString(), "Quillon camera");
        const auto name = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.ObjectName"));
        ASSERT_TRUE(name != image->iptcData().end());
        EXPECT_EQ(name->toString(), "Quillon picture");
        const auto tool = image->xmpData().findKey(Exiv2::XmpKey("Xmp.xmp.CreatorTool"));
        ASSERT_TRUE(tool != image->xmpData().end());
        EXPECT_EQ(tool->toString(), "Quillon test");
        ASSERT_TRUE(image->iccProfileDefined());
        const Exiv2::DataBuf* profile = image->iccProfile();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(profile->pData_),
                              std::size_t(profile->size_)),
                  settings.icc);

        const wxImage back = test::LoadImage(path);
        ASSERT_TRUE(back.IsOk());
        EXPECT_EQ(back.GetWidth(), 40);
    }

    // One JPEG marker holds 65,533 bytes: a longer EXIF block is left out.
    RowFileSettings large;
    large.exif = test::ExifWithMake(std::string(70000, 'x'));
    const std::string path = dir / "large.jpg";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto writer = RowFileWriter::For(RowFileFormat::jpeg);
    ASSERT_TRUE(writer->Start(fd, 40, 30, large));
    ASSERT_TRUE(writer->TakeRows(0, 30, picture.GetData(), 120));
    ASSERT_TRUE(writer->Finish());
    close(fd);
    EXPECT_EQ(writer->LeftOut(), "EXIF");
    EXPECT_TRUE(test::LoadImage(path).IsOk());
}

// A camera's EXIF block, in either byte order, with a photo and a GPS
// directory: every format holds all of it as Exiv2 reads it from a file it
// writes itself; a BigTIFF (which Exiv2 does not read) holds it as libtiff
// reads it.
TEST(RowWriters, WriteTheExifDirectories)
{
    test::TempDir dir;
    const wxImage picture = Picture(21, 8);
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian EXIF" : "big-endian EXIF");
        RowFileSettings settings;
        settings.exif = RichExif(little);
        // What Exiv2 itself makes of the block, written into a JPEG.
        const std::string reference = dir / "reference.jpg";
        test::WriteFile(reference, test::WithExifBlock(test::JpegBytes(picture), settings.exif));
        const std::string expected = ExifAsExiv2Reads(reference);
        ASSERT_NE(expected.find("Exif.GPSInfo.GPSLatitude=48/1 51/1 30/1"), std::string::npos)
            << expected;
        for (RowFileFormat format :
             {RowFileFormat::png, RowFileFormat::tiff, RowFileFormat::jpeg}) {
            SCOPED_TRACE(Extension(format));
            const std::string path = dir / (std::string("exif.") + Extension(format));
            ASSERT_EQ(WriteInBands(picture, format, path, 3, settings), "");
            EXPECT_EQ(ExifAsExiv2Reads(path), expected);
            EXPECT_TRUE(test::LoadImage(path).IsOk());
        }

        settings.forceBigTiff = true;
        const std::string path = dir / "exif-big.tif";
        ASSERT_EQ(WriteInBands(picture, RowFileFormat::tiff, path, 3, settings), "");
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_TRUE(tiff != nullptr);
        char* make = nullptr;
        std::uint16_t orientation = 0;
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_MAKE, &make) &&
                    std::string(make) == "Quillon camera");
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) && orientation == 6);
        toff_t photoAt = 0, gpsAt = 0;
        ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &photoAt));
        ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_GPSIFD, &gpsAt));
        ASSERT_TRUE(TIFFReadEXIFDirectory(tiff, photoAt));
        char* date = nullptr;
        EXPECT_TRUE(TIFFGetField(tiff, EXIFTAG_DATETIMEORIGINAL, &date) &&
                    std::string(date) == "2026:12:17 10:00:00");
        ASSERT_TRUE(TIFFReadGPSDirectory(tiff, gpsAt));
        char* latitudeReference = nullptr;
        EXPECT_TRUE(TIFFGetField(tiff, GPSTAG_LATITUDEREF, &latitudeReference) &&
                    std::string(latitudeReference) == "N");
        TIFFClose(tiff);
    }
}

// A damaged EXIF block leaves EXIF (or the part that cannot be read) out
// of a TIFF, never the picture.
TEST(RowWriters, LeaveADamagedExifBlockOut)
{
    test::TempDir dir;
    const wxImage picture = Picture(9, 4);
    const std::string sound = RichExif(true);
    std::string manyEntries = sound;
    manyEntries[8] = manyEntries[9] = char(0xff);
    std::string valuesBeyond = sound;
    valuesBeyond[8 + 2 + 8] = char(0xf0); // the make's values far past the end
    std::string selfPointing = sound;
    selfPointing.replace(8 + 2 + 2 * 12 + 8, 4, std::string("\x08\0\0\0", 4));
    const struct {
        const char* name;
        std::string block;
        const char* leftOut;
    } cases[] = {
        {"cut in half", sound.substr(0, sound.size() / 2), "EXIF"},
        {"only a header", std::string("II*\0\x08\0\0\0", 8), "EXIF"},
        {"not a TIFF structure", std::string("Exif\0\0", 6) + sound, "EXIF"},
        {"a wrong magic number", "MM\0\x2b" + sound.substr(4), "EXIF"},
        {"65,535 entries", manyEntries, "EXIF"},
        {"values beyond the end", valuesBeyond, "EXIF"},
        {"the photo directory is the image's", selfPointing, "part of EXIF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RowFileSettings settings;
        settings.exif = c.block;
        const std::string path = dir / "damaged.tif";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        auto writer = RowFileWriter::For(RowFileFormat::tiff);
        ASSERT_TRUE(writer->Start(fd, 9, 4, settings)) << writer->Failure();
        ASSERT_TRUE(writer->TakeRows(0, 4, picture.GetData(), 27));
        ASSERT_TRUE(writer->Finish()) << writer->Failure();
        close(fd);
        EXPECT_EQ(writer->LeftOut(), c.leftOut);
        // Read with libtiff: the toolkit would turn the picture as the
        // EXIF orientation says.
        EXPECT_TRUE(TiffPixels(path) ==
                    std::string(reinterpret_cast<const char*>(picture.GetData()), 9 * 4 * 3));
    }
}

TEST(RowWriters, KnowWhatEachFormatHolds)
{
    struct Case {
        RowFileFormat format;
        std::uint64_t width, height;
        bool holds;
    };
    const Case cases[] = {
        {RowFileFormat::jpeg, 65500, 65500, true},   {RowFileFormat::jpeg, 65501, 10, false},
        {RowFileFormat::jpeg, 10, 65501, false},     {RowFileFormat::png, 0x7fffffff, 1, true},
        {RowFileFormat::png, 1, 0x80000000, false},  {RowFileFormat::tiff, 96000, 64000, true},
        {RowFileFormat::tiff, 0xffffffff, 1, true},  {RowFileFormat::tiff, 1, 0x100000000, false},
        {RowFileFormat::png, 0, 5, false},           {RowFileFormat::pnm, 0xffffffff, 2, true},
        {RowFileFormat::pnm, 2, 0x100000000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowFileWriter::Holds(c.format, c.width, c.height), c.holds)
            << Extension(c.format) << " " << c.width << " x " << c.height;

    // A classic TIFF addresses 4 GiB: pixels, strip entries and the header.
    EXPECT_FALSE(TiffRowWriter::NeedsBigTiff(25600, 25600));
    EXPECT_FALSE(TiffRowWriter::NeedsBigTiff(37800, 37800));
    EXPECT_TRUE(TiffRowWriter::NeedsBigTiff(37838, 37838));
    EXPECT_TRUE(TiffRowWriter::NeedsBigTiff(96000, 64000));
    // With alpha, four bytes a pixel.
    EXPECT_FALSE(TiffRowWriter::NeedsBigTiff(32700, 32700, 4));
    EXPECT_TRUE(TiffRowWriter::NeedsBigTiff(32800, 32800, 4));
}

// A writer refuses rows out of order and an incomplete picture, a full disk
// fails with its errno, and a picture the format cannot hold fails at Start.
TEST(RowWriters, FailWithAReason)
{
    test::TempDir dir;
    const wxImage picture = Picture(20, 10);
    const std::uint8_t* rgb = picture.GetData();
    for (RowFileFormat format : {RowFileFormat::png, RowFileFormat::tiff, RowFileFormat::jpeg}) {
        SCOPED_TRACE(Extension(format));
        const int fd = open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        {
            auto writer = RowFileWriter::For(format);
            ASSERT_TRUE(writer->Start(fd, 20, 10, {}));
            EXPECT_FALSE(writer->TakeRows(1, 2, rgb, 60));
            EXPECT_EQ(writer->Failure(), "rows out of order");
        }
        {
            auto writer = RowFileWriter::For(format);
            ASSERT_TRUE(writer->Start(fd, 20, 10, {}));
            ASSERT_TRUE(writer->TakeRows(0, 9, rgb, 60));
            EXPECT_FALSE(writer->Finish());
            EXPECT_EQ(writer->Failure(), "the picture is not complete");
        }
        if (format == RowFileFormat::jpeg) {
            auto writer = RowFileWriter::For(format);
            EXPECT_FALSE(writer->Start(fd, 65501, 2, {}));
            EXPECT_EQ(writer->Failure(), "the format cannot hold a picture of this size");
        }
        close(fd);

        // /dev/full takes no byte: the buffered bytes fail when written out.
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        auto writer = RowFileWriter::For(format);
        bool ok = writer->Start(full, 20, 10, {});
        ok = ok && writer->TakeRows(0, 10, rgb, 60);
        EXPECT_FALSE(ok && writer->Finish());
        EXPECT_EQ(writer->WriteErrno(), ENOSPC) << writer->Failure();
        EXPECT_NE(writer->Failure().find(std::strerror(ENOSPC)), std::string::npos)
            << writer->Failure();
        close(full);
    }
}

// An enlargement in bands written straight to a file holds the bytes of
// the whole-plane engine.
TEST(RowWriters, TakeAnEnlargementInBands)
{
    test::TempDir dir;
    const wxImage picture = test::MakeNaturalImage(23, 14, 5);
    wxImage source = picture;
    wxImage whole(23 << 2, 14 << 2, false);
    CancelFlag cancel{0};
    {
        EnlargementEngine engine;
        ASSERT_TRUE(engine.Setup({&source, &whole, 2, &cancel, nullptr}));
        ASSERT_TRUE(engine.Run());
    }
    for (RowFileFormat format : {RowFileFormat::png, RowFileFormat::tiff}) {
        SCOPED_TRACE(Extension(format));
        const std::string path = dir / (std::string("out.") + Extension(format));
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        auto writer = RowFileWriter::For(format);
        ASSERT_TRUE(writer->Start(fd, 23 << 2, 14 << 2, {}));
        BandedJob job;
        job.source = picture.GetData();
        job.width = 23;
        job.height = 14;
        job.passCount = 2;
        job.cancelFlag = &cancel;
        job.sink = writer.get();
        job.bandRows = 5;
        BandedEngine engine;
        ASSERT_TRUE(engine.Setup(job));
        ASSERT_TRUE(engine.Run());
        ASSERT_TRUE(writer->Finish()) << writer->Failure();
        close(fd);
        const wxImage back = test::LoadImage(path);
        ASSERT_TRUE(back.IsOk());
        EXPECT_EQ(std::memcmp(back.GetData(), whole.GetData(), std::size_t(92) * 56 * 3), 0);
    }
}
