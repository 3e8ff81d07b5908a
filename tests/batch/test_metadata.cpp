// Carrying EXIF, XMP, IPTC and the ICC profile into the enlarged file. The
// inputs are small images written by the toolkit with metadata added through
// Exiv2; the outputs are written by the toolkit as the job writes them, and
// read back through Exiv2 and the toolkit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <webp/demux.h>
#include <webp/encode.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/palette.h>
#include <wx/quantize.h>

#include "batch/HeifMetadata.h"
#include "batch/Metadata.h"
#include "batch/input/WebpHandler.h"
#include "batch/stream/RowFileWriter.h"
#include "support/ChildProcess.h"
#include "support/HeifFiles.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace quillon;

namespace quillon {

// Lets GoogleTest print a result by name when an expectation fails. It must stay in namespace
// quillon beside MetadataResult, because GoogleTest finds PrintTo through the argument's own
// namespace. A value that is neither of the first two prints as "Failed", so a new enumerator
// needs its own branch here.
void PrintTo(MetadataResult result, std::ostream* out)
{
    *out << (result == MetadataResult::Copied          ? "Copied"
             : result == MetadataResult::NothingToCopy ? "NothingToCopy"
                                                       : "Failed");
}

} // namespace quillon

namespace {

// The enlarged image the tests stand in for: a 16x12 input by four, at the
// print resolution the job asks of the writer.
constexpr int kInWidth = 16;
constexpr int kInHeight = 12;
// Several tests spell the expected results out as the strings "64", "48" and "300/1", so a change
// to the output size or to kDpi has to be made there too.
constexpr int kOutWidth = 64;
constexpr int kOutHeight = 48;
constexpr int kDpi = 300;
constexpr EnlargedFacts kFacts{kOutWidth, kOutHeight, kDpi};

wxBitmapType TypeOf(const std::string& extension)
{
    if (extension == "jpg")
        return wxBITMAP_TYPE_JPEG;
    if (extension == "png")
        return wxBITMAP_TYPE_PNG;
    if (extension == "tif")
        return wxBITMAP_TYPE_TIFF;
    if (extension == "gif")
        return wxBITMAP_TYPE_GIF;
    if (extension == "webp")
        return kWebpBitmapType;
    return wxBITMAP_TYPE_BMP;
}

// Writes `image` as `extension` says, whatever the path is called. The image is taken by value, so
// the options set here do not reach the caller's copy. The function returns void because
// ASSERT_TRUE needs that; a failed assertion leaves only this function, and the calling test
// carries on.
void Save(wxImage image, const std::string& path, const std::string& extension)
{
    // The GIF writer needs a palette.
    if (extension == "gif") {
        wxImage quantized;
        wxPalette* palette = nullptr;
        // Reduces the picture to at most 256 colours, which is what a GIF can index. The palette
        // comes back as a new heap object that belongs to this function, hence the delete below.
        ASSERT_TRUE(wxQuantize::Quantize(image, quantized, &palette, 256, nullptr,
                                         wxQUANTIZE_FILL_DESTINATION_IMAGE));
        // A wxPalette shares its data by reference count, so the image keeps the colours after the
        // original object is deleted.
        quantized.SetPalette(*palette);
        delete palette;
        image = quantized;
    }
    // The options are set after the GIF branch because that branch replaces `image`; set earlier,
    // they would go with the picture that was replaced.
    image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    image.SetOption(wxIMAGE_OPTION_RESOLUTION, kDpi);
    // The type is passed explicitly since paths such as ".enlarged.quillon-Ab12Cd" or "out0" give
    // the toolkit no extension to choose a writer by.
    ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(path), TypeOf(extension)));
}

// The hidden temporary the job writes: its name says nothing of its format.
std::string WriteOutput(const test::TempDir& dir, const std::string& extension)
{
    // The name is the same on each call, so a second call in one directory overwrites the first
    // file. Loops over formats rely on that; a test that needs several outputs side by side has to
    // name them itself, as SeveralThreadsAtOnce does.
    const std::string path = dir / ".enlarged.quillon-Ab12Cd";
    Save(test::MakeNaturalImage(kOutWidth, kOutHeight, 7), path, extension);
    return path;
}

// Overwrites four existing bytes with `v`, most significant first, as ICC profiles store numbers.
// The string must already reach at least to at + 4. For example 0x02100000 becomes the bytes 02 10
// 00 00.
void PutU32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

void AppendU32(std::string& out, std::uint32_t v)
{
    // The string grows first, because PutU32 writes into bytes that exist and does not extend it.
    out.append(4, '\0');
    PutU32(out, out.size() - 4, v);
}

// A real ICC v2 display profile: sRGB primaries and white point adapted to
// D50, one gamma-2.2 curve shared by the three channels.
std::string MinimalRgbProfile()
{
    // Builds a 20-byte XYZ element: signature, four reserved zero bytes, then three signed 16.16
    // fixed-point numbers. 0x10000 is 1.0, and 0xF6D6 is 63190 / 65536, about 0.9642.
    auto xyz = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        std::string t = "XYZ ";
        t.append(4, '\0');
        AppendU32(t, x);
        AppendU32(t, y);
        AppendU32(t, z);
        return t;
    };
    std::string curve = "curv";
    curve.append(4, '\0');
    // A count of one means that a single 8.8 fixed-point gamma follows instead of a table: 0x0233
    // is 2 + 51/256, about 2.2. The element is 14 bytes long.
    AppendU32(curve, 1);
    curve += std::string("\x02\x33", 2);
    const std::string name = "Quillon test RGB";
    std::string desc = "desc";
    desc.append(4, '\0');
    // The count includes the terminating zero: 16 letters give 17.
    AppendU32(desc, static_cast<std::uint32_t>(name.size() + 1));
    desc += name;
    desc += '\0';
    // The sizes are the Unicode language code and count (4 + 4), the ScriptCode code and count (2
    // + 1) and its fixed 67-byte field. They have to be present even when empty, and bring the
    // element to 107 bytes.
    desc.append(4 + 4 + 2 + 1 + 67, '\0'); // empty Unicode and ScriptCode parts
    std::string copyright = "text";
    copyright.append(4, '\0');
    copyright += "No copyright, use freely";
    copyright += '\0';

    // "rTRC" must stay last. The loop below leaves curveOffset and curveSize at the last element
    // it wrote, and the green and blue curves are then pointed there.
    const std::vector<std::pair<const char*, std::string>> data = {
        {"desc", desc},
        {"cprt", copyright},
        {"wtpt", xyz(0xF6D6, 0x10000, 0xD32D)},
        {"rXYZ", xyz(0x6FA2, 0x38F5, 0x0390)},
        {"gXYZ", xyz(0x6299, 0xB785, 0x18DA)},
        {"bXYZ", xyz(0x24A0, 0x0F84, 0xB6CF)},
        {"rTRC", curve},
    };
    const char* sharedCurve[] = {"gTRC", "bTRC"};
    // Seven elements with data of their own and two that borrow the curve make nine table entries.
    const std::size_t tagCount = data.size() + 2;

    // The fixed 128-byte header starts as zeros, and the fields that matter are then set at their
    // offsets: version 2.1, the display class, the colour space, the connection space and the
    // "acsp" signature.
    std::string profile(128, '\0');
    PutU32(profile, 8, 0x02100000);
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, "RGB ");
    profile.replace(20, 4, "XYZ ");
    profile.replace(36, 4, "acsp");
    // Bytes 68 to 79 hold the illuminant of the connection space, D50, with the same three numbers
    // as the white point element above.
    PutU32(profile, 68, 0xF6D6);
    PutU32(profile, 72, 0x10000);
    PutU32(profile, 76, 0xD32D);
    AppendU32(profile, static_cast<std::uint32_t>(tagCount));
    std::string body;
    // Element data starts after the header, the four-byte tag count and nine 12-byte table
    // entries: 128 + 4 + 108 = 240.
    std::size_t offset = 128 + 4 + 12 * tagCount;
    std::uint32_t curveOffset = 0;
    std::uint32_t curveSize = 0;
    for (const auto& [signature, bytes] : data) {
        profile += signature;
        AppendU32(profile, static_cast<std::uint32_t>(offset));
        AppendU32(profile, static_cast<std::uint32_t>(bytes.size()));
        curveOffset = static_cast<std::uint32_t>(offset);
        // The table records the length without padding, while the offset advances by the padded
        // length. The 107-byte description at 240 is padded to 108, so the next element starts at
        // 348.
        curveSize = static_cast<std::uint32_t>(bytes.size());
        std::string padded = bytes;
        // Elements start on four-byte boundaries. The outer remainder turns a padding of 4 into 0
        // when the length is already a multiple: 107 bytes get 1, 14 get 2, 20 get none.
        padded.append((4 - padded.size() % 4) % 4, '\0');
        body += padded;
        offset += padded.size();
    }
    // Both entries point at the bytes of the red curve (offset 464, length 14), which a profile
    // may do, so nothing is added to the body.
    for (const char* signature : sharedCurve) {
        profile += signature;
        AppendU32(profile, curveOffset);
        AppendU32(profile, curveSize);
    }
    profile += body;
    // The first header field is the total size, known only once the body is on: 240 bytes of
    // header and table and 240 of elements, 480 in all.
    PutU32(profile, 0, static_cast<std::uint32_t>(profile.size()));
    return profile;
}

// Attaches the profile to the image in memory; the file changes when the caller runs
// writeMetadata. The `true` asks Exiv2 to test the profile, so the length in its first four bytes
// has to be right.
void SetIcc(Exiv2::Image& image, const std::string& profile)
{
    Exiv2::DataBuf buffer(reinterpret_cast<const Exiv2::byte*>(profile.data()),
                          static_cast<long>(profile.size()));
    image.setIccProfile(buffer, true);
}

void AddIptc(Exiv2::IptcData& iptc, const char* key, const std::string& value)
{
    Exiv2::Iptcdatum datum{Exiv2::IptcKey(key)};
    datum.setValue(value);
    // Adding appends a further datum, so two calls with the Keywords key leave two keywords.
    // Assigning through the key would replace the first one instead.
    iptc.add(datum);
}

// A camera JPEG: make, model, date, turned by a quarter (orientation 6),
// its own size and 72 dpi recorded, a thumbnail, a caption and keywords,
// and an ICC profile.
std::string MakeCameraJpeg(const test::TempDir& dir)
{
    const std::string path = dir / "camera.jpg";
    Save(test::MakeNaturalImage(kInWidth, kInHeight), path, "jpg");
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = std::string("Quillon Optics");
    exif["Exif.Image.Model"] = std::string("QX-1");
    // The C++ type decides the type of the tag that is stored: a 16-bit integer becomes a Short,
    // as Orientation and ResolutionUnit are defined, and a 32-bit one a Long.
    exif["Exif.Image.Orientation"] = std::uint16_t{6};
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = std::uint16_t{2};
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2021:06:05 14:03:22");
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t{kInWidth};
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t{kInHeight};
    const std::string thumbnail = test::JpegBytes(test::MakeNaturalImage(8, 6, 3));
    // Stores the small JPEG together with the tags that describe it in the thumbnail directory, so
    // HasThumbnail has both picture bytes and tags to find if any are carried over.
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                                            static_cast<long>(thumbnail.size()));
    AddIptc(image->iptcData(), "Iptc.Application2.Caption", "Harbour at dawn");
    AddIptc(image->iptcData(), "Iptc.Application2.Keywords", "harbour");
    AddIptc(image->iptcData(), "Iptc.Application2.Keywords", "dawn");
    SetIcc(*image, MinimalRgbProfile());
    // Everything above changed only Exiv2's copy in memory; this call puts it into the JPEG.
    image->writeMetadata();
    return path;
}

struct Metadata {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    std::string icc;

    std::string Exif(const char* key) const
    {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        // toString gives the raw value, such as "6" or "300/1", not the descriptive text Exiv2 can
        // print for a tag.
        return it == exif.end() ? "<none>" : it->toString();
    }
    std::string Xmp(const char* key) const
    {
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        return it == xmp.end() ? "<none>" : it->toString();
    }
    // Collects the values under one key in stored order, so repeated keywords compare as a list,
    // and an absent key gives an empty vector.
    std::vector<std::string> Iptc(const char* key) const
    {
        std::vector<std::string> values;
        for (const auto& datum : iptc)
            if (datum.key() == key)
                values.push_back(datum.toString());
        return values;
    }
    bool HasThumbnail() const
    {
        // Two questions are asked. The copy finds a thumbnail picture that can be extracted; the
        // scan finds tags left in the thumbnail directory when there is no longer a picture behind
        // them.
        return Exiv2::ExifThumbC(exif).copy().size_ != 0 ||
               std::any_of(exif.begin(), exif.end(),
                           [](const Exiv2::Exifdatum& d) { return d.groupName() == "Thumbnail"; });
    }
};

// Exiv2 throws on a file it cannot open or parse, which fails the calling test. The metadata is
// copied out, so the result outlives the image object.
Metadata Read(const std::string& path)
{
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Metadata m{image->exifData(), image->xmpData(), image->iptcData(), {}};
    if (image->iccProfileDefined())
        m.icc.assign(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                     static_cast<std::size_t>(image->iccProfile()->size_));
    return m;
}

// Whatever the toolkit and its codecs (libpng, libtiff) complain of while
// it is in place; a chunk or tag they reject shows here.
class LogCapture : public wxLog {
public:
    // Installs itself and remembers the target it displaced. Captures must end in the reverse
    // order of their creation, which scopes see to, or the wrong target is put back.
    LogCapture() : previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }
    std::string text;

protected:
    void DoLogText(const wxString& message) override { text += message.utf8_string() + "\n"; }

private:
    wxLog* previous;
};

// What the toolkit makes of a file: pixels, size, the print resolution its
// writer recorded, and any complaint.
struct Decoded {
    // Width and height stay 0 when the file did not load.
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    // Horizontal and vertical resolution and the unit, for example "300x300/1", where 1 is the
    // toolkit's value for inches.
    wxString resolution;
    std::string complaints;

    // Compares the complaints too, so a chunk or tag that makes a codec grumble fails a test even
    // when the pixels are right.
    bool operator==(const Decoded&) const = default;
};

Decoded Decode(const std::string& path)
{
    // Has to be in place before the load, since messages logged earlier would go to the previous
    // target.
    LogCapture log;
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path)))
        return {0, 0, {}, {}, log.text};
    const unsigned char* data = image.GetData();
    // The pixels are copied because the buffer belongs to `image`, which is gone when the function
    // returns.
    return {image.GetWidth(), image.GetHeight(),
            std::vector<unsigned char>(data, data + 3 * image.GetWidth() * image.GetHeight()),
            image.GetOption(wxIMAGE_OPTION_RESOLUTIONX) + "x" +
                image.GetOption(wxIMAGE_OPTION_RESOLUTIONY) + "/" +
                image.GetOption(wxIMAGE_OPTION_RESOLUTIONUNIT),
            log.text};
}

// The pixels as stored. The toolkit's TIFF reader applies the flips in a
// TIFF's orientation (and no more), so it reads a copy set upright.
Decoded DecodeStored(const test::TempDir& dir, const std::string& path)
{
    // Works on a copy because the orientation is about to be rewritten, and the output itself must
    // stay as CopyMetadata left it. Each call overwrites the previous copy.
    const std::string copy = dir / "stored-copy";
    test::WriteFile(copy, test::ReadFile(path));
    auto image = Exiv2::ImageFactory::open(copy);
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // A file without an orientation is decoded as it is, with nothing added to it.
    if (orientation != exif.end()) {
        *orientation = std::uint16_t{1};
        image->writeMetadata();
    }
    return Decode(copy);
}

// Searches the bytes for the four letters without walking the chunk structure.
bool HasChunk(const std::string& png, const char* type)
{
    return png.find(type) != std::string::npos;
}

// Uses the parameter as the test's name. GoogleTest accepts only letters, digits and underscores
// there, so an extension given with a dot would be refused.
std::string Named(const testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

} // namespace

// The camera JPEG into every output that holds metadata.
class MetadataFromCameraJpeg : public testing::TestWithParam<std::string> {};

TEST_P(MetadataFromCameraJpeg, CarriesEverythingAndStatesTheNewImage)
{
    test::TempDir dir;
    const std::string input = MakeCameraJpeg(dir);
    const std::string output = WriteOutput(dir, GetParam());
    const Decoded before = Decode(output);
    ASSERT_EQ(before.width, kOutWidth);

    ASSERT_EQ(CopyMetadata(input, output, GetParam(), kFacts), MetadataResult::Copied);

    const Metadata m = Read(output);
    EXPECT_EQ(m.Exif("Exif.Image.Make"), "Quillon Optics");
    EXPECT_EQ(m.Exif("Exif.Image.Model"), "QX-1");
    EXPECT_EQ(m.Exif("Exif.Photo.DateTimeOriginal"), "2021:06:05 14:03:22");
    // The pixels are not turned, so the instruction to turn them stays.
    EXPECT_EQ(m.Exif("Exif.Image.Orientation"), "6");
    EXPECT_EQ(m.Exif("Exif.Photo.PixelXDimension"), "64");
    EXPECT_EQ(m.Exif("Exif.Photo.PixelYDimension"), "48");
    EXPECT_EQ(m.Exif("Exif.Image.XResolution"), "300/1");
    EXPECT_EQ(m.Exif("Exif.Image.YResolution"), "300/1");
    EXPECT_EQ(m.Exif("Exif.Image.ResolutionUnit"), "2");
    EXPECT_FALSE(m.HasThumbnail());
    // WebP holds no IPTC.
    if (GetParam() != "webp") {
        EXPECT_EQ(m.Iptc("Iptc.Application2.Caption"), std::vector<std::string>{"Harbour at dawn"});
        EXPECT_EQ(m.Iptc("Iptc.Application2.Keywords"),
                  (std::vector<std::string>{"harbour", "dawn"}));
    }
    EXPECT_EQ(m.icc, MinimalRgbProfile());

    EXPECT_TRUE(DecodeStored(dir, output) == before) << DecodeStored(dir, output).complaints;
}

INSTANTIATE_TEST_SUITE_P(Outputs, MetadataFromCameraJpeg,
                         testing::Values("jpg", "png", "tif", "webp"), Named);

namespace {

// A camera's EXIF as a TIFF-structured block: make, model and a quarter
// turn.
std::string CameraExif()
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Quillon Optics");
    exif["Exif.Image.Model"] = std::string("QX-1");
    exif["Exif.Image.Orientation"] = std::uint16_t{6};
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t{kInWidth};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return std::string(blob.begin(), blob.end());
}

// An XMP packet of an odd length (a RIFF chunk of it needs its pad byte)
// with a city and the turn in XMP too.
std::string CameraXmp()
{
    Exiv2::XmpData xmp;
    xmp["Xmp.photoshop.City"] = "Brest";
    xmp["Xmp.tiff.Orientation"] = "6";
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::omitPacketWrapper);
    if (packet.size() % 2 == 0)
        packet += "\n";
    return packet;
}

// What libwebp's demuxer, which checks a file's chunks against its header,
// says of a WebP: its feature flags, or -1 when it refuses the file.
int WebpFlags(const std::string& file)
{
    const WebPData data{reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr)
        return -1;
    const int flags = int(WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS));
    WebPDemuxDelete(demux);
    return flags;
}

// A written WebP: valid for libwebp's demuxer, with the chunks its header
// announces, and its picture unharmed.
void ExpectSoundWebp(const std::string& output, const Decoded& before, bool icc, bool exif,
                     bool xmp)
{
    const int flags = WebpFlags(test::ReadFile(output));
    ASSERT_GE(flags, 0) << "libwebp's demuxer refuses the file";
    EXPECT_EQ((flags & ICCP_FLAG) != 0, icc);
    EXPECT_EQ((flags & EXIF_FLAG) != 0, exif);
    EXPECT_EQ((flags & XMP_FLAG) != 0, xmp);
    const Decoded after = Decode(output);
    EXPECT_EQ(after.rgb, before.rgb) << after.complaints;
}

std::string HeifName(const testing::TestParamInfo<std::tuple<test::HeifCodec, std::string>>& info)
{
    return std::string(std::get<0>(info.param) == test::HeifCodec::Hevc ? "heic" : "avif") +
           "_to_" + std::get<1>(info.param);
}

} // namespace

// A HEIC's or AVIF's EXIF, XMP and ICC profile (read with libheif) travel
// like a JPEG's; the picture was loaded turned as the file says, so the
// orientation the output states is upright.
class MetadataFromHeif : public testing::TestWithParam<std::tuple<test::HeifCodec, std::string>> {};

TEST_P(MetadataFromHeif, CarriesExifXmpAndProfileAndSaysUpright)
{
    const auto& [codec, format] = GetParam();
    test::TempDir dir;
    test::HeifExtras extras;
    extras.orientation = 6;
    extras.exif = CameraExif();
    extras.xmp = CameraXmp();
    extras.icc = MinimalRgbProfile();
    const std::string input = dir / (codec == test::HeifCodec::Hevc ? "photo.heic" : "photo.avif");
    test::WriteFile(input,
                    test::EncodeHeif(test::MakeNaturalImage(kInWidth, kInHeight), codec, extras));
    // The file itself says "turn": libheif keeps the camera's tag.
    HeifMetadata stored;
    ASSERT_EQ(ReadHeifMetadata(input, stored), HeifMetadataResult::Read);
    Exiv2::ExifData storedExif;
    Exiv2::ExifParser::decode(storedExif, reinterpret_cast<const Exiv2::byte*>(stored.exif.data()),
                              std::uint32_t(stored.exif.size()));
    ASSERT_EQ(storedExif["Exif.Image.Orientation"].toLong(), 6);

    const std::string output = WriteOutput(dir, format);
    const Decoded before = Decode(output);
    ASSERT_EQ(CopyMetadata(input, output, format, kFacts), MetadataResult::Copied);

    const Metadata m = Read(output);
    EXPECT_EQ(m.Exif("Exif.Image.Make"), "Quillon Optics");
    EXPECT_EQ(m.Exif("Exif.Image.Model"), "QX-1");
    EXPECT_EQ(m.Exif("Exif.Image.Orientation"), "1");
    EXPECT_EQ(m.Exif("Exif.Photo.PixelXDimension"), "64");
    EXPECT_EQ(m.Exif("Exif.Image.XResolution"), "300/1");
    EXPECT_EQ(m.Xmp("Xmp.photoshop.City"), "Brest");
    EXPECT_EQ(m.Xmp("Xmp.tiff.Orientation"), "1");
    EXPECT_EQ(m.icc, MinimalRgbProfile());
    if (format == "webp")
        ExpectSoundWebp(output, before, true, true, true);
    else
        EXPECT_TRUE(DecodeStored(dir, output) == before) << DecodeStored(dir, output).complaints;
}

INSTANTIATE_TEST_SUITE_P(Outputs, MetadataFromHeif,
                         testing::Combine(testing::Values(test::HeifCodec::Hevc,
                                                          test::HeifCodec::Av1),
                                          testing::Values("jpg", "png", "tif", "webp")),
                         HeifName);

// A HEIF file whose metadata libheif cannot read fails the copy; a file
// that only looks like one by its name has nothing to copy.
TEST(Metadata, DamagedHeifFailsAndAFalseNameHasNothing)
{
    test::TempDir dir;
    test::HeifExtras extras;
    extras.exif = CameraExif();
    const std::string file = test::EncodeHeif(test::MakeNaturalImage(kInWidth, kInHeight),
                                              test::HeifCodec::Hevc, extras);
    test::WriteFile(dir / "cut.heic", file.substr(0, file.find("meta") + 40));
    Save(test::MakeNaturalImage(kInWidth, kInHeight), dir / "png.heic", "png");
    const std::string output = WriteOutput(dir, "jpg");
    EXPECT_EQ(CopyMetadata(dir / "cut.heic", output, "jpg", kFacts), MetadataResult::Failed);
    EXPECT_EQ(CopyMetadata(dir / "png.heic", output, "jpg", kFacts), MetadataResult::NothingToCopy);
}

// WebP outputs get what a PNG or a WebP input carries, in chunks libwebp's
// demuxer takes and Exiv2 reads back, the picture untouched.
TEST(Metadata, PngAndWebpInputsReachWebpOutputs)
{
    test::TempDir dir;
    const std::string png = dir / "scan.png";
    Save(test::MakeNaturalImage(kInWidth, kInHeight), png, "png");
    {
        auto image = Exiv2::ImageFactory::open(png);
        image->readMetadata();
        image->xmpData()["Xmp.photoshop.City"] = "Brest";
        SetIcc(*image, MinimalRgbProfile());
        image->writeMetadata();
    }
    const std::string webp = dir / "photo.webp";
    Save(test::MakeNaturalImage(kInWidth, kInHeight), webp, "webp");
    {
        auto image = Exiv2::ImageFactory::open(webp);
        image->readMetadata();
        image->exifData()["Exif.Image.Make"] = std::string("Quillon Optics");
        image->writeMetadata();
    }
    ASSERT_EQ(WebpFlags(test::ReadFile(webp)) & EXIF_FLAG, EXIF_FLAG);

    const std::string fromPng = WriteOutput(dir, "webp");
    const Decoded before = Decode(fromPng);
    ASSERT_EQ(CopyMetadata(png, fromPng, "webp", kFacts), MetadataResult::Copied);
    const Metadata m = Read(fromPng);
    EXPECT_EQ(m.Xmp("Xmp.photoshop.City"), "Brest");
    EXPECT_EQ(m.Xmp("Xmp.exif.PixelXDimension"), "64");
    EXPECT_EQ(m.icc, MinimalRgbProfile());
    ExpectSoundWebp(fromPng, before, true, false, true);

    const std::string fromWebp = WriteOutput(dir, "webp");
    ASSERT_EQ(CopyMetadata(webp, fromWebp, "webp", kFacts), MetadataResult::Copied);
    EXPECT_EQ(Read(fromWebp).Exif("Exif.Image.Make"), "Quillon Optics");
    EXPECT_EQ(Read(fromWebp).Exif("Exif.Image.XResolution"), "300/1");
    ExpectSoundWebp(fromWebp, before, false, true, false);
}

// A WebP's EXIF (a chunk of an extended file, which libwebp passes over)
// travels like a JPEG's into every output that holds metadata.
// An output written row by row carries, from the blocks read off the input
// before it is encoded, what the copy step writes into a finished file.
struct CarriedCase {
    const char* name;
    std::string (*makeInput)(const test::TempDir& dir);
    const char* format;
};

std::string MakeScanWithXmp(const test::TempDir& dir)
{
    const std::string input = dir / "scan.tif";
    Save(test::MakeNaturalImage(kInWidth, kInHeight), input, "tif");
    auto image = Exiv2::ImageFactory::open(input);
    image->readMetadata();
    image->exifData()["Exif.Image.Make"] = std::string("Flatbed Co");
    image->exifData()["Exif.Image.Artist"] = std::string("R. Vale");
    image->exifData()["Exif.Image.Orientation"] = std::uint16_t{6};
    image->exifData()["Exif.Photo.DateTimeOriginal"] = std::string("1999:12:31 23:59:59");
    image->xmpData()["Xmp.photoshop.City"] = "Brest";
    image->xmpData()["Xmp.tiff.Orientation"] = "6";
    image->writeMetadata();
    return input;
}

class MetadataWhileEncoding : public testing::TestWithParam<CarriedCase> {};

TEST_P(MetadataWhileEncoding, IsWhatTheCopyStepWrites)
{
    const CarriedCase& c = GetParam();
    test::TempDir dir;
    const std::string input = c.makeInput(dir);

    const std::string copied = WriteOutput(dir, c.format);
    ASSERT_EQ(CopyMetadata(input, copied, c.format, kFacts), MetadataResult::Copied);

    CarriedMetadata carried;
    ASSERT_EQ(ReadCarriedMetadata(input, c.format, kFacts, carried), MetadataResult::Copied);
    RowFileSettings settings;
    settings.dpi = kDpi;
    settings.exif = carried.exif;
    settings.xmp = carried.xmp;
    settings.iptc = carried.iptc;
    settings.icc = carried.icc;
    const std::string encoded = dir / "encoded";
    const wxImage picture = test::MakeNaturalImage(kOutWidth, kOutHeight, 7);
    const RowFileFormat format = std::string(c.format) == "jpg"   ? RowFileFormat::jpeg
                                 : std::string(c.format) == "png" ? RowFileFormat::png
                                                                  : RowFileFormat::tiff;
    {
        const int fd = ::open(encoded.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        auto writer = RowFileWriter::For(format);
        const bool ok =
            writer->Start(fd, kOutWidth, kOutHeight, settings) &&
            writer->TakeRows(0, kOutHeight, picture.GetData(), std::size_t(kOutWidth) * 3) &&
            writer->Finish();
        ::close(fd);
        ASSERT_TRUE(ok) << writer->Failure();
        EXPECT_EQ(writer->LeftOut(), "");
    }

    const Metadata a = Read(copied);
    const Metadata b = Read(encoded);
    // Every tag of the photo and GPS directories, and the image directory's
    // tags that describe the picture (its layout is each writer's own).
    for (const auto& datum : a.exif) {
        const std::string group = datum.groupName();
        if (group == "Photo" || group == "GPSInfo") {
            EXPECT_EQ(b.Exif(datum.key().c_str()), datum.toString()) << datum.key();
        }
    }
    for (const char* key :
         {"Exif.Image.Make", "Exif.Image.Model", "Exif.Image.Artist", "Exif.Image.Orientation",
          "Exif.Image.XResolution", "Exif.Image.YResolution", "Exif.Image.ResolutionUnit"})
        EXPECT_EQ(b.Exif(key), a.Exif(key)) << key;
    EXPECT_FALSE(b.HasThumbnail());
    EXPECT_EQ(b.xmp.count(), a.xmp.count());
    for (const auto& datum : a.xmp)
        EXPECT_EQ(b.Xmp(datum.key().c_str()), datum.toString()) << datum.key();
    EXPECT_EQ(b.iptc.count(), a.iptc.count());
    for (const auto& datum : a.iptc)
        EXPECT_EQ(b.Iptc(datum.key().c_str()), a.Iptc(datum.key().c_str())) << datum.key();
    EXPECT_EQ(b.icc, a.icc);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MetadataWhileEncoding,
                         testing::Values(CarriedCase{"CameraJpegToJpeg", MakeCameraJpeg, "jpg"},
                                         CarriedCase{"CameraJpegToPng", MakeCameraJpeg, "png"},
                                         CarriedCase{"CameraJpegToTiff", MakeCameraJpeg, "tif"},
                                         CarriedCase{"ScanToJpeg", MakeScanWithXmp, "jpg"},
                                         CarriedCase{"ScanToTiff", MakeScanWithXmp, "tif"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Metadata, WhileEncodingAnInputWithoutAnyHasNothingToCarry)
{
    test::TempDir dir;
    const std::string input = dir / "plain.png";
    Save(test::MakeNaturalImage(kInWidth, kInHeight), input, "png");
    CarriedMetadata carried;
    carried.xmp = "stale";
    EXPECT_EQ(ReadCarriedMetadata(input, "png", kFacts, carried), MetadataResult::NothingToCopy);
    EXPECT_TRUE(carried.exif.empty() && carried.xmp.empty() && carried.iptc.empty() &&
                carried.icc.empty());
    // A JPEG above what JFIF holds gets its resolution in EXIF all the same.
    const EnlargedFacts fine{kOutWidth, kOutHeight, 70000};
    ASSERT_EQ(ReadCarriedMetadata(input, "jpg", fine, carried), MetadataResult::Copied);
    EXPECT_FALSE(carried.exif.empty());
}

// A WebP's EXIF (a chunk of an extended file, which libwebp passes over)
// travels like a JPEG's into every output that holds metadata.
TEST(Metadata, WebpExifReachesEveryOutputThatHoldsIt)
{
    test::TempDir dir;
    const wxImage image = test::MakeNaturalImage(kInWidth, kInHeight);
    std::uint8_t* encoded = nullptr;
    const std::size_t size =
        WebPEncodeLosslessRGB(image.GetData(), kInWidth, kInHeight, kInWidth * 3, &encoded);
    const std::string still(reinterpret_cast<const char*>(encoded), size);
    WebPFree(encoded);
    // Low byte first, in the number of bytes asked for; the canvas fields of an extended WebP take
    // three.
    const auto le = [](std::uint32_t v, int bytes) {
        std::string b;
        for (int i = 0; i < bytes; ++i)
            b += char(v >> (8 * i));
        return b;
    };
    const std::string exif = test::ExifWithMake("Quillon Optics");
    // The header chunk is 10 bytes long: flags with their reserved bytes (4), then width and
    // height less one (3 + 3), here 15 and 11. Flag 0x08 announces EXIF. substr(12) drops the
    // still file's RIFF header and keeps its image chunk. A chunk of odd length is followed by a
    // zero byte that its size does not count.
    const std::string chunks = "VP8X" + le(10, 4) + le(0x08, 4) + le(kInWidth - 1, 3) +
                               le(kInHeight - 1, 3) + still.substr(12) + "EXIF" +
                               le(std::uint32_t(exif.size()), 4) + exif +
                               std::string(exif.size() % 2, '\0');
    const std::string input = dir / "photo.webp";
    // The RIFF size counts the four letters "WEBP" and the chunks, but not the first eight bytes.
    test::WriteFile(input, "RIFF" + le(std::uint32_t(4 + chunks.size()), 4) + "WEBP" + chunks);
    {
        wxLogNull quiet;
        // Shows first that the hand-built file loads as a picture of the right size, so a later
        // failure concerns the metadata.
        EXPECT_EQ(wxImage(wxString::FromUTF8(input)).GetSize(), wxSize(kInWidth, kInHeight));
    }
    for (const char* format : {"jpg", "png", "tif"}) {
        SCOPED_TRACE(format);
        const std::string output = WriteOutput(dir, format);
        ASSERT_EQ(CopyMetadata(input, output, format, kFacts), MetadataResult::Copied);
        const Metadata m = Read(output);
        EXPECT_EQ(m.Exif("Exif.Image.Make"), "Quillon Optics");
        EXPECT_EQ(m.Exif("Exif.Image.XResolution"), "300/1");
    }
}

TEST(Metadata, PngXmpAndProfileReachPngWithSizeAndResolutionMadeTrue)
{
    test::TempDir dir;
    const std::string input = dir / "scan.png";
    Save(test::MakeNaturalImage(kInWidth, kInHeight), input, "png");
    {
        auto image = Exiv2::ImageFactory::open(input);
        image->readMetadata();
        Exiv2::XmpData& xmp = image->xmpData();
        xmp["Xmp.photoshop.City"] = "Brest";
        xmp["Xmp.xmp.Rating"] = "4";
        // Only one of each pair is set (a width but no height, a horizontal resolution but no
        // vertical one), so the test can see what happens to the missing partners.
        xmp["Xmp.exif.PixelXDimension"] = "16";
        xmp["Xmp.tiff.ImageWidth"] = "16";
        xmp["Xmp.tiff.XResolution"] = "72/1";
        xmp["Xmp.tiff.ResolutionUnit"] = "2";
        xmp["Xmp.tiff.NativeDigest"] = "256,257;0123456789ABCDEF";
        SetIcc(*image, MinimalRgbProfile());
        image->writeMetadata();
    }
    const std::string inputBytes = test::ReadFile(input);
    // Without this check, a chunk that never reached the input would look like one lost on the way
    // to the output.
    ASSERT_TRUE(HasChunk(inputBytes, "iTXt") && HasChunk(inputBytes, "iCCP"));

    const std::string output = WriteOutput(dir, "png");
    const Decoded before = Decode(output);
    ASSERT_EQ(CopyMetadata(input, output, "png", kFacts), MetadataResult::Copied);

    const Metadata m = Read(output);
    EXPECT_EQ(m.Xmp("Xmp.photoshop.City"), "Brest");
    EXPECT_EQ(m.Xmp("Xmp.xmp.Rating"), "4");
    EXPECT_EQ(m.Xmp("Xmp.exif.PixelXDimension"), "64");
    // The input gave only the X dimension, yet Y is expected as well. That differs from the tiff
    // properties below, whose missing partners stay missing.
    EXPECT_EQ(m.Xmp("Xmp.exif.PixelYDimension"), "48");
    EXPECT_EQ(m.Xmp("Xmp.tiff.ImageWidth"), "64");
    EXPECT_EQ(m.Xmp("Xmp.tiff.XResolution"), "300/1");
    EXPECT_EQ(m.Xmp("Xmp.tiff.ResolutionUnit"), "2");
    // Counterparts the input lacked are not invented, and a digest of the
    // input's EXIF would no longer match.
    EXPECT_EQ(m.Xmp("Xmp.tiff.ImageLength"), "<none>");
    EXPECT_EQ(m.Xmp("Xmp.tiff.YResolution"), "<none>");
    EXPECT_EQ(m.Xmp("Xmp.tiff.NativeDigest"), "<none>");
    // The input had no EXIF, and the new size and resolution must not bring a block into being.
    EXPECT_TRUE(m.exif.empty());
    EXPECT_EQ(m.icc, MinimalRgbProfile());
    const std::string outputBytes = test::ReadFile(output);
    EXPECT_TRUE(HasChunk(outputBytes, "iTXt"));
    EXPECT_TRUE(HasChunk(outputBytes, "iCCP"));
    EXPECT_TRUE(DecodeStored(dir, output) == before) << DecodeStored(dir, output).complaints;
}

// A TIFF's EXIF holds its own layout (size, strips, samples); only what it
// says about the picture may travel.
class MetadataFromTiff : public testing::TestWithParam<std::string> {};

TEST_P(MetadataFromTiff, CarriesTagsButNeverTheInputsLayout)
{
    test::TempDir dir;
    const std::string input = dir / "scan.tif";
    Save(test::MakeNaturalImage(kInWidth, kInHeight), input, "tif");
    {
        auto image = Exiv2::ImageFactory::open(input);
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.Make"] = std::string("Flatbed Co");
        exif["Exif.Image.Artist"] = std::string("R. Vale");
        exif["Exif.Image.Orientation"] = std::uint16_t{6};
        exif["Exif.Photo.DateTimeOriginal"] = std::string("1999:12:31 23:59:59");
        image->xmpData()["Xmp.photoshop.City"] = "Brest";
        image->writeMetadata();
    }
    const std::string output = WriteOutput(dir, GetParam());
    // The writer's own tags, read before the copy, so the TIFF case can check afterwards that the
    // input's layout did not replace them.
    const Metadata written = Read(output);
    const Decoded before = Decode(output);
    ASSERT_EQ(before.width, kOutWidth);

    ASSERT_EQ(CopyMetadata(input, output, GetParam(), kFacts), MetadataResult::Copied);

    const Metadata m = Read(output);
    EXPECT_EQ(m.Exif("Exif.Image.Make"), "Flatbed Co");
    EXPECT_EQ(m.Exif("Exif.Image.Artist"), "R. Vale");
    // The toolkit's reader already mirrored the pixels; turning is left.
    EXPECT_EQ(m.Exif("Exif.Image.Orientation"), "7");
    EXPECT_EQ(m.Exif("Exif.Photo.DateTimeOriginal"), "1999:12:31 23:59:59");
    EXPECT_EQ(m.Exif("Exif.Photo.PixelXDimension"), "64");
    EXPECT_EQ(m.Exif("Exif.Image.XResolution"), "300/1");
    EXPECT_EQ(m.Xmp("Xmp.photoshop.City"), "Brest");
    if (GetParam() == "tif") {
        // Every tag the writer set keeps its value; only where the strips
        // sit may move, and the orientation is the input's.
        for (const auto& datum : written.exif)
            if (datum.key() != "Exif.Image.StripOffsets" &&
                datum.key() != "Exif.Image.Orientation") {
                // Tags the copy added, such as Make, are not in `written` and so are not looked at
                // here.
                EXPECT_EQ(m.Exif(datum.key().c_str()), datum.toString()) << datum.key();
            }
    } else {
        // A JPEG has no use for strips or sample layout, so none of these may appear. XMLPacket is
        // the tag in which a TIFF stores its XMP; the packet has to travel as XMP, not as an EXIF
        // tag.
        for (const char* key :
             {"Exif.Image.ImageWidth", "Exif.Image.ImageLength", "Exif.Image.BitsPerSample",
              "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation",
              "Exif.Image.StripOffsets", "Exif.Image.StripByteCounts", "Exif.Image.RowsPerStrip",
              "Exif.Image.SamplesPerPixel", "Exif.Image.PlanarConfiguration",
              "Exif.Image.XMLPacket"})
            EXPECT_EQ(m.Exif(key), "<none>") << key;
    }
    EXPECT_TRUE(DecodeStored(dir, output) == before) << DecodeStored(dir, output).complaints;
}

INSTANTIATE_TEST_SUITE_P(Outputs, MetadataFromTiff, testing::Values("tif", "jpg"), Named);

// A TIFF's orientation, which the toolkit's reader partly applies (the
// mirroring), against what the output must still ask a viewer to do.
TEST(Metadata, TiffOrientationCarriesOnlyWhatTheReaderLeftUndone)
{
    // Pairs of stored and expected orientation. 2, 3 and 4 are flips alone, so nothing is left and
    // 1 remains. 5 to 8 also swap the axes, which flips cannot do. 5 involves no flip and stays. 6
    // is read mirrored left to right and 8 top to bottom, and either then needs 7. 7 is read with
    // both flips, which leaves 5.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1},
                                         {5, 5}, {6, 7}, {7, 5}, {8, 7}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        test::TempDir dir;
        const std::string input = dir / "scan.tif";
        Save(test::MakeNaturalImage(kInWidth, kInHeight), input, "tif");
        {
            auto image = Exiv2::ImageFactory::open(input);
            image->readMetadata();
            image->exifData()["Exif.Image.Make"] = std::string("Flatbed Co");
            image->exifData()["Exif.Image.Orientation"] = std::uint16_t(stored);
            // XMP can state the orientation a second time, and a viewer may follow either, so both
            // have to end at the same value.
            image->xmpData()["Xmp.tiff.Orientation"] = std::to_string(stored);
            image->writeMetadata();
        }
        const std::string output = WriteOutput(dir, "jpg");
        ASSERT_EQ(CopyMetadata(input, output, "jpg", kFacts), MetadataResult::Copied);
        const Metadata m = Read(output);
        EXPECT_EQ(m.Exif("Exif.Image.Orientation"), std::to_string(expected));
        EXPECT_EQ(m.Xmp("Xmp.tiff.Orientation"), std::to_string(expected));
    }
}

TEST(Metadata, OutputExtensionIsMatchedWithoutCaseOrDot)
{
    test::TempDir dir;
    const std::string input = MakeCameraJpeg(dir);
    // The first of each pair is what CopyMetadata is told, the second what the file is written as.
    const std::pair<const char*, const char*> cases[] = {{"JPG", "jpg"},  {".jpeg", "jpg"},
                                                         {"Jpe", "jpg"},  {".PNG", "png"},
                                                         {"TIFF", "tif"}, {".Tif", "tif"}};
    for (const auto& [extension, format] : cases) {
        const std::string output = WriteOutput(dir, format);
        EXPECT_EQ(CopyMetadata(input, output, extension, kFacts), MetadataResult::Copied)
            << extension;
        EXPECT_EQ(Read(output).Exif("Exif.Image.Model"), "QX-1") << extension;
    }
}

// Nothing to copy: the file must be left exactly as the writer made it.
struct NothingCase {
    const char* name;
    // Used only for a bare image; with cameraInput set the input is a JPEG whatever stands here.
    const char* inputFormat;
    bool cameraInput; // the full camera JPEG rather than a bare image
    // How the file is really written. outputExtension is what CopyMetadata is told, and the two
    // part in the cases about an unknown, missing or upper-case extension.
    const char* outputFormat;
    const char* outputExtension;
};

void PrintTo(const NothingCase& c, std::ostream* out)
{
    *out << c.name;
}

class MetadataNothingToCopy : public testing::TestWithParam<NothingCase> {};

TEST_P(MetadataNothingToCopy, LeavesTheFileAlone)
{
    const NothingCase& c = GetParam();
    test::TempDir dir;
    std::string input;
    if (c.cameraInput) {
        input = MakeCameraJpeg(dir);
    } else {
        input = dir / (std::string("bare.") + c.inputFormat);
        Save(test::MakeNaturalImage(kInWidth, kInHeight), input, c.inputFormat);
    }
    const std::string output = WriteOutput(dir, c.outputFormat);
    const std::string bytes = test::ReadFile(output);

    EXPECT_EQ(CopyMetadata(input, output, c.outputExtension, kFacts),
              MetadataResult::NothingToCopy);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
    // files.
    EXPECT_TRUE(test::ReadFile(output) == bytes) << "the file was changed";
}

// Three reasons for having nothing to do: the input carries nothing worth copying, the output
// format is BMP or GIF, or the extension is not recognised. "jpgx" shows that a known extension at
// the start is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataNothingToCopy,
    testing::Values(NothingCase{"GifInput", "gif", false, "png", "png"},
                    NothingCase{"BmpInput", "bmp", false, "jpg", "jpg"},
                    NothingCase{"BarePngInput", "png", false, "png", "png"},
                    NothingCase{"BareJpegInput", "jpg", false, "jpg", "jpg"},
                    // Its EXIF holds only its layout and resolution.
                    NothingCase{"BareTiffInput", "tif", false, "tif", "tif"},
                    NothingCase{"BmpOutput", "jpg", true, "bmp", "bmp"},
                    NothingCase{"GifOutput", "jpg", true, "gif", "GIF"},
                    NothingCase{"LookalikeExtension", "jpg", true, "jpg", "jpgx"},
                    NothingCase{"NoExtension", "jpg", true, "jpg", ""}),
    [](const testing::TestParamInfo<NothingCase>& info) { return info.param.name; });

TEST(Metadata, InputExiv2CannotReadHasNothingToCopy)
{
    test::TempDir dir;
    const std::string input = dir / "notes.jpg";
    // No known image signature, so Exiv2 does not recognise the file at all. That counts as
    // nothing to copy, whereas a JPEG that is recognised but cut short, as in TruncatedInputFails,
    // counts as a failure.
    test::WriteFile(input, "not an image at all");
    const std::string output = WriteOutput(dir, "png");
    const std::string bytes = test::ReadFile(output);
    EXPECT_EQ(CopyMetadata(input, output, "png", kFacts), MetadataResult::NothingToCopy);
    EXPECT_TRUE(test::ReadFile(output) == bytes) << "the file was changed";
}

// Failures are reported, never thrown: the job then saves without metadata.
TEST(Metadata, UnusableWrittenFileFails)
{
    test::TempDir dir;
    const std::string input = MakeCameraJpeg(dir);
    const std::string missing = dir / "missing.png";
    EXPECT_EQ(CopyMetadata(input, missing, "png", kFacts), MetadataResult::Failed);
    // The step must not create the file it was told to complete.
    EXPECT_FALSE(test::Exists(missing));

    const std::string empty = dir / "empty.png";
    test::WriteFile(empty, "");
    EXPECT_EQ(CopyMetadata(input, empty, "png", kFacts), MetadataResult::Failed);

    // A JPEG where a PNG was announced would get metadata in the wrong form.
    const std::string jpeg = WriteOutput(dir, "jpg");
    EXPECT_EQ(CopyMetadata(input, jpeg, "png", kFacts), MetadataResult::Failed);

    const std::string truncated = dir / "truncated.jpg";
    // This WriteOutput overwrites the JPEG used just above, which is no longer needed. Forty bytes
    // keep the JPEG signature but none of the picture.
    test::WriteFile(truncated, test::ReadFile(WriteOutput(dir, "jpg")).substr(0, 40));
    EXPECT_EQ(CopyMetadata(input, truncated, "jpg", kFacts), MetadataResult::Failed);
}

TEST(Metadata, TruncatedInputFails)
{
    test::TempDir dir;
    const std::string camera = test::ReadFile(MakeCameraJpeg(dir));
    const std::string input = dir / "cut.jpg";
    // Cut inside the EXIF block.
    test::WriteFile(input, camera.substr(0, 60));
    const std::string output = WriteOutput(dir, "jpg");
    EXPECT_EQ(CopyMetadata(input, output, "jpg", kFacts), MetadataResult::Failed);
}

// A JPEG whose APP1 "Exif" block has a broken directory. Exiv2 skips what
// it cannot read; what it does read of the rest still travels.
struct CorruptCase {
    const char* name;
    std::string tiff; // the TIFF structure after "Exif\0\0"
    MetadataResult expected;
    const char* make; // what the output says of the camera, unless Failed
};

std::string LittleU16(std::uint16_t v)
{
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}

// Low half first: 0x7ffffff0 becomes f0 ff ff 7f.
std::string LittleU32(std::uint32_t v)
{
    return LittleU16(static_cast<std::uint16_t>(v & 0xffff)) +
           LittleU16(static_cast<std::uint16_t>(v >> 16));
}

// An IFD0 entry for Make ("Broken", 7 bytes) whose value lies at `offset`.
std::string MakeEntry(std::uint32_t offset)
{
    // Twelve bytes: tag 0x010f, type 2 (ASCII), count 7 with the terminating zero, and an offset,
    // since seven bytes do not fit the four-byte value field. Offsets count from the start of the
    // TIFF structure. With one entry the value can start at 26: header 8, entry count 2, entry 12,
    // link to the next directory 4.
    return LittleU16(0x010f) + LittleU16(2) + LittleU32(7) + LittleU32(offset);
}

void PrintTo(const CorruptCase& c, std::ostream* out)
{
    *out << c.name;
}

class MetadataCorruptExif : public testing::TestWithParam<CorruptCase> {};

TEST_P(MetadataCorruptExif, ReportsWithoutCrashing)
{
    test::TempDir dir;
    const std::string clean = dir / "clean.jpg";
    Save(test::MakeNaturalImage(kInWidth, kInHeight), clean, "jpg");
    const std::string jpeg = test::ReadFile(clean);
    const std::string payload = std::string("Exif\0\0", 6) + GetParam().tiff;
    // A JPEG segment's length counts its own two bytes but not the marker, and is stored high byte
    // first.
    const std::size_t length = payload.size() + 2;
    const std::string app1 = std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) +
                             static_cast<char>(length & 0xff) + payload;
    const std::string input = dir / "corrupt.jpg";
    // The block goes straight after the two-byte start-of-image marker, ahead of the segments the
    // toolkit wrote.
    test::WriteFile(input, jpeg.substr(0, 2) + app1 + jpeg.substr(2));
    const std::string output = WriteOutput(dir, "jpg");
    const Decoded before = Decode(output);

    // Called without a catch, so an exception that escapes CopyMetadata fails the test.
    const MetadataResult result = CopyMetadata(input, output, "jpg", kFacts);
    EXPECT_EQ(result, GetParam().expected);
    // After a failure the contents of the output are not looked at.
    if (result != MetadataResult::Failed) {
        EXPECT_TRUE(DecodeStored(dir, output) == before) << DecodeStored(dir, output).complaints;
        EXPECT_EQ(Read(output).Exif("Exif.Image.Make"), GetParam().make);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataCorruptExif,
    testing::Values(
        // The header promises a directory that is not there.
        CorruptCase{"DirectoryBeyondBlock", std::string("II*\0", 4) + LittleU32(0x7ffffff0),
                    MetadataResult::Failed, ""},
        // The directory is dropped whole.
        CorruptCase{"EntryCountBeyondBlock",
                    std::string("II*\0", 4) + LittleU32(8) + LittleU16(0x4000) + MakeEntry(26),
                    MetadataResult::NothingToCopy, "<none>"},
        // The entry is kept with an empty value.
        CorruptCase{"ValueBeyondBlock",
                    std::string("II*\0", 4) + LittleU32(8) + LittleU16(1) + MakeEntry(0xfffffff0) +
                        LittleU32(0),
                    MetadataResult::Copied, ""},
        CorruptCase{"NextDirectoryLoops",
                    std::string("II*\0", 4) + LittleU32(8) + LittleU16(1) + MakeEntry(26) +
                        LittleU32(8) + std::string("Broken\0", 7),
                    MetadataResult::Copied, "Broken"},
        CorruptCase{"BadByteOrder", std::string("XX*\0", 4) + LittleU32(8), MetadataResult::Failed,
                    ""}),
    [](const testing::TestParamInfo<CorruptCase>& info) { return info.param.name; });

TEST(Metadata, SeveralThreadsAtOnce)
{
    test::TempDir dir;
    const std::string input = MakeCameraJpeg(dir);
    // Each format appears twice, so two threads can be busy with the same kind of file as well as
    // with different ones. They also share one input.
    const char* formats[] = {"jpg", "png", "tif", "jpg", "png", "tif"};
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < std::size(formats); ++i) {
        outputs.push_back(dir / ("out" + std::to_string(i)));
        Save(test::MakeNaturalImage(kOutWidth, kOutHeight, 7), outputs.back(), formats[i]);
    }
    // Starting from Failed makes a thread that never stored its result show up. Each thread writes
    // only its own element.
    std::vector<MetadataResult> results(outputs.size(), MetadataResult::Failed);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable moves on while the thread runs. The
    // rest is captured by reference and outlives the threads, which are joined before the results
    // are read.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        threads.emplace_back(
            [&, i] { results[i] = CopyMetadata(input, outputs[i], formats[i], kFacts); });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(results[i], MetadataResult::Copied) << formats[i];
        EXPECT_EQ(Read(outputs[i]).Exif("Exif.Image.Make"), "Quillon Optics") << formats[i];
    }
}

// The profile of a PNG gets its name by moving what follows it in blocks:
// every chunk after it must arrive whole.
TEST(Metadata, AProfileIsNamedInALargePngWithoutDamagingIt)
{
    test::TempDir dir;
    const std::string input = MakeCameraJpeg(dir);
    const std::string output = dir / "large";
    // About 3.6 MB of pixels that do not compress.
    Save(test::MakeNoiseImage(1200, 1000), output, "png");
    const Decoded before = Decode(output);
    ASSERT_TRUE(before.complaints.empty()) << before.complaints;

    // This picture has its own size, so kFacts would state the wrong dimensions.
    ASSERT_EQ(CopyMetadata(input, output, "png", EnlargedFacts{1200, 1000, kDpi}),
              MetadataResult::Copied);
    const Decoded after = Decode(output);
    EXPECT_TRUE(after == before) << after.complaints;
    EXPECT_EQ(Read(output).icc, MinimalRgbProfile());
    // The chunk type is followed directly by the profile's name and a zero byte: 4 + 11 + 1 = 16.
    // The explicit length keeps that zero in the search text.
    EXPECT_NE(test::ReadFile(output).find(std::string("iCCPICC profile\0", 16)), std::string::npos);
}

// An input replaced by a FIFO while it was enlarged: opening it for reading
// would wait for a writer for good. It is refused unread.
TEST(Metadata, AnInputThatIsNoLongerARegularFileFailsWithoutBlocking)
{
    if (test::kThreadSanitizer)
        GTEST_SKIP() << "fork after threads is unsupported under TSan";
    test::TempDir dir;
    const std::string input = dir / "camera.jpg";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    const std::string output = WriteOutput(dir, "jpg");
    const std::string bytes = test::ReadFile(output);
    // Runs in a child so that a blocked open ends with the child after 20 seconds and not with the
    // whole test program. The outcome returns as an exit code, because an expectation failing in
    // the child would not be recorded in the parent.
    const int result = test::InChild(
        [&] {
            return CopyMetadata(input, output, "jpg", kFacts) == MetadataResult::Failed ? 0 : 1;
        },
        20);
    EXPECT_NE(result, -SIGALRM) << "opening the input blocked";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(test::ReadFile(output) == bytes) << "the file was changed";
}

// Exiv2's XMP toolkit, out of memory, may throw with its lock held and wait
// on it for good at the next call, or drop the packet unsaid. Under a memory
// cap a huge packet fails the step before the toolkit starts, and later
// files still get their metadata.
TEST(Metadata, AHugeXmpPacketUnderAMemoryCapFailsAndTheNextFileIsCopied)
{
    if (test::kAnySanitizer)
        GTEST_SKIP() << "a sanitizer's runtime reserves address space of its own";
    test::TempDir dir;
    const std::string input = dir / "notes.png";
    Save(test::MakeNaturalImage(kInWidth, kInHeight), input, "png");
    const std::string notes(std::size_t(10) << 20, 'n');
    {
        auto image = Exiv2::ImageFactory::open(input);
        image->readMetadata();
        image->xmpData()["Xmp.photoshop.Instructions"] = notes;
        image->writeMetadata();
    }
    // Two outputs with names of their own, as WriteOutput has a single name: one for the capped
    // attempt, one for the attempt after it.
    const std::string capped = dir / "capped", free = dir / "free";
    Save(test::MakeNaturalImage(kOutWidth, kOutHeight, 7), capped, "png");
    Save(test::MakeNaturalImage(kOutWidth, kOutHeight, 7), free, "png");

    // The cap and a possible hang stay inside the child. Its codes are 2 for a limit that could
    // not be set, 3 for a capped step that did not fail, 4 for a later copy that failed and 5 for
    // notes that arrived changed.
    const int result = test::InChild(
        [&] {
            // The old limit is kept so that it can be restored below, since the second copy needs
            // the memory the first was denied.
            rlimit before{};
            ::getrlimit(RLIMIT_AS, &before);
            // Not enough for the toolkit to read the packet.
            if (!test::CapAddressSpace(std::size_t(100) << 20))
                return 2;
            if (CopyMetadata(input, capped, "png", kFacts) != MetadataResult::Failed)
                return 3;
            if (::setrlimit(RLIMIT_AS, &before) != 0)
                return 2;
            // The same process goes on deliberately: a lock left held by the first attempt would
            // block here, and the 60-second limit would end the child.
            if (CopyMetadata(input, free, "png", kFacts) != MetadataResult::Copied)
                return 4;
            return Read(free).Xmp("Xmp.photoshop.Instructions") == notes ? 0 : 5;
        },
        60);
    EXPECT_NE(result, -SIGALRM) << "the metadata step hung";
    EXPECT_NE(result, 2) << "the address space could not be capped";
    EXPECT_NE(result, 3) << "the capped step did not fail";
    // Catches the remaining codes, 4 and 5, and a child that died some other way. The expectations
    // above exist to name the likelier causes.
    EXPECT_EQ(result, 0);
}
