#include "batch/ReducedLoad.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <wx/intl.h>

#include "batch/FileSystemName.h"
#include "batch/input/InputCheck.h"
#include "batch/input/JpegRules.h"
#include "batch/stream/TiffOpen.h"

namespace quillon {

namespace {

enum class Failure { none, open, format, damaged, memory, kind, stopped };

wxString WhyOf(Failure failure)
{
    switch (failure) {
    case Failure::none:
        break;
    case Failure::open:
        return _("The file cannot be opened.");
    case Failure::format:
        return _("It is not a PNG, TIFF or JPEG file.");
    case Failure::memory:
        return _("It is too large for the memory available.");
    case Failure::kind:
        return _("It is a kind of TIFF that Quillon cannot read.");
    case Failure::stopped:
        return _("Loading was stopped.");
    case Failure::damaged:
        return _("It is damaged or cut short.");
    }
    return wxString();
}

// A regular file opened without waiting, closed with the object unless
// handed on.
class File {
public:
    explicit File(const wxString& path) : fd(OpenRegularFile(FileSystemBytes(path).c_str())) {}
    ~File()
    {
        if (fd >= 0)
            ::close(fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int Descriptor() const { return fd; }
    /// Gives the descriptor up to whoever closes it from now on.
    int Release()
    {
        const int handed = fd;
        fd = -1;
        return handed;
    }

private:
    int fd;
};

// Up to `count` bytes from the descriptor's position; fewer only at the end
// of the file or on an error.
std::size_t ReadUpTo(int fd, void* into, std::size_t count)
{
    std::size_t done = 0;
    auto* p = static_cast<unsigned char*>(into);
    while (done < count) {
        const ssize_t got = ::read(fd, p + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

ReducibleFormat FormatOfBytes(const unsigned char* b, std::size_t n)
{
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ReducibleFormat::png;
    if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0 ||
                   std::memcmp(b, "II+\0", 4) == 0 || std::memcmp(b, "MM\0+", 4) == 0))
        return ReducibleFormat::tiff;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return ReducibleFormat::jpeg;
    return ReducibleFormat::none;
}

// The first bytes say which format; the descriptor is back at the start.
ReducibleFormat FormatOf(int fd)
{
    unsigned char b[8];
    const std::size_t n = ReadUpTo(fd, b, sizeof b);
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return ReducibleFormat::none;
    return FormatOfBytes(b, n);
}

bool Stopped(const std::atomic<bool>& stop)
{
    return stop.load(std::memory_order_relaxed);
}

// A buffer of `count` elements, within the loader's limit.
template <class T> bool Obtain(std::vector<T>& buffer, std::uint64_t count)
{
    if (count > kMaxDecodeBytes / sizeof(T))
        return false;
    try {
        buffer.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The reduced picture for a width x height one and the sink that fills it
// from rows reduced already by `done` (a decoder's own scaling) on the way.
struct Target {
    ReducedPicture& picture;
    std::unique_ptr<ReducingRowSink> sink;

    Failure Prepare(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels,
                    std::uint32_t done = 1)
    {
        const std::uint32_t factor = ReducingRowSink::FactorFor(width, height, maxPixels);
        const std::uint64_t w = ReducingRowSink::ReducedSide(width, factor);
        const std::uint64_t h = ReducingRowSink::ReducedSide(height, factor);
        done = std::min(done, factor);
        if (!picture.image.Create(int(w), int(h), false))
            return Failure::memory;
        picture.width = width;
        picture.height = height;
        picture.factor = factor;
        sink = std::make_unique<ReducingRowSink>(ReducingRowSink::ReducedSide(width, done),
                                                 ReducingRowSink::ReducedSide(height, done),
                                                 factor / done, picture.image.GetData());
        // Reducing the decoder's rows by the rest gives the same size.
        if (!sink->Setup() || sink->ReducedWidth() != w || sink->ReducedHeight() != h)
            return Failure::memory;
        return Failure::none;
    }
};

// --- PNG ---------------------------------------------------------------------

// Everything libpng's long jumps may cross: the functions that call into it
// under setjmp hold no object with a destructor, and keep what they change
// here.
struct PngDecoding {
    png_structp png = nullptr;
    png_infop info = nullptr;
    int fd = -1;
    const std::atomic<bool>* stop = nullptr;
    Failure failure = Failure::damaged; // what a long jump means
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool interlaced = false;
    bool headerOnly = false; // stop once the size is known
    std::size_t rowBytes = 0;
    int channels = 0;
    int depth = 0;
    std::uint8_t* row = nullptr;
    ReducingRowSink* sink = nullptr; // rows in order
    std::uint32_t* sums = nullptr;   // or every pass into sums of the whole reduced picture
    std::uint32_t factor = 1;
    std::uint64_t reducedWidth = 0;

    PngDecoding() = default;
    PngDecoding(const PngDecoding&) = delete;
    PngDecoding& operator=(const PngDecoding&) = delete;
    ~PngDecoding()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

void OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp png, png_bytep bytes, std::size_t count)
{
    auto* d = static_cast<PngDecoding*>(png_get_io_ptr(png));
    if (Stopped(*d->stop)) {
        d->failure = Failure::stopped;
        png_error(png, "stopped");
    }
    if (ReadUpTo(d->fd, bytes, count) != count)
        png_error(png, "the file ends early");
}

// The header, and the transformations that make every row 8-bit RGB.
bool PngHeader(PngDecoding& d)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    // The format's own limit instead of libpng's default of a million.
    png_set_user_limits(d.png, 0x7fffffff, 0x7fffffff);
    png_set_read_fn(d.png, &d, OnPngRead);
    png_read_info(d.png, d.info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(d.png, d.info, &d.width, &d.height, &depth, &colour, &interlace, nullptr, nullptr);
    d.interlaced = interlace != PNG_INTERLACE_NONE;
    if (d.headerOnly)
        return true;
    // libpng's own row buffers, made (and cleared) by png_read_update_info,
    // take up to 8 bytes a pixel.
    if (std::uint64_t(d.width) * 8 > kMaxDecodeBytes) {
        d.failure = Failure::memory;
        return false;
    }
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(d.png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(d.png);
    if (depth == 16)
        png_set_strip_16(d.png);
    png_set_strip_alpha(d.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(d.png);
    png_read_update_info(d.png, d.info);
    d.rowBytes = png_get_rowbytes(d.png, d.info);
    d.channels = png_get_channels(d.png, d.info);
    d.depth = png_get_bit_depth(d.png, d.info);
    return true;
}

bool PngRows(PngDecoding& d)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    for (png_uint_32 y = 0; y < d.height; ++y) {
        if (Stopped(*d.stop)) {
            d.failure = Failure::stopped;
            return false;
        }
        png_read_row(d.png, d.row, nullptr);
        d.sink->TakeRow(y, d.row);
    }
    return true;
}

// The seven passes of an interlaced file, each a sub-picture of the whole,
// added into the sums of the blocks their pixels fall in.
bool PngPasses(PngDecoding& d)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    for (int pass = 0; pass < 7; ++pass) {
        const png_uint_32 columns = PNG_PASS_COLS(d.width, pass);
        const png_uint_32 rows = PNG_PASS_ROWS(d.height, pass);
        if (columns == 0 || rows == 0)
            continue; // libpng skips empty passes too
        for (png_uint_32 r = 0; r < rows; ++r) {
            if (Stopped(*d.stop)) {
                d.failure = Failure::stopped;
                return false;
            }
            png_read_row(d.png, d.row, nullptr);
            const std::uint64_t y = PNG_ROW_FROM_PASS_ROW(std::uint64_t(r), pass);
            std::uint32_t* line = d.sums + (y / d.factor) * d.reducedWidth * 3;
            const std::uint8_t* p = d.row;
            for (png_uint_32 i = 0; i < columns; ++i, p += 3) {
                std::uint32_t* s =
                    line + (PNG_COL_FROM_PASS_COL(std::uint64_t(i), pass) / d.factor) * 3;
                s[0] += p[0];
                s[1] += p[1];
                s[2] += p[2];
            }
        }
    }
    return true;
}

// The rounded means of the sums of an interlaced file's blocks.
void WriteMeans(const std::uint32_t* sums, std::uint64_t width, std::uint64_t height,
                std::uint32_t factor, std::uint8_t* to)
{
    const std::uint64_t rw = ReducingRowSink::ReducedSide(width, factor);
    const std::uint64_t rh = ReducingRowSink::ReducedSide(height, factor);
    for (std::uint64_t ry = 0; ry < rh; ++ry) {
        const std::uint64_t rows = std::min<std::uint64_t>(factor, height - ry * factor);
        for (std::uint64_t rx = 0; rx < rw; ++rx) {
            const std::uint64_t count = rows * std::min<std::uint64_t>(factor, width - rx * factor);
            for (int c = 0; c < 3; ++c, ++sums, ++to)
                *to = std::uint8_t((*sums + count / 2) / count);
        }
    }
}

Failure OpenPng(PngDecoding& d, int fd, const std::atomic<bool>& stop, bool headerOnly = false)
{
    d.fd = fd;
    d.stop = &stop;
    d.headerOnly = headerOnly;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, OnPngError, OnPngWarning);
    if (d.png == nullptr)
        return Failure::memory;
    d.info = png_create_info_struct(d.png);
    if (d.info == nullptr)
        return Failure::memory;
    if (!PngHeader(d))
        return d.failure;
    if (headerOnly)
        return Failure::none;
    if (d.width == 0 || d.height == 0 || d.channels != 3 || d.depth != 8 ||
        d.rowBytes != std::size_t(d.width) * 3)
        return Failure::damaged;
    return Failure::none;
}

Failure LoadPng(int fd, const std::atomic<bool>& stop, std::uint64_t maxPixels,
                ReducedPicture& picture)
{
    PngDecoding d;
    Failure failure = OpenPng(d, fd, stop);
    if (failure != Failure::none)
        return failure;
    std::vector<std::uint8_t> row;
    std::vector<std::uint32_t> sums;
    if (!Obtain(row, d.rowBytes))
        return Failure::memory;
    d.row = row.data();
    Target target{picture, nullptr};
    if ((failure = target.Prepare(d.width, d.height, maxPixels)) != Failure::none)
        return failure;
    if (!d.interlaced) {
        d.sink = target.sink.get();
        return PngRows(d) ? Failure::none : d.failure;
    }
    d.factor = picture.factor;
    d.reducedWidth = std::uint64_t(picture.image.GetWidth());
    // A block's sum fits 32 bits up to 4096 x 4096 pixels of 255.
    const std::uint64_t samples = d.reducedWidth * std::uint64_t(picture.image.GetHeight()) * 3;
    if (d.factor > 4096 || !Obtain(sums, samples))
        return Failure::memory;
    d.sums = sums.data();
    if (!PngPasses(d))
        return d.failure;
    WriteMeans(d.sums, d.width, d.height, d.factor, picture.image.GetData());
    return Failure::none;
}

// --- JPEG --------------------------------------------------------------------

struct JpegSource {
    jpeg_source_mgr pub;
    int fd;
    const std::atomic<bool>* stop;
    bool ended;
    JOCTET buffer[65536];
};

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    Failure failure;
};

// Everything libjpeg's jumps may cross, as for PNG.
struct JpegDecoding {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    JpegSource source;
    jpeg_progress_mgr progress;
    bool created;
    bool cmyk;
    unsigned scale;
    ReducingRowSink* sink;
    std::uint64_t sinkWidth; // the rows the sink expects
    std::uint64_t sinkHeight;
};

void InitJpegSource(j_decompress_ptr) {}
void TermJpegSource(j_decompress_ptr) {}

[[noreturn]] void StopJpeg(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (errors->failure == Failure::damaged) {
        const int code = cinfo->err->msg_code;
        if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ||
            code == JERR_WIDTH_OVERFLOW)
            errors->failure = Failure::memory;
    }
    std::longjmp(errors->jump, 1);
}

// When the data runs out, an end-of-image marker stands in for the rest (as
// in libjpeg's own sources); the decoder's warning that it still needed data
// then ends the decoding as damage.
boolean FillJpegInput(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
    if (Stopped(*source->stop)) {
        reinterpret_cast<JpegErrors*>(cinfo->err)->failure = Failure::stopped;
        std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
    }
    std::size_t got =
        source->ended ? 0 : ReadUpTo(source->fd, source->buffer, sizeof source->buffer);
    if (got == 0) {
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
        source->ended = true;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = got;
    return TRUE;
}

void SkipJpegInput(j_decompress_ptr cinfo, long count)
{
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
    while (count > long(source->pub.bytes_in_buffer)) {
        count -= long(source->pub.bytes_in_buffer);
        FillJpegInput(cinfo);
    }
    if (count > 0) {
        source->pub.next_input_byte += count;
        source->pub.bytes_in_buffer -= std::size_t(count);
    }
}

void WarnJpeg(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // a trace message
    if (input::JpegWarningIsDamage(cinfo->err->msg_code))
        StopJpeg(cinfo);
    ++cinfo->err->num_warnings;
}

void QuietJpeg(j_common_ptr) {}

void CountJpegScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > input::kMaxJpegScans)
        StopJpeg(cinfo);
}

bool JpegHeader(JpegDecoding& d)
{
    std::memset(&d.cinfo, 0, sizeof d.cinfo);
    d.created = false;
    d.cinfo.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = StopJpeg;
    d.errors.pub.emit_message = WarnJpeg;
    d.errors.pub.output_message = QuietJpeg;
    d.errors.failure = Failure::damaged;
    if (setjmp(d.errors.jump) != 0)
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    // Beyond this the coefficients of a progressive file would be kept in
    // memory: libjpeg refuses (it has no backing store).
    d.cinfo.mem->max_memory_to_use = long(kMaxDecodeBytes);
    d.source.pub.init_source = InitJpegSource;
    d.source.pub.fill_input_buffer = FillJpegInput;
    d.source.pub.skip_input_data = SkipJpegInput;
    d.source.pub.resync_to_restart = jpeg_resync_to_restart;
    d.source.pub.term_source = TermJpegSource;
    d.source.pub.bytes_in_buffer = 0;
    d.source.pub.next_input_byte = nullptr;
    d.source.ended = false;
    d.cinfo.src = &d.source.pub;
    d.progress.progress_monitor = CountJpegScans;
    d.cinfo.progress = &d.progress;
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

bool JpegRows(JpegDecoding& d)
{
    if (setjmp(d.errors.jump) != 0)
        return false;
    d.cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = d.cmyk ? JCS_CMYK : JCS_RGB;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = d.scale;
    jpeg_start_decompress(&d.cinfo);
    if (d.cinfo.output_width != d.sinkWidth || d.cinfo.output_height != d.sinkHeight)
        ERREXIT(&d.cinfo, JERR_EMPTY_IMAGE);
    const JDIMENSION width = d.cinfo.output_width;
    const unsigned components = d.cmyk ? 4 : 3;
    auto* pool = reinterpret_cast<j_common_ptr>(&d.cinfo);
    JSAMPARRAY row = (*d.cinfo.mem->alloc_sarray)(pool, JPOOL_IMAGE, width * components, 1);
    JSAMPARRAY rgb = (*d.cinfo.mem->alloc_sarray)(pool, JPOOL_IMAGE, width * 3, 1);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        if (Stopped(*d.source.stop)) {
            d.errors.failure = Failure::stopped;
            return false;
        }
        const JDIMENSION y = d.cinfo.output_scanline;
        if (jpeg_read_scanlines(&d.cinfo, row, 1) != 1)
            ERREXIT(&d.cinfo, JERR_INPUT_EOF);
        if (d.cmyk) {
            const JSAMPLE* in = row[0];
            JSAMPLE* out = rgb[0];
            for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = input::JpegCmykToRgb(in[0], in[3]);
                out[1] = input::JpegCmykToRgb(in[1], in[3]);
                out[2] = input::JpegCmykToRgb(in[2], in[3]);
            }
        }
        d.sink->TakeRow(y, d.cmyk ? rgb[0] : row[0]);
    }
    // Arithmetic-coded data says nothing when it runs out, and a file of
    // several scans may run out between two: such files must end properly.
    if ((d.cinfo.arith_code || jpeg_has_multiple_scans(&d.cinfo)) && d.source.ended)
        ERREXIT(&d.cinfo, JERR_INPUT_EOF);
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

// The decoding's state is large (the input buffer) and must not move.
struct JpegHandle {
    std::unique_ptr<JpegDecoding> d{new (std::nothrow) JpegDecoding()};
    ~JpegHandle()
    {
        if (d != nullptr && d->created)
            jpeg_destroy_decompress(&d->cinfo);
    }
};

Failure OpenJpeg(JpegHandle& handle, int fd, const std::atomic<bool>& stop)
{
    if (handle.d == nullptr)
        return Failure::memory;
    JpegDecoding& d = *handle.d;
    d.source.fd = fd;
    d.source.stop = &stop;
    if (!JpegHeader(d))
        return d.errors.failure;
    if (d.cinfo.image_width == 0 || d.cinfo.image_height == 0)
        return Failure::damaged;
    return Failure::none;
}

Failure LoadJpeg(int fd, const std::atomic<bool>& stop, std::uint64_t maxPixels,
                 ReducedPicture& picture)
{
    JpegHandle handle;
    Failure failure = OpenJpeg(handle, fd, stop);
    if (failure != Failure::none)
        return failure;
    JpegDecoding& d = *handle.d;
    const std::uint64_t width = d.cinfo.image_width, height = d.cinfo.image_height;
    // libjpeg scales by 1/2, 1/4 or 1/8 while decoding, the sink the rest.
    d.scale = std::min<std::uint32_t>(ReducingRowSink::FactorFor(width, height, maxPixels), 8);
    Target target{picture, nullptr};
    if ((failure = target.Prepare(width, height, maxPixels, d.scale)) != Failure::none)
        return failure;
    d.sink = target.sink.get();
    d.sinkWidth = ReducingRowSink::ReducedSide(width, d.scale);
    d.sinkHeight = ReducingRowSink::ReducedSide(height, d.scale);
    if (!JpegRows(d))
        return d.errors.failure;
    return d.sink->Complete() ? Failure::none : Failure::damaged;
}

// --- TIFF --------------------------------------------------------------------

// A TIFF opened through libtiff with a cap on every allocation it makes;
// the descriptor is closed with it.
class TiffFile {
public:
    explicit TiffFile(File& file)
        : tiff(OpenTiffQuietly(file.Descriptor(), "picture", kMaxDecodeBytes))
    {
        if (tiff != nullptr)
            file.Release();
    }
    ~TiffFile()
    {
        if (tiff != nullptr)
            TIFFClose(tiff);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    TIFF* tiff = nullptr;
    /// A buffer of ours for libtiff's raw data, when it is given one: it
    /// stays until the file is closed.
    std::vector<std::uint8_t> raw;
};

struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t photometric = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    bool hasPhotometric = false;
    bool tiled = false;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;

    // 8-bit RGB or grey without alpha, samples side by side: read as they
    // are. (With alpha, libtiff's RGBA interface premultiplies the colours,
    // and the toolkit's reader shows that.)
    bool Plain() const
    {
        const bool rgb = photometric == PHOTOMETRIC_RGB && samples == 3;
        const bool grey =
            (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
            samples == 1;
        return hasPhotometric && bits == 8 && format == SAMPLEFORMAT_UINT &&
               planar == PLANARCONFIG_CONTIG && (rgb || grey);
    }
};

bool ReadLayout(TIFF* tiff, TiffLayout& l)
{
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height) || l.width == 0 || l.height == 0)
        return false;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &l.orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &l.compression);
    l.hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric) == 1;
    l.tiled = TIFFIsTiled(tiff) != 0;
    if (l.tiled && (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &l.tileWidth) ||
                    !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &l.tileHeight) || l.tileWidth == 0 ||
                    l.tileHeight == 0))
        return false;
    return true;
}

// One plain pixel's samples as RGB.
void PlainToRgb(const TiffLayout& l, const std::uint8_t* in, std::uint8_t* out, std::uint32_t count)
{
    if (l.photometric == PHOTOMETRIC_RGB) {
        for (std::uint32_t x = 0; x < count; ++x, in += l.samples, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        return;
    }
    const std::uint8_t invert = l.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
    for (std::uint32_t x = 0; x < count; ++x, in += l.samples, out += 3)
        out[0] = out[1] = out[2] = std::uint8_t(in[0] ^ invert);
}

Failure PlainStrips(TIFF* tiff, const TiffLayout& l, const std::atomic<bool>& stop,
                    ReducingRowSink& sink)
{
    const tmsize_t line = TIFFScanlineSize(tiff);
    std::vector<std::uint8_t> in, rgb;
    if (line < tmsize_t(l.width) * l.samples)
        return Failure::damaged;
    if (!Obtain(in, std::uint64_t(line)) || !Obtain(rgb, std::uint64_t(l.width) * 3))
        return Failure::memory;
    for (std::uint32_t y = 0; y < l.height; ++y) {
        if (Stopped(stop))
            return Failure::stopped;
        if (TIFFReadScanline(tiff, in.data(), y, 0) < 0)
            return Failure::damaged;
        PlainToRgb(l, in.data(), rgb.data(), l.width);
        sink.TakeRow(y, rgb.data());
    }
    return Failure::none;
}

Failure PlainTiles(TIFF* tiff, const TiffLayout& l, const std::atomic<bool>& stop,
                   ReducingRowSink& sink)
{
    const tmsize_t tileBytes = TIFFTileSize(tiff);
    const std::uint64_t tileRow = std::uint64_t(l.tileWidth) * l.samples;
    std::vector<std::uint8_t> tile, band;
    if (tileBytes <= 0 || std::uint64_t(tileBytes) < tileRow * l.tileHeight)
        return Failure::damaged;
    const std::uint64_t bandRow = std::uint64_t(l.width) * 3;
    if (!Obtain(tile, std::uint64_t(tileBytes)) || !Obtain(band, bandRow * l.tileHeight))
        return Failure::memory;
    for (std::uint32_t top = 0; top < l.height; top += std::min(l.tileHeight, l.height - top)) {
        const std::uint32_t rows = std::min(l.tileHeight, l.height - top);
        for (std::uint32_t left = 0; left < l.width;
             left += std::min(l.tileWidth, l.width - left)) {
            if (Stopped(stop))
                return Failure::stopped;
            if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0)
                return Failure::damaged;
            const std::uint32_t columns = std::min(l.tileWidth, l.width - left);
            for (std::uint32_t r = 0; r < rows; ++r)
                PlainToRgb(l, tile.data() + r * tileRow, band.data() + r * bandRow + left * 3,
                           columns);
        }
        for (std::uint32_t r = 0; r < rows; ++r)
            sink.TakeRow(std::uint64_t(top) + r, band.data() + r * bandRow);
    }
    return Failure::none;
}

// Any other kind through libtiff's RGBA interface, a strip or a row of tiles
// at a time, in the file's own orientation (flipped at the end like the
// plain kinds).
Failure RgbaBands(TiffFile& file, const TiffLayout& l, const std::atomic<bool>& stop,
                  ReducingRowSink& sink)
{
    TIFF* tiff = file.tiff;
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message))
        return Failure::kind;
    std::uint32_t band = l.tileHeight;
    if (!l.tiled) {
        std::uint32_t rowsPerStrip = l.height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        band = rowsPerStrip;
    }
    band = std::clamp<std::uint32_t>(band, 1, l.height);
    std::vector<std::uint32_t> raster;
    std::vector<std::uint8_t> rgb;
    // The interface numbers rows with an int.
    if (l.height > std::uint32_t(INT_MAX) || !Obtain(raster, std::uint64_t(l.width) * band) ||
        !Obtain(rgb, std::uint64_t(l.width) * 3))
        return Failure::memory;
    // libtiff 4.5 refuses the first uncompressed tile of every read through
    // this interface unless the buffer for raw data is exactly one tile
    // (its own is rounded up to whole KiB): give it one.
    if (l.tiled && l.compression == COMPRESSION_NONE) {
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        if (tileBytes <= 0 || !Obtain(file.raw, std::uint64_t(tileBytes)))
            return Failure::memory;
        TIFFReadBufferSetup(tiff, file.raw.data(), tileBytes);
    }
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message))
        return Failure::kind;
    image.req_orientation = image.orientation; // no flips here
    Failure failure = Failure::none;
    for (std::uint64_t top = 0; top < l.height && failure == Failure::none; top += band) {
        const auto rows = std::uint32_t(std::min<std::uint64_t>(band, l.height - top));
        image.row_offset = int(top);
        image.col_offset = 0;
        if (Stopped(stop)) {
            failure = Failure::stopped;
        } else if (!TIFFRGBAImageGet(&image, raster.data(), l.width, rows)) {
            failure = Failure::damaged;
        } else {
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint32_t* in = raster.data() + std::size_t(r) * l.width;
                std::uint8_t* out = rgb.data();
                for (std::uint32_t x = 0; x < l.width; ++x, out += 3) {
                    out[0] = std::uint8_t(TIFFGetR(in[x]));
                    out[1] = std::uint8_t(TIFFGetG(in[x]));
                    out[2] = std::uint8_t(TIFFGetB(in[x]));
                }
                sink.TakeRow(top + r, rgb.data());
            }
        }
    }
    TIFFRGBAImageEnd(&image);
    return failure;
}

Failure LoadTiff(File& file, const std::atomic<bool>& stop, std::uint64_t maxPixels,
                 ReducedPicture& picture)
{
    TiffFile opened(file);
    TiffLayout l;
    if (opened.tiff == nullptr || !ReadLayout(opened.tiff, l))
        return Failure::damaged;
    Target target{picture, nullptr};
    Failure failure = target.Prepare(l.width, l.height, maxPixels);
    if (failure != Failure::none)
        return failure;
    if (!l.Plain())
        failure = RgbaBands(opened, l, stop, *target.sink);
    else if (l.tiled)
        failure = PlainTiles(opened.tiff, l, stop, *target.sink);
    else
        failure = PlainStrips(opened.tiff, l, stop, *target.sink);
    if (failure != Failure::none)
        return failure;
    if (!target.sink->Complete())
        return Failure::damaged;
    // The mirroring part of the orientation, as the toolkit's reader shows
    // the picture (libtiff's RGBA interface asked for the top left corner
    // first): the right side first for 2, 3, 6 and 7, the bottom first for
    // 3, 4, 7 and 8.
    const unsigned o = l.orientation;
    if (o == 2 || o == 3 || o == 6 || o == 7)
        picture.image = picture.image.Mirror(true);
    if (o == 3 || o == 4 || o == 7 || o == 8)
        picture.image = picture.image.Mirror(false);
    return picture.image.IsOk() ? Failure::none : Failure::memory;
}

Failure Load(const wxString& path, const std::atomic<bool>& stop, std::uint64_t maxPixels,
             ReducedPicture& picture)
{
    File file(path);
    if (file.Descriptor() < 0)
        return Failure::open;
    switch (FormatOf(file.Descriptor())) {
    case ReducibleFormat::png:
        return LoadPng(file.Descriptor(), stop, maxPixels, picture);
    case ReducibleFormat::jpeg:
        return LoadJpeg(file.Descriptor(), stop, maxPixels, picture);
    case ReducibleFormat::tiff:
        return LoadTiff(file, stop, maxPixels, picture);
    case ReducibleFormat::none:
        break;
    }
    return Failure::format;
}

} // namespace

ReducibleFormat ReducibleFormatOf(const wxString& path)
{
    const File file(path);
    return file.Descriptor() < 0 ? ReducibleFormat::none : FormatOf(file.Descriptor());
}

bool ReadReducibleSize(const wxString& path, std::uint64_t& width, std::uint64_t& height)
{
    File file(path);
    if (file.Descriptor() < 0)
        return false;
    const std::atomic<bool> going{false};
    switch (FormatOf(file.Descriptor())) {
    case ReducibleFormat::png: {
        PngDecoding d;
        if (OpenPng(d, file.Descriptor(), going, true) != Failure::none)
            return false;
        width = d.width;
        height = d.height;
        return true;
    }
    case ReducibleFormat::jpeg: {
        JpegHandle handle;
        if (OpenJpeg(handle, file.Descriptor(), going) != Failure::none)
            return false;
        width = handle.d->cinfo.image_width;
        height = handle.d->cinfo.image_height;
        return true;
    }
    case ReducibleFormat::tiff: {
        TiffFile opened(file);
        TiffLayout l;
        if (opened.tiff == nullptr || !ReadLayout(opened.tiff, l))
            return false;
        width = l.width;
        height = l.height;
        return true;
    }
    case ReducibleFormat::none:
        break;
    }
    return false;
}

bool LoadReduced(const wxString& path, const std::atomic<bool>& stop, ReducedPicture& picture,
                 wxString& why, std::uint64_t maxPixels)
{
    picture = ReducedPicture();
    Failure failure = Failure::memory;
    try {
        failure = Load(path, stop, maxPixels, picture);
    } catch (const std::bad_alloc&) {
        // The toolkit's image and the sink are made with new; the loads run
        // on threads of their own, where nothing may escape.
    }
    if (failure == Failure::none && Stopped(stop))
        failure = Failure::stopped;
    if (failure == Failure::none) {
        why.clear();
        return true;
    }
    picture = ReducedPicture();
    why = WhyOf(failure);
    return false;
}

} // namespace quillon
