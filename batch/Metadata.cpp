#include "batch/Metadata.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include "batch/HeifMetadata.h"

namespace quillon {

namespace {

enum class Format { Other, Jpeg, Png, Tiff, Webp };

Format FormatOf(std::string extension)
{
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "jpg" || extension == "jpeg" || extension == "jpe")
        return Format::Jpeg;
    if (extension == "png")
        return Format::Png;
    if (extension == "tif" || extension == "tiff")
        return Format::Tiff;
    if (extension == "webp")
        return Format::Webp;
    return Format::Other;
}

int ExivType(Format format)
{
    switch (format) {
    case Format::Jpeg:
        return Exiv2::ImageType::jpeg;
    case Format::Png:
        return Exiv2::ImageType::png;
    case Format::Tiff:
        return Exiv2::ImageType::tiff;
    case Format::Webp:
        return Exiv2::ImageType::webp;
    case Format::Other:
        break;
    }
    return Exiv2::ImageType::none;
}

// Exiv2 0.27 keeps process-wide state (the XMP toolkit, its namespace
// registry) that is not safe to use from two threads at once, so all of its
// work here runs under one lock. Metadata is small next to an enlargement.
std::mutex& ExivLock()
{
    static std::mutex lock;
    return lock;
}

void StartExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A damaged input is reported through the result, never on stderr.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// Exiv2 takes names beginning "http://", "file://", "data:" or "-" as URLs
// or standard input; an explicit directory keeps every name a file's.
std::string FileName(const std::string& path)
{
    return !path.empty() && path.front() == '/' ? path : "./" + path;
}

// IFD0 tags that describe how the pixels are stored, plus the blocks Exiv2
// carries apart (XMP, IPTC, ICC) and Photoshop's own copies of everything.
// The output's writer decides these; an input's values would be lies.
constexpr std::uint16_t kLayoutTags[] = {
    0x00fe, 0x00ff,                 // NewSubfileType, SubfileType
    0x0100, 0x0101,                 // ImageWidth, ImageLength
    0x0102, 0x0103,                 // BitsPerSample, Compression
    0x0106, 0x0107,                 // PhotometricInterpretation, Threshholding
    0x0108, 0x0109, 0x010a,         // CellWidth, CellLength, FillOrder
    0x0111, 0x0115,                 // StripOffsets, SamplesPerPixel
    0x0116, 0x0117,                 // RowsPerStrip, StripByteCounts
    0x0118, 0x0119,                 // MinSampleValue, MaxSampleValue
    0x011c,                         // PlanarConfiguration
    0x0122, 0x0123,                 // GrayResponseUnit, GrayResponseCurve
    0x0124, 0x0125,                 // T4Options, T6Options
    0x013d, 0x0140,                 // Predictor, ColorMap
    0x0141,                         // HalftoneHints
    0x0142, 0x0143, 0x0144, 0x0145, // tile size, offsets and byte counts
    0x014a, 0x014c,                 // SubIFDs, InkSet
    0x0152, 0x0153,                 // ExtraSamples, SampleFormat
    0x0154, 0x0155,                 // SMinSampleValue, SMaxSampleValue
    0x015b,                         // JPEGTables
    0x0200, 0x0201, 0x0202, 0x0203, // old-style JPEG, and where a thumbnail sits
    0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211, 0x0212, 0x0213,
    0x0214, // YCbCr coefficients, subsampling, positioning,
            // ReferenceBlackWhite
    0x02bc, // XMLPacket
    0x83bb, // IPTCNAA
    0x8649, // ImageResources (Photoshop)
    0x8773, // InterColorProfile
    0x935c, // ImageSourceData (Photoshop layers)
};

bool IsLayoutTag(const Exiv2::Exifdatum& datum)
{
    return datum.groupName() == "Image" && std::find(std::begin(kLayoutTags), std::end(kLayoutTags),
                                                     datum.tag()) != std::end(kLayoutTags);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// IFD1 is the thumbnail; the further IFDs and sub-images are other pictures
// of the input, whose pixel data does not travel.
bool IsOtherPicture(const std::string& group)
{
    return group == "Thumbnail" || group == "Image2" || group == "Image3" || group == "MpfInfo" ||
           StartsWith(group, "SubImage") || StartsWith(group, "SubThumb");
}

// Tags set from the enlarged image, kept up by Exiv2 itself, or saying
// what goes without saying (upright, which every TIFF writer records): an
// input that has nothing but these has nothing of its own to say.
bool IsRestated(const Exiv2::Exifdatum& datum)
{
    const std::string key = datum.key();
    if (key == "Exif.Image.Orientation")
        return datum.count() == 1 && datum.toLong() == 1;
    return key == "Exif.Image.XResolution" || key == "Exif.Image.YResolution" ||
           key == "Exif.Image.ResolutionUnit" || key == "Exif.Photo.PixelXDimension" ||
           key == "Exif.Photo.PixelYDimension" || key == "Exif.Image.ExifTag" ||
           key == "Exif.Image.GPSTag" || key == "Exif.Photo.InteroperabilityTag";
}

// The toolkit reads a TIFF through libtiff's RGBA interface, which already
// applies the mirroring part of its orientation (it cannot turn): 2 to 4
// arrive upright, 5 to 8 mirrored. The tag the output carries is what is
// left to do, so a viewer shows the picture as the input's viewer did.
int OrientationLeftAfterFlips(long orientation)
{
    switch (orientation) {
    case 2:
    case 3:
    case 4:
        return 1;
    case 6:
    case 8:
        return 7;
    case 7:
        return 5;
    default:
        return int(orientation);
    }
}

void AccountForFlipsApplied(Exiv2::ExifData& exif, Exiv2::XmpData& xmp)
{
    const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag != exif.end() && tag->count() == 1)
        *tag = std::uint16_t(OrientationLeftAfterFlips(tag->toLong()));
    const auto property = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (property != xmp.end() && property->count() == 1)
        xmp["Xmp.tiff.Orientation"] = std::to_string(OrientationLeftAfterFlips(property->toLong()));
}

// A HEIF or AVIF picture is loaded turned and mirrored as its viewers show
// it, so what its orientation tags say is done.
void MarkUpright(Exiv2::ExifData& exif, Exiv2::XmpData& xmp)
{
    const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag != exif.end())
        *tag = std::uint16_t{1};
    if (xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end())
        xmp["Xmp.tiff.Orientation"] = "1";
}

// The input's EXIF without what belongs to its own file layout or to other
// pictures; `ownSay` tells whether anything is left beyond what is restated.
Exiv2::ExifData CarriedExif(const Exiv2::ExifData& input, bool& ownSay)
{
    Exiv2::ExifData carried;
    ownSay = false;
    for (const Exiv2::Exifdatum& datum : input) {
        if (IsOtherPicture(datum.groupName()) || IsLayoutTag(datum))
            continue;
        carried.add(datum);
        ownSay = ownSay || !IsRestated(datum);
    }
    return carried;
}

void SetResolution(Exiv2::ExifData& exif, int dpi)
{
    const Exiv2::URational perInch(dpi, 1);
    exif["Exif.Image.XResolution"] = perInch;
    exif["Exif.Image.YResolution"] = perInch;
    exif["Exif.Image.ResolutionUnit"] = std::uint16_t{2};
}

void Replace(Exiv2::XmpData& xmp, const char* key, const std::string& value, bool onlyIfPresent)
{
    if (onlyIfPresent && xmp.findKey(Exiv2::XmpKey(key)) == xmp.end())
        return;
    xmp[key] = value;
}

void EraseXmp(Exiv2::XmpData& xmp, const char* prefix)
{
    for (auto it = xmp.begin(); it != xmp.end();) {
        if (StartsWith(it->key(), prefix))
            it = xmp.erase(it);
        else
            ++it;
    }
}

void MakeXmpTrue(Exiv2::XmpData& xmp, const EnlargedFacts& facts)
{
    const std::string width = std::to_string(facts.width);
    const std::string height = std::to_string(facts.height);
    Replace(xmp, "Xmp.exif.PixelXDimension", width, false);
    Replace(xmp, "Xmp.exif.PixelYDimension", height, false);
    Replace(xmp, "Xmp.tiff.ImageWidth", width, true);
    Replace(xmp, "Xmp.tiff.ImageLength", height, true);
    if (facts.dpi > 0) {
        const std::string perInch = std::to_string(facts.dpi) + "/1";
        Replace(xmp, "Xmp.tiff.XResolution", perInch, true);
        Replace(xmp, "Xmp.tiff.YResolution", perInch, true);
        Replace(xmp, "Xmp.tiff.ResolutionUnit", "2", true);
    }
    // Digests of the EXIF values would no longer match them, and an XMP
    // thumbnail shows the input.
    EraseXmp(xmp, "Xmp.tiff.NativeDigest");
    EraseXmp(xmp, "Xmp.exif.NativeDigest");
    EraseXmp(xmp, "Xmp.xmp.Thumbnails");
}

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

bool ReadAt(int fd, void* data, std::size_t size, off_t at)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

bool WriteAt(int fd, const void* data, std::size_t size, off_t at)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

// The file is worked on in blocks of this size, never held whole.
constexpr std::size_t kBlock = std::size_t(1) << 20;

std::uint32_t Crc32Update(std::uint32_t crc, const char* bytes, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc;
}

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

bool WriteBigEndian32(int fd, std::uint32_t value, off_t at)
{
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return WriteAt(fd, bytes, 4, at);
}

// Moves the bytes from `from` to `end` `shift` bytes further on, the last
// block first.
bool ShiftTail(int fd, off_t from, off_t end, off_t shift)
{
    std::vector<char> block(kBlock);
    for (off_t stop = end; stop > from;) {
        const off_t start = std::max(from, stop - off_t(kBlock));
        const std::size_t size = std::size_t(stop - start);
        if (!ReadAt(fd, block.data(), size, start) ||
            !WriteAt(fd, block.data(), size, start + shift))
            return false;
        stop = start;
    }
    return true;
}

// The CRC of a PNG chunk: over its type and data, `length` bytes from `at`.
bool ChunkCrc(int fd, off_t at, off_t length, std::uint32_t& crc)
{
    std::vector<char> block(std::size_t(std::min<off_t>(length, off_t(kBlock))));
    crc = 0xffffffffu;
    for (off_t done = 0; done < length;) {
        const std::size_t size = std::size_t(std::min<off_t>(length - done, off_t(kBlock)));
        if (!ReadAt(fd, block.data(), size, at + done))
            return false;
        crc = Crc32Update(crc, block.data(), size);
        done += off_t(size);
    }
    crc = ~crc;
    return true;
}

// Exiv2 0.27 writes the iCCP chunk of a PNG that had none with an empty
// profile name, which libpng rejects, so viewers would drop the profile.
// Gives the chunk a name, walking the chunks in place and moving what
// follows by the name's length in blocks: a file of any size costs one
// block of memory. False when the file cannot be read or rewritten.
bool NameIccChunk(const std::string& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
        return false;
    const off_t size = st.st_size;
    off_t at = 8;
    while (at + 12 <= size) {
        // Length, type, and the first byte of the data (the name's).
        unsigned char header[9];
        if (!ReadAt(file.fd, header, sizeof header, at))
            return false;
        const off_t length = off_t(BigEndian32(header));
        if (length > size - at - 12)
            return false;
        if (std::memcmp(header + 4, "iCCP", 4) == 0) {
            if (length == 0 || header[8] != 0)
                return true;
            static const std::string kName = "ICC profile";
            const off_t named = length + off_t(kName.size());
            std::uint32_t crc = 0;
            return ShiftTail(file.fd, at + 8, size, off_t(kName.size())) &&
                   WriteAt(file.fd, kName.data(), kName.size(), at + 8) &&
                   WriteBigEndian32(file.fd, std::uint32_t(named), at) &&
                   ChunkCrc(file.fd, at + 4, 4 + named, crc) &&
                   WriteBigEndian32(file.fd, crc, at + 8 + named);
        }
        if (std::memcmp(header + 4, "IDAT", 4) == 0)
            break;
        at += 12 + length;
    }
    return true;
}

// Exiv2 0.27 writes a WebP's colour profile under the fourcc of the header
// chunk before it ("VP8X" twice), which libwebp's demuxer refuses and no
// reader takes for a profile. Gives the chunk after the header its own
// fourcc, "ICCP", in place. False when the file cannot be read or rewritten.
bool NameWebpIccChunk(const std::string& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    // "RIFF", size, "WEBP", the 10-byte VP8X chunk, the next chunk's fourcc.
    unsigned char head[34];
    if (file.fd < 0 || !ReadAt(file.fd, head, sizeof head, 0))
        return false;
    if (std::memcmp(head + 12, "VP8X", 4) != 0 || std::memcmp(head + 30, "VP8X", 4) != 0)
        return true;
    return WriteAt(file.fd, "ICCP", 4, 30);
}

// Exiv2's bundled XMP toolkit cannot survive running out of memory: it can
// throw with its global lock still held, and its next call (in Exiv2 0.27
// one made while that very exception unwinds) waits on the lock for good.
// Its work is only started with room for it: parsing and serializing a
// packet takes several copies of it.
constexpr std::uint64_t kXmpWorkPerByte = 32;
constexpr std::uint64_t kXmpWorkSlack = std::uint64_t(16) << 20;

// Counts what is written to it and keeps nothing.
class CountingBuffer final : public std::streambuf {
public:
    std::uint64_t count = 0;

protected:
    int_type overflow(int_type c) override
    {
        ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        count += std::uint64_t(n);
        return n;
    }
};

// The size of the input's XMP packet, without the XMP toolkit: Exiv2 lists
// the raw packet of the formats it knows the layout of; for the others the
// whole file bounds it. 0 for formats Exiv2 reads no XMP from.
std::uint64_t XmpPacketBound(Exiv2::Image& input, int type, std::uint64_t fileSize)
{
    const Exiv2::AccessMode mode = Exiv2::ImageFactory::checkMode(type, Exiv2::mdXmp);
    if (mode != Exiv2::amRead && mode != Exiv2::amReadWrite)
        return 0;
    try {
        CountingBuffer counter;
        std::ostream out(&counter);
        input.printStructure(out, Exiv2::kpsXMP, 0);
        return counter.count;
    } catch (const Exiv2::AnyError&) {
        return fileSize;
    }
}

// Whether `bytes` more memory could be had now: the address space under a
// limit, and the commit charge where the system keeps it strictly. Nothing
// is touched.
bool RoomFor(std::uint64_t bytes)
{
    if (bytes == 0)
        return true;
    if (bytes > std::uint64_t(SIZE_MAX / 2))
        return false;
    void* probe = ::mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    ::munmap(probe, std::size_t(bytes));
    return true;
}

// The input, opened once and checked before anything reads it: only a
// regular file is read, and opening does not block (a FIFO put in its place
// would wait for a writer). Exiv2 reaches it through the checked descriptor.
class InputFile {
public:
    explicit InputFile(const std::string& path)
        : file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
    {
        struct stat st;
        if (file.fd >= 0 && ::fstat(file.fd, &st) == 0) {
            regular = S_ISREG(st.st_mode);
            size = std::uint64_t(st.st_size);
        }
    }
    bool Opened() const { return file.fd >= 0; }
    bool Regular() const { return regular; }
    std::uint64_t Size() const { return size; }
    std::string Reach() const { return "/proc/self/fd/" + std::to_string(file.fd); }

private:
    FileDescriptor file;
    bool regular = false;
    std::uint64_t size = 0;
};

// A HEIF or AVIF input's EXIF and XMP, decoded as Exiv2 decodes those of
// the files it reads, with the orientation done (MarkUpright). False when a
// block is damaged or memory is short for the XMP toolkit.
bool DecodeHeifBlocks(const HeifMetadata& heif, Exiv2::ExifData& exif, bool& ownExif,
                      Exiv2::XmpData& xmp, Exiv2::ByteOrder& byteOrder)
{
    if (!heif.exif.empty()) {
        Exiv2::ExifData read;
        byteOrder =
            Exiv2::ExifParser::decode(read, reinterpret_cast<const Exiv2::byte*>(heif.exif.data()),
                                      std::uint32_t(heif.exif.size()));
        if (byteOrder == Exiv2::invalidByteOrder)
            return false;
        exif = CarriedExif(read, ownExif);
    }
    if (!heif.xmp.empty() && (!RoomFor(kXmpWorkPerByte * heif.xmp.size() + kXmpWorkSlack) ||
                              Exiv2::XmpParser::decode(xmp, heif.xmp) != 0))
        return false;
    MarkUpright(exif, xmp);
    return true;
}

// What the input says of itself, as Exiv2 read it.
struct InputMetadata {
    int type = Exiv2::ImageType::none;
    Exiv2::ByteOrder byteOrder = Exiv2::invalidByteOrder;
    bool ownExif = false; // anything beyond what the output restates
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    std::string icc;
};

// Reads the input's metadata. False when there is no room for its XMP or a
// HEIF input's blocks are damaged; an input Exiv2 cannot place has none.
bool ReadInput(const InputFile& inputFile, InputMetadata& read)
{
    // HEIF and AVIF: the blocks libheif reads, in place of Exiv2's.
    HeifMetadata heif;
    const HeifMetadataResult heifRead = inputFile.Opened()
                                            ? ReadHeifMetadata(inputFile.Reach(), heif)
                                            : HeifMetadataResult::NotHeif;
    if (heifRead == HeifMetadataResult::Failed)
        return false;
    if (heifRead == HeifMetadataResult::Read) {
        if (!DecodeHeifBlocks(heif, read.exif, read.ownExif, read.xmp, read.byteOrder))
            return false;
        read.icc = std::move(heif.icc);
        return true;
    }
    // A format Exiv2 does not know holds nothing it could copy. Telling the
    // formats apart can itself throw on a short file Exiv2 cannot place.
    if (inputFile.Opened()) {
        try {
            read.type = Exiv2::ImageFactory::getType(inputFile.Reach());
        } catch (const Exiv2::AnyError&) {
        }
    }
    if (read.type == Exiv2::ImageType::none)
        return true;
    Exiv2::Image::AutoPtr input = Exiv2::ImageFactory::open(inputFile.Reach());
    const std::uint64_t packet = XmpPacketBound(*input, read.type, inputFile.Size());
    if (packet > 0 && !RoomFor(kXmpWorkPerByte * packet + kXmpWorkSlack))
        return false;
    input->readMetadata();
    read.byteOrder = input->byteOrder();
    read.exif = CarriedExif(input->exifData(), read.ownExif);
    read.xmp = input->xmpData();
    read.iptc = input->iptcData();
    if (input->iccProfileDefined()) {
        const Exiv2::DataBuf* profile = input->iccProfile();
        read.icc.assign(reinterpret_cast<const char*>(profile->pData_),
                        std::size_t(profile->size_));
    }
    return true;
}

bool HasAnything(const InputMetadata& input, bool resolutionInExif)
{
    return input.ownExif || !input.xmp.empty() || !input.iptc.empty() || !input.icc.empty() ||
           resolutionInExif;
}

// The EXIF the output carries: `base` (what its writer put there), with the
// input's own tags over it and the enlarged image's facts.
Exiv2::ExifData MergedExif(Exiv2::ExifData base, InputMetadata& input, const EnlargedFacts& facts,
                           bool resolutionInExif)
{
    if (input.ownExif) {
        for (const Exiv2::Exifdatum& datum : input.exif) {
            const auto existing = base.findKey(Exiv2::ExifKey(datum.key()));
            if (existing != base.end())
                base.erase(existing);
        }
        for (const Exiv2::Exifdatum& datum : input.exif)
            base.add(datum);
        base["Exif.Photo.PixelXDimension"] = facts.width;
        base["Exif.Photo.PixelYDimension"] = facts.height;
    }
    if (input.type == Exiv2::ImageType::tiff)
        AccountForFlipsApplied(base, input.xmp);
    if ((!base.empty() || resolutionInExif) && facts.dpi > 0)
        SetResolution(base, facts.dpi);
    Exiv2::ExifThumb(base).erase();
    for (auto it = base.begin(); it != base.end();)
        it = it->groupName() == "Thumbnail" ? base.erase(it) : std::next(it);
    return base;
}

MetadataResult Copy(const InputFile& inputFile, const std::string& writtenPath, Format format,
                    const EnlargedFacts& facts)
{
    // JFIF cannot hold the resolution: EXIF carries it, input or not.
    const bool resolutionInExif = format == Format::Jpeg && facts.dpi > kMaxJfifDensity;
    InputMetadata input;
    if (!ReadInput(inputFile, input))
        return MetadataResult::Failed;
    if (!HasAnything(input, resolutionInExif))
        return MetadataResult::NothingToCopy;

    Exiv2::Image::AutoPtr output = Exiv2::ImageFactory::open(FileName(writtenPath));
    if (output->imageType() != ExivType(format))
        return MetadataResult::Failed;
    output->readMetadata();

    // What the writer put there (for a TIFF, the whole layout) stays; the
    // input adds what it has to say.
    const Exiv2::ExifData merged = MergedExif(output->exifData(), input, facts, resolutionInExif);
    if (!input.xmp.empty())
        MakeXmpTrue(input.xmp, facts);

    if (format != Format::Tiff && input.byteOrder != Exiv2::invalidByteOrder)
        output->setByteOrder(input.byteOrder);
    output->setExifData(merged);
    output->setXmpData(input.xmp);
    output->writeXmpFromPacket(false);
    output->setIptcData(input.iptc);
    if (!input.icc.empty()) {
        // The bytes are carried as they are: the input was read with them.
        Exiv2::DataBuf copy(reinterpret_cast<const Exiv2::byte*>(input.icc.data()),
                            long(input.icc.size()));
        output->setIccProfile(copy, false);
    }
    output->writeMetadata();
    if (format == Format::Png && !input.icc.empty() && !NameIccChunk(writtenPath))
        return MetadataResult::Failed;
    if (format == Format::Webp && !input.icc.empty() && !NameWebpIccChunk(writtenPath))
        return MetadataResult::Failed;
    return MetadataResult::Copied;
}

// Tags a TIFF written row by row records from its own settings, or that
// have no place in it: the interoperability directory belongs to JPEG's
// camera file layout.
bool RecordedByTiffWriter(const Exiv2::Exifdatum& datum)
{
    const std::string key = datum.key();
    return datum.groupName() == "Iop" || key == "Exif.Photo.InteroperabilityTag" ||
           key == "Exif.Image.XResolution" || key == "Exif.Image.YResolution" ||
           key == "Exif.Image.ResolutionUnit";
}

MetadataResult Carry(const InputFile& inputFile, Format format, const EnlargedFacts& facts,
                     CarriedMetadata& carried)
{
    const bool resolutionInExif = format == Format::Jpeg && facts.dpi > kMaxJfifDensity;
    InputMetadata input;
    if (!ReadInput(inputFile, input))
        return MetadataResult::Failed;
    if (!HasAnything(input, resolutionInExif))
        return MetadataResult::NothingToCopy;

    Exiv2::ExifData merged = MergedExif(Exiv2::ExifData(), input, facts, resolutionInExif);
    if (format == Format::Tiff) {
        for (auto it = merged.begin(); it != merged.end();)
            it = RecordedByTiffWriter(*it) ? merged.erase(it) : std::next(it);
    }
    if (!merged.empty()) {
        // A TIFF written row by row is little-endian; the others keep the
        // input's byte order, as Exiv2 writes them.
        const Exiv2::ByteOrder order =
            format != Format::Tiff && input.byteOrder != Exiv2::invalidByteOrder
                ? input.byteOrder
                : Exiv2::littleEndian;
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, merged);
        carried.exif.assign(blob.begin(), blob.end());
    }
    if (!input.xmp.empty()) {
        MakeXmpTrue(input.xmp, facts);
        if (Exiv2::XmpParser::encode(carried.xmp, input.xmp, Exiv2::XmpParser::useCompactFormat) >
            1)
            return MetadataResult::Failed;
    }
    if (!input.iptc.empty()) {
        const Exiv2::DataBuf records = Exiv2::IptcParser::encode(input.iptc);
        carried.iptc.assign(reinterpret_cast<const char*>(records.pData_),
                            std::size_t(records.size_));
    }
    carried.icc = std::move(input.icc);
    return MetadataResult::Copied;
}

} // namespace

MetadataResult CopyMetadata(const std::string& inputPath, const std::string& writtenPath,
                            const std::string& outputExtension, const EnlargedFacts& facts)
{
    const Format format = FormatOf(outputExtension);
    if (format == Format::Other)
        return MetadataResult::NothingToCopy;
    try {
        const InputFile input(inputPath);
        if (input.Opened() && !input.Regular())
            return MetadataResult::Failed;
        StartExiv2();
        const std::lock_guard<std::mutex> hold(ExivLock());
        return Copy(input, writtenPath, format, facts);
    } catch (...) {
        // Exiv2's errors, a damaged file's surprises and running out of
        // memory all mean the same here: the caller saves without metadata.
        return MetadataResult::Failed;
    }
}

MetadataResult ReadCarriedMetadata(const std::string& inputPath, const std::string& outputExtension,
                                   const EnlargedFacts& facts, CarriedMetadata& carried)
{
    carried = CarriedMetadata();
    const Format format = FormatOf(outputExtension);
    if (format == Format::Other)
        return MetadataResult::NothingToCopy;
    MetadataResult result = MetadataResult::Failed;
    try {
        const InputFile input(inputPath);
        if (input.Opened() && !input.Regular())
            return MetadataResult::Failed;
        StartExiv2();
        const std::lock_guard<std::mutex> hold(ExivLock());
        result = Carry(input, format, facts, carried);
    } catch (...) {
        // As for a copy: whatever went wrong, the output goes without.
    }
    if (result != MetadataResult::Copied)
        carried = CarriedMetadata();
    return result;
}

} // namespace quillon
