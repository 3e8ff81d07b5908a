// Reading big pictures reduced: PNG, TIFF and JPEG of every kind give the
// box reduction of the picture the toolkit's reader shows (exactly for the
// lossless formats, closely for JPEG, which libjpeg scales while decoding),
// at factors forced by small budgets; the size comes from the header alone;
// damaged, cut-short and hostile files are a line of text, never a crash and
// never a word on stderr; a stop ends the load; and a picture far larger than
// the memory allowed is read within it.
#include "batch/InputFiles.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "batch/ReducedLoad.h"
#include "batch/input/InputCheck.h"
#include "support/ChildProcess.h"
#include "support/ImageFiles.h"
#include "support/Sanitizers.h"

using namespace quillon;
using namespace quillon::test;

namespace {

wxString Wx(const std::string& path)
{
    return wxString::FromUTF8(path);
}

// Pixel (x, y) tells where it came from.
std::uint8_t Sample(int x, int y, int c)
{
    // The sums wrap modulo 256: channel 0 at (12, 5) is 12 * 23 + 5 * 7 = 311, stored as 55.
    // Neighbours differ strongly, so a block gathered from the wrong place gives another mean.
    return std::uint8_t(c == 0 ? x * 23 + y * 7 : c == 1 ? (x ^ y) * 19 : (x + 2 * y) * 41);
}

// The box reduction of an RGB picture, written out plainly.
wxImage BoxReduction(const wxImage& image, int f)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    // Rounded up, so a partial block at the right or bottom still gives a pixel: 37 columns at
    // factor 8 make (37 + 7) / 8 = 5 blocks, the last holding only columns 32 to 36.
    const int rw = (w + f - 1) / f, rh = (h + f - 1) / f;
    wxImage out(rw, rh, false);
    for (int ry = 0; ry < rh; ++ry)
        for (int rx = 0; rx < rw; ++rx) {
            // `count` grows with the pixels really visited, so an edge block is divided by its own
            // smaller number and not by f * f. It is at least 1, because the rounding above never
            // makes a block without pixels.
            unsigned sum[3] = {}, count = 0;
            for (int y = ry * f; y < std::min(h, (ry + 1) * f); ++y)
                for (int x = rx * f; x < std::min(w, (rx + 1) * f); ++x, ++count) {
                    sum[0] += image.GetRed(x, y);
                    sum[1] += image.GetGreen(x, y);
                    sum[2] += image.GetBlue(x, y);
                }
            // Adding half the count rounds to the nearest value, halves upwards: a sum of 10 over
            // 4 pixels gives (10 + 2) / 4 = 3. The exact comparisons depend on this rounding.
            out.SetRGB(rx, ry, std::uint8_t((sum[0] + count / 2) / count),
                       std::uint8_t((sum[1] + count / 2) / count),
                       std::uint8_t((sum[2] + count / 2) / count));
        }
    return out;
}

Bytes Pixels(const wxImage& image)
{
    // Only the RGB bytes are taken. wxImage keeps alpha in a plane of its own, so a difference in
    // alpha does not show here.
    return Bytes(reinterpret_cast<const char*>(image.GetData()),
                 size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3);
}

// The largest difference of any sample, and the mean one.
void Differences(const wxImage& a, const wxImage& b, int& largest, double& mean)
{
    // The loop runs over the bytes of `a` and indexes `b` alike, so both pictures must have the
    // same size; the caller asserts that first.
    const Bytes x = Pixels(a), y = Pixels(b);
    largest = 0;
    double total = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // Each byte passes through uint8_t because plain char may be signed: 0xFF against 0x00
        // must count as 255, not as 1.
        const int d = std::abs(int(std::uint8_t(x[i])) - int(std::uint8_t(y[i])));
        largest = std::max(largest, d);
        total += d;
    }
    mean = x.empty() ? 0 : total / double(x.size());
}

// --- Files made with the libraries themselves ---------------------------------

struct PngKind {
    // One of libpng's PNG_COLOR_TYPE_ constants; MakePng derives the number of channels from it.
    int colour;
    // Bits per sample, or per index for a palette picture, where it also sets the palette's
    // length.
    int depth;
    bool interlaced;
    bool transparency = false; // a tRNS chunk
};

// A PNG of w x h pixels of Sample() in the given colour type and depth.
Bytes MakePng(int w, int h, const PngKind& kind)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // libpng hands every finished piece to this callback, which appends it to `out` through the io
    // pointer. No flush function is needed for a buffer in memory.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<Bytes*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), kind.depth, kind.colour,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
        // One entry for every index the depth can express, so no pixel can point past the palette.
        // The products wrap: entry 7 is (259, 178, 637), stored as (3, 178, 125).
        for (int i = 0; i < (1 << kind.depth); ++i)
            palette.push_back({png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 91)});
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    png_byte alphas[4] = {0, 128, 255, 7};
    png_color_16 key{};
    key.gray = 3;
    // A palette picture takes the four alphas for its first four entries, and the later entries
    // stay opaque. Grey and RGB pictures are given no alphas, only the key colour.
    if (kind.transparency)
        png_set_tRNS(png, info, alphas, kind.colour == PNG_COLOR_TYPE_PALETTE ? 4 : 0, &key);
    png_write_info(png, info);
    // Lets the rows below hold one sample per byte at depths 1, 2 and 4, with libpng packing them
    // into bits. Without it such rows would be read as already packed.
    png_set_packing(png);
    const int channels = kind.colour == PNG_COLOR_TYPE_RGB          ? 3
                         : kind.colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : kind.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
    // Bytes a sample takes in memory, not in the file: the depths below 8 still use a whole byte
    // here.
    const int bytes = kind.depth == 16 ? 2 : 1;
    const int max = (1 << kind.depth) - 1;
    std::vector<png_byte> image(size_t(w * h * channels * bytes));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // A fourth channel, alpha, reuses the formula of channel 0, and the alpha of a
                // grey picture uses that of channel 1.
                const unsigned v = Sample(x, y, c % 3);
                // At 16 bits, v * 257 repeats the byte in both halves, and the 128 in odd columns
                // makes the low byte matter. Below 8 bits the value is scaled with rounding: v =
                // 200 at depth 4 gives (200 * 15 + 127) / 255 = 12. For a palette the result is
                // the index.
                const unsigned value = kind.depth == 16 ? v * 257 + (x & 1) * 128
                                       : kind.depth < 8 ? (v * max + 127) / 255
                                                        : v;
                png_byte* p = &image[size_t(((y * w + x) * channels + c) * bytes)];
                // PNG stores 16-bit samples with the high byte first, whatever the machine's own
                // order.
                if (bytes == 2) {
                    p[0] = png_byte(value >> 8);
                    p[1] = png_byte(value);
                } else {
                    p[0] = png_byte(value);
                }
            }
    // png_write_image needs all rows at once, since for an interlaced picture it goes over them
    // once for each pass.
    std::vector<png_bytep> rows;
    for (int y = 0; y < h; ++y)
        rows.push_back(&image[size_t(y * w * channels * bytes)]);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The defaults describe a plain RGB picture of 8 bits in uncompressed strips, so a test names only
// what differs. Tiles need contiguous samples, as the tile branch of MakeTiff writes plane 0 only.
struct TiffKind {
    int samples = 3;
    int bits = 8;
    int photometric = PHOTOMETRIC_RGB;
    int planar = PLANARCONFIG_CONTIG;
    int compression = COMPRESSION_NONE;
    int orientation = ORIENTATION_TOPLEFT;
    int tile = 0;         // tile side, 0 for strips
    int rowsPerStrip = 0; // 0 for libtiff's default
};

// A TIFF of w x h pixels of Sample() written by libtiff to `path`.
void MakeTiff(const std::string& path, int w, int h, const TiffKind& kind)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // A failed ASSERT leaves only this function; the caller carries on with whatever is at the
    // path.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(kind.samples));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(kind.bits));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t(kind.photometric));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, std::uint16_t(kind.planar));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t(kind.compression));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, std::uint16_t(kind.orientation));
    // Two or four samples are one more than grey or RGB needs. The extra one has to be declared,
    // here as alpha that is not multiplied into the colours.
    if (kind.samples == 4 || kind.samples == 2) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<std::uint16_t> map[3];
    if (kind.photometric == PHOTOMETRIC_PALETTE) {
        // TIFF colour maps are three arrays of 16-bit values, one per channel. For i = 20 and c =
        // 1, 20 * 57 = 1140 becomes 116 modulo 256, and 116 * 257 = 29812 has 116 as its high
        // byte, so nothing is lost on the way back to 8 bits.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < (1 << kind.bits); ++i)
                map[c].push_back(std::uint16_t((i * (c * 40 + 17)) % 256 * 257));
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    // Whole bytes only: `bits` must be 8 or 16, as a smaller depth would give 0 and empty buffers.
    const int bytes = kind.bits / 8;
    // Samples lying side by side in one buffer. With separate planes a row holds a single channel.
    const int perPixel = kind.planar == PLANARCONFIG_CONTIG ? kind.samples : 1;
    // A palette index is kept below the map's length by the remainder. At 16 bits the odd rows get
    // 100 added, so that the low byte is not just a copy of the high one.
    auto value = [&](int x, int y, int s) -> unsigned {
        if (kind.photometric == PHOTOMETRIC_PALETTE)
            return Sample(x, y, 0) % (1u << kind.bits);
        const unsigned v = Sample(x, y, s % 3);
        return kind.bits == 16 ? v * 257 + (y & 1) * 100 : v;
    };
    // Stores one sample of one or two bytes. The two-byte copy takes the start of `v`, which is
    // its low half on a little-endian machine.
    auto put = [&](std::uint8_t* at, unsigned v) {
        if (bytes == 2)
            std::memcpy(at, &v, 2); // this machine's order, as libtiff takes it
        else
            *at = std::uint8_t(v);
    };
    if (kind.tile == 0) {
        // The strip height has to be fixed before the first row is written. A height above the
        // picture's, such as 1000 for 23 rows, puts everything into one strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                     std::uint32_t(kind.rowsPerStrip > 0 ? kind.rowsPerStrip
                                                         : TIFFDefaultStripSize(tiff, 0)));
        std::vector<std::uint8_t> row(size_t(w * perPixel * bytes));
        const int planes = kind.planar == PLANARCONFIG_CONTIG ? 1 : kind.samples;
        // With separate planes all rows of one channel are written before the next channel begins,
        // in rising order, as a strip compressor needs them. Contiguous samples make one round
        // with plane 0.
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < h; ++y) {
                // When a row holds one sample per pixel the channel comes from `plane`, otherwise
                // from `s`. For contiguous grey both are 0.
                for (int x = 0; x < w; ++x)
                    for (int s = 0; s < perPixel; ++s)
                        put(&row[size_t((x * perPixel + s) * bytes)],
                            value(x, y, perPixel == 1 ? plane : s));
                ASSERT_EQ(
                    TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), std::uint16_t(plane)), 1);
            }
    } else {
        // The TIFF standard wants tile sides that are multiples of 16, which the callers must keep
        // to.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, std::uint32_t(kind.tile));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, std::uint32_t(kind.tile));
        // A tile in the file always has its full size, also where it reaches over the picture's
        // edge: 37 columns in tiles of 16 start at 0, 16 and 32, and the last tile uses 5 of its
        // columns.
        std::vector<std::uint8_t> tile(size_t(kind.tile * kind.tile * perPixel * bytes));
        for (int top = 0; top < h; top += kind.tile)
            for (int left = 0; left < w; left += kind.tile) {
                // The buffer is shared by all tiles, so it is cleared first; otherwise the part
                // beyond the edge would hold pixels of the tile before.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = top; y < std::min(h, top + kind.tile); ++y)
                    for (int x = left; x < std::min(w, left + kind.tile); ++x)
                        for (int s = 0; s < perPixel; ++s)
                            put(&tile[size_t((((y - top) * kind.tile + x - left) * perPixel + s) *
                                             bytes)],
                                value(x, y, s));
                ASSERT_GE(
                    TIFFWriteTile(tiff, tile.data(), std::uint32_t(left), std::uint32_t(top), 0, 0),
                    0);
            }
    }
    // Closing writes out the last data and the directory, so the file can be read only after this.
    TIFFClose(tiff);
}

// libjpeg's writer: grey (1), colour (3) or CMYK as Adobe writes it (4).
Bytes MakeJpeg(int w, int h, int components, bool progressive = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it, and must live as long as `cinfo`.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Starting from null makes libjpeg allocate the buffer itself and replace it as it grows. The
    // pointer and size are final only after jpeg_finish_compress, and the memory is then ours to
    // free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Derives its settings from `in_color_space`, so that must be set before. The colour space and
    // the progressive script come after, because this call would reset them, and the script
    // depends on the colour space.
    jpeg_set_defaults(&cinfo);
    // libjpeg would otherwise store CMYK as it is. Choosing YCCK also makes it write the Adobe
    // marker.
    if (components == 4)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(w * components));
    // Samples lie between 40 and 167: x = 100, y = 10, c = 1 gives 380, then 124 modulo 256, then
    // 62 + 40 = 102. Where the sum passes a multiple of 256 the value falls back towards 40, so a
    // few sharp edges remain.
    for (int y = 0; y < h; ++y) {
        // Smooth, as photographs are, so that scaling while decoding stays
        // close to the box reduction.
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c)
                row[size_t(x * components + c)] = JSAMPLE((x * 3 + y * 2 + c * 60) % 256 / 2 + 40);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied before the buffer is freed; jpeg_destroy_compress does not free it.
    Bytes b(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return b;
}

// A JPEG whose frame header (the first start-of-frame marker) claims w x h.
Bytes WithFrameSize(Bytes jpeg, unsigned w, unsigned h)
{
    // Walks the segments from just behind the two-byte start marker. The bound of nine bytes
    // covers all that is read or changed in a frame header, up to the end of its width.
    for (size_t at = 2; at + 9 <= jpeg.size();) {
        const auto marker = std::uint8_t(jpeg[at + 1]);
        // 0xC0 to 0xC2 are the baseline, extended and progressive frames. Behind the marker come
        // two bytes of length and one of precision, then the height at offset 5 and the width at
        // 7.
        if (marker >= 0xC0 && marker <= 0xC2) {
            PutBe16(jpeg, at + 5, h);
            PutBe16(jpeg, at + 7, w);
            return jpeg;
        }
        // The length counts its own two bytes but not the marker's, hence the extra 2: a segment
        // at 2 with length 16 is followed by one at 20.
        at += 2 + (std::uint8_t(jpeg[at + 2]) << 8 | std::uint8_t(jpeg[at + 3]));
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// Everything written to the standard error while it lives is kept aside.
class CapturedStderr {
public:
    // The swap is made on descriptor 2 and not on the stream, so text that a C library prints is
    // caught as well.
    CapturedStderr() : file(std::tmpfile())
    {
        // Text still buffered from before belongs to the real standard error and must leave before
        // the descriptor changes.
        std::fflush(stderr);
        saved = dup(2);
        dup2(fileno(file), 2);
    }
    ~CapturedStderr()
    {
        // Restores the standard error even when a test leaves its scope early. It has to happen
        // before the file is closed, since Release still reads from it.
        Release();
        std::fclose(file);
    }
    /// Puts the standard error back and says what was written meanwhile.
    std::string Release()
    {
        // `saved` is -1 once the descriptor is back, so a second call skips this part and only
        // reads the text again.
        if (saved >= 0) {
            // Flushing must come before the descriptor is put back, or buffered text would escape
            // to the real standard error and be missed.
            std::fflush(stderr);
            dup2(saved, 2);
            close(saved);
            saved = -1;
        }
        // Descriptor 2 shared its offset with this file, so the position now equals the number of
        // bytes written through it.
        std::string text(size_t(std::ftell(file)), '\0');
        std::rewind(file);
        text.resize(std::fread(text.data(), 1, text.size(), file));
        return text;
    }

private:
    std::FILE* file;
    // The duplicate of the real standard error, or -1 when nothing is being captured.
    int saved = -1;
};

// The result of one LoadReduced call with both of its outputs, so that a test can look at a
// failure's text and at the picture left behind.
struct Load {
    bool ok = false;
    ReducedPicture picture;
    wxString why;
};

Load LoadAt(const std::string& path, std::uint64_t budget = ReducingRowSink::kMaxPixels)
{
    Load load;
    // Never set, so a load made through this helper cannot end by being stopped.
    const std::atomic<bool> stop{false};
    load.ok = LoadReduced(Wx(path), stop, load.picture, load.why, budget);
    return load;
}

// What the toolkit's reader (through the input library) shows of the file.
wxImage Whole(const std::string& path)
{
    wxImage image;
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure
    // the caller finds out by checking the returned picture.
    EXPECT_TRUE(LoadInputImage(Wx(path), image, PictureLimit::output)) << path;
    return image;
}

// A budget that gives a w x h picture the factor f.
std::uint64_t BudgetFor(int w, int h, int f)
{
    // The pixel count of the reduced picture itself, with partial blocks counted: 37 x 23 at
    // factor 4 gives 10 * 6 = 60. Factor 2 would need 19 * 12 = 228, which is over that budget.
    return std::uint64_t((w + f - 1) / f) * std::uint64_t((h + f - 1) / f);
}

// --- Pictures ----------------------------------------------------------------

struct FileCase {
    // Appears in the trace of a failing test, so it should be told apart from its neighbours.
    const char* name;
    // Writes the file to the path given. It may be null when the file is already there, as the
    // orientation test does.
    std::function<void(const std::string&)> write;
    int width, height;
    /// The picture to reduce is libtiff's RGBA reading, for a TIFF that the
    /// toolkit's reader refuses.
    bool fromLibtiff = false;
};

// What libtiff's RGBA interface reads of the file, top row first.
wxImage LibtiffPicture(const std::string& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tiff, nullptr);
    if (tiff == nullptr)
        return wxImage();
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(size_t(w) * h);
    // The oriented call is asked for the top row first; libtiff's plain RGBA call begins with the
    // bottom row. The 0 tells it to go on after an error where it can.
    const bool read =
        TIFFReadRGBAImageOriented(tiff, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) != 0;
    TIFFClose(tiff);
    EXPECT_TRUE(read);
    wxImage image(int(w), int(h), false);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t p = raster[size_t(y) * w + x];
            // The packed pixel is taken apart with libtiff's macros, as its byte order is
            // libtiff's affair. Alpha is dropped, since the comparison is of RGB only.
            image.SetRGB(int(x), int(y), std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)),
                         std::uint8_t(TIFFGetB(p)));
        }
    return image;
}

void ExpectBoxReductionOfWhole(const FileCase& c, const std::string& path, bool exact)
{
    // The reference is decoded whole by a different path and reduced here by BoxReduction, so the
    // loader is never compared with itself.
    const wxImage whole = c.fromLibtiff ? LibtiffPicture(path) : Whole(path);
    ASSERT_TRUE(whole.IsOk());
    ASSERT_EQ(whole.GetSize(), wxSize(c.width, c.height));
    for (int wanted : {1, 2, 4, 8, 16}) {
        // A small picture is down to one pixel before the larger factors.
        const std::uint64_t budget = BudgetFor(c.width, c.height, wanted);
        // The factor is asked for and not taken from `wanted`: a 3 x 2 picture has the budget 1
        // for 4, 8 and 16 alike, so those three rounds must expect the same factor.
        const int f = int(ReducingRowSink::FactorFor(c.width, c.height, budget));
        SCOPED_TRACE("factor " + std::to_string(f));
        const Load load = LoadAt(path, budget);
        ASSERT_TRUE(load.ok) << load.why;
        EXPECT_TRUE(load.why.empty());
        EXPECT_EQ(load.picture.factor, std::uint32_t(f));
        // The width and height reported are those of the full picture; the reduced size is checked
        // on the image below.
        EXPECT_EQ(load.picture.width, std::uint64_t(c.width));
        EXPECT_EQ(load.picture.height, std::uint64_t(c.height));
        const wxImage expected = BoxReduction(whole, f);
        // Must be an ASSERT, because Differences reads both pictures by the length of the first.
        ASSERT_EQ(load.picture.image.GetSize(), expected.GetSize());
        // At factor 1 nothing is scaled, so a JPEG too must match byte for byte.
        if (exact || f == 1) {
            EXPECT_EQ(Pixels(load.picture.image), Pixels(expected));
        } else {
            int largest = 0;
            double mean = 0;
            Differences(load.picture.image, expected, largest, mean);
            // Scaled IDCTs and chroma upsampling differ from a box at
            // edges; on average they agree.
            EXPECT_LE(mean, 2.5) << "largest difference " << largest;
            EXPECT_LE(largest, 48) << "mean difference " << mean;
        }
    }
}

TEST(ReducedLoad, PngOfEveryKindIsTheBoxReductionOfThePicture)
{
    TempDir dir;
    // Makes a writer for a FileCase. The inner lambda copies its values, because it runs long
    // after this call has returned.
    auto png = [](int w, int h, PngKind kind) {
        return [w, h, kind](const std::string& path) { WriteFile(path, MakePng(w, h, kind)); };
    };
    // 37 and 23 are odd, so every factor above 1 leaves partial blocks at both edges. The tiny
    // interlaced pictures leave Adam7 passes empty: one column has nothing for the passes starting
    // at columns 4, 2 and 1, one row nothing for those starting at rows 4, 2 and 1.
    const FileCase cases[] = {
        {"the toolkit's RGB",
         [](const std::string& path) {
             WriteFile(path, Encode(MakeImage(37, 23, Sample), wxBITMAP_TYPE_PNG));
         },
         37, 23},
        {"RGB, 16 bits", png(37, 23, {PNG_COLOR_TYPE_RGB, 16, false}), 37, 23},
        {"RGBA", png(30, 17, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false}), 30, 17},
        {"grey, 1 bit", png(33, 9, {PNG_COLOR_TYPE_GRAY, 1, false}), 33, 9},
        {"grey, 16 bits, transparent", png(33, 9, {PNG_COLOR_TYPE_GRAY, 16, false, true}), 33, 9},
        {"grey and alpha", png(20, 20, {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}), 20, 20},
        {"palette, 4 bits, transparent", png(25, 19, {PNG_COLOR_TYPE_PALETTE, 4, false, true}), 25,
         19},
        {"interlaced RGB", png(37, 23, {PNG_COLOR_TYPE_RGB, 8, true}), 37, 23},
        {"interlaced, one row", png(37, 1, {PNG_COLOR_TYPE_RGB, 8, true}), 37, 1},
        {"interlaced, one column", png(1, 19, {PNG_COLOR_TYPE_RGB, 8, true}), 1, 19},
        {"interlaced, smaller than its passes", png(3, 2, {PNG_COLOR_TYPE_GRAY, 2, true}), 3, 2},
        {"interlaced palette", png(17, 31, {PNG_COLOR_TYPE_PALETTE, 8, true}), 17, 31},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "picture.png";
        c.write(path);
        ExpectBoxReductionOfWhole(c, path, true);
    }
}

TEST(ReducedLoad, TiffOfEveryKindIsTheBoxReductionOfThePicture)
{
    TempDir dir;
    auto tiff = [](int w, int h, TiffKind kind) {
        return [w, h, kind](const std::string& path) { MakeTiff(path, w, h, kind); };
    };
    TiffKind grey;
    grey.samples = 1;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    // Several kinds start as copies of an earlier one, so a change to `grey` or `lzw` reaches
    // those made from it.
    TiffKind white = grey;
    white.photometric = PHOTOMETRIC_MINISWHITE;
    TiffKind rgba;
    rgba.samples = 4;
    TiffKind lzw;
    lzw.compression = COMPRESSION_LZW;
    TiffKind oneStrip = lzw;
    // More than the 23 rows of the picture, so the whole of it is one compressed strip that cannot
    // be entered halfway.
    oneStrip.rowsPerStrip = 1000;
    TiffKind tiles;
    // On 37 x 23 this makes 3 x 2 tiles, of which the right ones hold 5 real columns and the
    // bottom ones 7 real rows.
    tiles.tile = 16;
    tiles.compression = COMPRESSION_ADOBE_DEFLATE;
    TiffKind greyTiles = grey;
    greyTiles.tile = 32;
    TiffKind deep;
    deep.bits = 16;
    TiffKind paletteTiles;
    paletteTiles.samples = 1;
    paletteTiles.photometric = PHOTOMETRIC_PALETTE;
    paletteTiles.tile = 16;
    TiffKind separate;
    separate.planar = PLANARCONFIG_SEPARATE;
    TiffKind palette;
    palette.samples = 1;
    palette.bits = 8;
    palette.photometric = PHOTOMETRIC_PALETTE;
    TiffKind greyAlpha = grey;
    greyAlpha.samples = 2;
    // The trailing `true` of the palette tiles takes the reference from LibtiffPicture; the other
    // cases use the toolkit's reader.
    const FileCase cases[] = {
        {"the toolkit's RGB",
         [](const std::string& path) {
             WriteFile(path, Encode(MakeImage(37, 23, Sample), wxBITMAP_TYPE_TIFF));
         },
         37, 23},
        {"RGB strips", tiff(37, 23, TiffKind()), 37, 23},
        {"grey", tiff(37, 23, grey), 37, 23},
        {"grey, white is zero", tiff(37, 23, white), 37, 23},
        {"grey and alpha", tiff(21, 13, greyAlpha), 21, 13},
        {"RGBA", tiff(37, 23, rgba), 37, 23},
        {"LZW", tiff(37, 23, lzw), 37, 23},
        {"one compressed strip", tiff(37, 23, oneStrip), 37, 23},
        {"tiles over the edges", tiff(37, 23, tiles), 37, 23},
        {"grey tiles", tiff(40, 70, greyTiles), 40, 70},
        {"16 bits", tiff(37, 23, deep), 37, 23},
        {"palette tiles", tiff(37, 23, paletteTiles), 37, 23, true},
        {"planes apart", tiff(37, 23, separate), 37, 23},
        {"palette", tiff(37, 23, palette), 37, 23},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "picture.tif";
        c.write(path);
        ExpectBoxReductionOfWhole(c, path, true);
    }
}

TEST(ReducedLoad, TiffIsMirroredAsTheToolkitShowsIt)
{
    // Sides that every factor divides, so the blocks are the same whichever
    // side the rows start from.
    TempDir dir;
    // All eight orientations of the TIFF standard. With a side of 37 at factor 16 the blocks would
    // be 16, 16 and 5 columns from one side but 5, 16 and 16 from the other, and a mirrored
    // picture would not compare equal; 32 x 16 avoids that.
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const bool plain : {true, false}) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) +
                         (plain ? ", plain" : ", through RGBA"));
            TiffKind kind;
            kind.orientation = orientation;
            // The same picture is written at 8 and at 16 bits, so that both ways named in the
            // trace have to mirror alike.
            if (!plain)
                kind.bits = 16;
            const std::string path = dir / "turned.tif";
            MakeTiff(path, 32, 16, kind);
            // The writer is null because the file is already there. The size stays 32 x 16 for
            // orientations 5 to 8 too, although the standard has them swap rows and columns: the
            // picture is mirrored but not turned.
            ExpectBoxReductionOfWhole({"", nullptr, 32, 16}, path, true);
        }
}

TEST(ReducedLoad, JpegIsCloseToTheBoxReductionOfThePicture)
{
    // At factor 1 libjpeg decodes as the input library does, byte for byte;
    // scaled while decoding, each 8 x 8 block comes out as its mean, near
    // the box reduction of the decoded picture.
    TempDir dir;
    // 130 x 75 ends in partial 8 x 8 blocks on both sides, 2 columns and 3 rows. Factor 16 goes
    // beyond the 1/8 that libjpeg scales to, so part of that reduction has to happen after
    // decoding.
    const FileCase cases[] = {
        {"the toolkit's",
         [](const std::string& path) {
             WriteFile(path, Encode(MakeNaturalImage(61, 47), wxBITMAP_TYPE_JPEG));
         },
         61, 47},
        {"colour", [](const std::string& path) { WriteFile(path, MakeJpeg(130, 75, 3)); }, 130, 75},
        {"grey", [](const std::string& path) { WriteFile(path, MakeJpeg(67, 33, 1)); }, 67, 33},
        {"CMYK", [](const std::string& path) { WriteFile(path, MakeJpeg(50, 41, 4)); }, 50, 41},
        {"progressive", [](const std::string& path) { WriteFile(path, MakeJpeg(90, 64, 3, true)); },
         90, 64},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "picture.jpg";
        c.write(path);
        ExpectBoxReductionOfWhole(c, path, false);
    }
}

TEST(ReducedLoad, SizeComesFromTheHeader)
{
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        ReducibleFormat format;
        std::uint64_t width, height;
    };
    // A width of 0 marks a file whose size cannot be read. The JPEG is cut to 200 bytes, so its
    // size can only come from the header. The cut PNG ends after the width and before the height:
    // its format is known, its size is not.
    const Case cases[] = {
        {"PNG claiming 100000 x 70000", PngClaiming(100000, 70000), ReducibleFormat::png, 100000,
         70000},
        // Too wide to be read even reduced, which the load says.
        {"PNG claiming 2^31 - 1 a side", PngClaiming(0x7fffffff, 0x7fffffff), ReducibleFormat::png,
         0x7fffffff, 0x7fffffff},
        {"JPEG of 65000 x 30000", FlatGreyJpeg(65000, 30000).substr(0, 200), ReducibleFormat::jpeg,
         65000, 30000},
        {"TIFF", Encode(Small(31, 7), wxBITMAP_TYPE_TIFF), ReducibleFormat::tiff, 31, 7},
        {"BMP", Encode(Small(), wxBITMAP_TYPE_BMP), ReducibleFormat::none, 0, 0},
        {"PNG cut in its header", Encode(Small(), wxBITMAP_TYPE_PNG).substr(0, 20),
         ReducibleFormat::png, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name has no extension, so the format has to be recognised from the contents.
        const std::string path = dir / "picture";
        WriteFile(path, c.bytes);
        EXPECT_EQ(ReducibleFormatOf(Wx(path)), c.format);
        // Starting from 0 also checks that a call that fails leaves no half-read size behind.
        std::uint64_t w = 0, h = 0;
        EXPECT_EQ(ReadReducibleSize(Wx(path), w, h), c.width != 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    std::uint64_t w = 0, h = 0;
    EXPECT_FALSE(ReadReducibleSize(Wx(dir.Path()), w, h)) << "a folder";
    EXPECT_EQ(ReducibleFormatOf(Wx(dir.Path())), ReducibleFormat::none);
}

// --- Files that cannot be read ---------------------------------------------------

// Each file, its damage, and what the user is told.
struct Damaged {
    std::string name;
    Bytes bytes;
    // The exact text expected, or null when the outcome is open and only the general rules are
    // checked.
    const char* why;
};

std::vector<Damaged> DamagedFiles()
{
    const char* damaged = "It is damaged or cut short.";
    const char* memory = "It is too large for the memory available.";
    const Bytes png = MakePng(64, 48, {PNG_COLOR_TYPE_RGB, 8, false});
    const Bytes interlaced = MakePng(64, 48, {PNG_COLOR_TYPE_RGB, 8, true});
    const Bytes jpeg = MakeJpeg(64, 48, 3);
    const Bytes progressive = MakeJpeg(64, 48, 3, true);
    // Lives only as long as this function, so the TIFFs are read back into memory before it goes.
    TempDir dir;
    MakeTiff(dir / "t.tif", 64, 48, TiffKind());
    const Bytes tiff = ReadFile(dir / "t.tif");
    TiffKind tiles;
    tiles.tile = 16;
    tiles.compression = COMPRESSION_LZW;
    MakeTiff(dir / "tiles.tif", 64, 48, tiles);
    const Bytes tiled = ReadFile(dir / "tiles.tif");
    // Takes a copy and changes four bits of one byte; the exclusive or can never leave the byte as
    // it was.
    auto flipped = [](Bytes b, size_t at) {
        b[at] = char(b[at] ^ 0x5A);
        return b;
    };
    // Stuffed 0xFF bytes: all ones, which no Huffman code is.
    auto ones = [](Bytes b, size_t at) {
        // In JPEG data a 0xFF byte must be followed by 0x00 to count as data, so 16 pairs decode
        // to 128 one bits. The length 2 is given because the literal contains a zero byte. At
        // least 32 bytes must follow `at`.
        for (size_t i = 0; i < 32; i += 2)
            b.replace(at + i, 2, "\xff\x00", 2);
        return b;
    };
    // A huge claim alone is no reason to refuse: 100000 x 100000 fits the tests' budget of 65536
    // pixels at factor 512, as 196 x 196, so that file is answered as damaged and not as too
    // large.
    std::vector<Damaged> files = {
        {"PNG, signature only", png.substr(0, 8), damaged},
        {"PNG, header cut", png.substr(0, 25), damaged},
        {"PNG, data cut", png.substr(0, png.size() / 2), damaged},
        {"PNG, data broken", flipped(png, png.size() / 2), damaged},
        {"interlaced PNG, data cut", interlaced.substr(0, interlaced.size() * 3 / 4), damaged},
        {"PNG claiming 2^31 - 1 a side", PngClaiming(0x7fffffff, 0x7fffffff), memory},
        {"PNG claiming 100000 x 100000", PngClaiming(100000, 100000), damaged},
        {"TIFF claiming 2^32 - 1 a row", TiffClaiming(0xffffffff, 1), memory},
        // Its coefficients would all be kept: far more than the loader may.
        {"progressive JPEG claiming 60000 x 60000", WithFrameSize(progressive, 60000, 60000),
         memory},
        {"JPEG, header cut", jpeg.substr(0, 100), damaged},
        {"JPEG, data cut", jpeg.substr(0, jpeg.size() / 2), damaged},
        {"JPEG, data broken", ones(jpeg, jpeg.size() - 300), damaged},
        {"progressive JPEG, data cut", progressive.substr(0, progressive.size() / 2), damaged},
        {"flat JPEG, cut", FlatGreyJpeg(8000, 8000).substr(0, 5000), damaged},
        {"TIFF, header cut", tiff.substr(0, 6), damaged},
        {"TIFF, pixels cut", tiff.substr(0, tiff.size() / 2), damaged},
        {"tiled TIFF, cut", tiled.substr(0, tiled.size() / 2), damaged},
        {"text", Bytes("just some text, no picture at all"), "It is not a PNG, TIFF or JPEG file."},
    };
    // The input library's hostile files of the three formats: all of them
    // claim more than their data holds.
    for (const auto* table : {&PngHostileFiles(), &TiffHostileFiles(), &JpegHostileFiles()})
        for (const Hostile& h : *table)
            files.push_back({std::string("hostile ") + h.name, h.make(), nullptr});
    return files;
}

TEST(ReducedLoad, DamagedFilesAreALineNeverACrashOrAWordOnStderr)
{
    TempDir dir;
    // Built before the child starts, so both rounds use the same bytes and making them is not
    // subject to the memory cap.
    const std::vector<Damaged> files = DamagedFiles();
    // First all of them in a child, where a crash or a hang only fails the
    // test, and with little memory to spare: what the header claims must
    // never be allocated. (ThreadSanitizer does not take a fork after
    // threads; no sanitizer takes a cap on the address space.)
    if (!kThreadSanitizer) {
        int failed = -1;
        // The child's result says what happened: 0 for success, 2 when the cap failed, 10 + i when
        // file i gave the wrong answer. An index is returned because expectations failing in the
        // child would not reach this process.
        const int result = InChild([&] {
            // Under a sanitizer the cap is skipped but the files are still loaded in the child.
            if (!kAnySanitizer && !CapAddressSpace(std::size_t(64) << 20))
                return 2;
            for (size_t i = 0; i < files.size(); ++i) {
                const std::string path = dir / ("child " + std::to_string(i));
                WriteFile(path, files[i].bytes);
                const Load load = LoadAt(path, 1 << 16);
                // A file with no expected text only has to be survived here; its result is looked
                // at in the second round.
                if (files[i].why != nullptr && (load.ok || load.why != files[i].why))
                    return int(10 + i);
            }
            return 0;
        });
        if (result >= 10)
            failed = result - 10;
        // Checked in this order so that the most telling message comes first. The name in the next
        // message is looked up only when that check fails, and then `failed` is a valid index.
        ASSERT_NE(result, 2) << "the address space could not be capped";
        ASSERT_EQ(failed, -1) << "with little memory: " << files[size_t(failed)].name;
        ASSERT_EQ(result, 0) << "the child died (minus its signal) or hung";
    }
    // The second round runs in this process, where the standard error can be captured and each
    // file's failure is reported by name.
    for (const Damaged& d : files) {
        SCOPED_TRACE(d.name);
        const std::string path = dir / "damaged";
        WriteFile(path, d.bytes);
        // Set up just before the load and released straight after it, so only the loader's own
        // output can be caught.
        CapturedStderr captured;
        const Load load = LoadAt(path, 1 << 16);
        EXPECT_EQ(captured.Release(), "") << "something was written to stderr";
        if (d.why == nullptr) {
            // A hostile file may hold a picture after all; it is within the
            // budget then.
            if (load.ok)
                EXPECT_LE(load.picture.image.GetWidth() * load.picture.image.GetHeight(), 1 << 16);
            else
                EXPECT_FALSE(load.why.empty());
            continue;
        }
        EXPECT_FALSE(load.ok);
        EXPECT_EQ(load.why, d.why);
        // A load that fails must not hand over a partly filled picture.
        EXPECT_FALSE(load.picture.image.IsOk());
    }
    struct Unopened {
        const char* name;
        std::string path;
    };
    for (const Unopened& u :
         {Unopened{"missing", dir / "gone.png"}, Unopened{"a folder", dir.Path()}}) {
        SCOPED_TRACE(u.name);
        const Load load = LoadAt(u.path);
        EXPECT_FALSE(load.ok);
        EXPECT_EQ(load.why, "The file cannot be opened.");
    }
}

TEST(ReducedLoad, AStopEndsTheLoad)
{
    TempDir dir;
    const std::string paths[] = {dir / "a.png", dir / "a.jpg", dir / "a.tif"};
    WriteFile(paths[0], MakePng(64, 48, {PNG_COLOR_TYPE_RGB, 8, false}));
    WriteFile(paths[1], MakeJpeg(64, 48, 3));
    MakeTiff(paths[2], 64, 48, TiffKind());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Set before the call, while the files themselves are good, so the stop is the only thing
        // that can make these loads fail.
        const std::atomic<bool> stop{true};
        ReducedPicture picture;
        wxString why;
        EXPECT_FALSE(LoadReduced(Wx(path), stop, picture, why));
        EXPECT_EQ(why, "Loading was stopped.");
        EXPECT_FALSE(picture.image.IsOk());
    }
}

// A picture of 108 MB (6000 x 6000) in each format, read with room for a
// few megabytes only: the reduced picture and a row fit, the whole does not.
TEST(ReducedLoad, PicturesFarLargerThanTheMemoryAllowedAreReadWithinIt)
{
    if (kAnySanitizer)
        GTEST_SKIP() << "a sanitizer's runtime reserves address space of its own";
    TempDir dir;
    constexpr int kSide = 6000;
    const std::string png = dir / "big.png", jpeg = dir / "big.jpg", tiff = dir / "big.tif";
    {
        // Every row the one above it: PNG's "up" filter makes it all zeros.
        png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        std::FILE* file = std::fopen(png.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        png_init_io(p, file);
        png_set_IHDR(p, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Only this one filter is allowed, so that equal rows become zeros and compress quickly
        // even at the lowest level.
        png_set_filter(p, 0, PNG_FILTER_UP);
        png_set_compression_level(p, 1);
        png_write_info(p, info);
        // One row serves for the whole picture, so writing it takes little memory. It is a grey
        // ramp from 0 to 254: the pixel in column 3000 is 3000 * 255 / 6000 = 127.
        std::vector<png_byte> row(kSide * 3);
        for (int x = 0; x < kSide * 3; ++x)
            row[size_t(x)] = png_byte(x / 3 * 255 / kSide);
        for (int y = 0; y < kSide; ++y)
            png_write_row(p, row.data());
        png_write_end(p, nullptr);
        png_destroy_write_struct(&p, &info);
        // png_init_io leaves the file to its opener, so it is closed here, after libpng has let go
        // of it.
        std::fclose(file);
    }
    WriteFile(jpeg, FlatGreyJpeg(kSide, kSide));
    TiffKind deflate;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    // Keeps a decoded strip at 16 * 6000 * 3 = 288000 bytes. As a single strip it would be the
    // whole 108 MB, far over the cap.
    deflate.rowsPerStrip = 16;
    MakeTiff(tiff, kSide, kSide, deflate);
    for (const std::string& path : {png, jpeg, tiff}) {
        SCOPED_TRACE(path);
        // The cap holds for the rest of a process's life, so each load gets a child of its own;
        // the files were written before, without a cap.
        const int result = InChild([&] {
            if (!CapAddressSpace(std::size_t(24) << 20))
                return 2;
            const Load load = LoadAt(path, 1 << 20);
            if (!load.ok)
                return 3;
            // The budget is 1048576 pixels: factor 4 would give 1500 x 1500 = 2250000, too many,
            // while 8 gives 750 x 750 = 562500. Factor 6 would fit too, with 1000000, so this also
            // expects the step to go from 4 straight to 8.
            return load.picture.factor == 8 && load.picture.image.GetWidth() == 750 ? 0 : 4;
        });
        EXPECT_NE(result, 2) << "the address space could not be capped";
        EXPECT_NE(result, 3) << "the load failed";
        // Also catches the result 4, a wrong factor or width, and a child that died.
        EXPECT_EQ(result, 0);
    }
}

} // namespace
