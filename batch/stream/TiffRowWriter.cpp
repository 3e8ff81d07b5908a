/*
 * Feeds rows to libtiff, whose file access goes through callbacks to a FileOutput. Begin allocates
 * the TiffWriteState, opens the handle and sets the tags; Rows or RowsWithAlpha then write
 * scanlines counted by nextRow; End flushes, frees the handle and appends the EXIF and GPS
 * directories. The state is both the callbacks' handle and the error handler's context, so it has
 * to outlive the TIFF handle.
 */
#include "batch/stream/TiffRowWriter.h"

#include <tiffio.h>

#include "batch/stream/TiffExif.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace quillon {

struct TiffWriteState {
    TIFF* tiff = nullptr;
    FileOutput* output = nullptr;
    std::string message;
    std::vector<std::uint8_t> row; // libtiff may change the row it is given
    std::uint32_t nextRow = 0;
    bool big = false;
    TiffExif exif;
};

namespace {

// libtiff's default strip: about 8 KiB, at least one row.
std::uint64_t RowsPerStrip(std::uint64_t width, std::uint64_t samples)
{
    // Both factors must be non-zero. An RGB row of 1000 pixels has 3000 bytes, giving 2 rows; one
    // of 5120 pixels has 15,360, where the division gives 0 and the maximum makes it 1.
    return std::max<std::uint64_t>(1, 8192 / (samples * width));
}

int OnError(TIFF*, void* user, const char*, const char* format, va_list arguments)
{
    auto* state = static_cast<TiffWriteState*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    // One failure can raise several errors in turn; the first is kept, being nearest the cause.
    if (state->message.empty())
        state->message = text;
    // Non-zero means handled, so libtiff does not go on to its global handler.
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

tmsize_t OnRead(thandle_t handle, void* bytes, tmsize_t count)
{
    auto* state = static_cast<TiffWriteState*>(handle);
    return tmsize_t(state->output->Read(bytes, std::size_t(count)));
}

tmsize_t OnWrite(thandle_t handle, void* bytes, tmsize_t count)
{
    auto* state = static_cast<TiffWriteState*>(handle);
    // A write counts as whole or failed; a partial count is never reported.
    return state->output->Write(bytes, std::size_t(count)) ? count : -1;
}

toff_t OnSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* state = static_cast<TiffWriteState*>(handle);
    FileOutput& output = *state->output;
    // The offset is unsigned, so a backward seek arrives wrapped: -8 from the current position is
    // 2^64 - 8, and the addition wraps round to the position minus 8.
    std::uint64_t to = offset;
    if (whence == SEEK_CUR)
        to += output.Position();
    else if (whence == SEEK_END)
        to += output.Size();
    return output.Seek(to) ? to : toff_t(-1);
}

int OnClose(thandle_t)
{
    return 0; // the descriptor is the caller's
}

toff_t OnSize(thandle_t handle)
{
    return static_cast<TiffWriteState*>(handle)->output->Size();
}

int OnMap(thandle_t, void**, toff_t*)
{
    // Zero tells libtiff that there is no mapping, so it falls back to OnRead.
    return 0;
}

void OnUnmap(thandle_t, void*, toff_t) {}

} // namespace

TiffRowWriter::~TiffRowWriter()
{
    // TIFFCleanup may still flush through the callbacks, which use the state, so it comes before
    // the delete. Unlike TIFFClose it does not call OnClose.
    if (state != nullptr && state->tiff != nullptr)
        TIFFCleanup(state->tiff);
    delete state;
}

bool TiffRowWriter::NeedsBigTiff(std::uint64_t w, std::uint64_t h, std::uint64_t samples)
{
    // Pixels, two 4-byte entries per strip, and the header and tags.
    const std::uint64_t rows = RowsPerStrip(w, samples);
    // Rounded up for a short last strip: 5 rows at 2 a strip make 3 strips.
    const std::uint64_t strips = (h + rows - 1) / rows;
    // 30,000 x 30,000 RGB is 2.7 GB and stays classic; 40,000 x 40,000 is 4.8 GB and needs
    // BigTIFF.
    return samples * w * h + 8 * strips + 4096 > 0xffffffffu;
}

bool TiffRowWriter::Begin()
{
    // From here on a failure just returns: the destructor frees the state and any open handle.
    state = new (std::nothrow) TiffWriteState;
    if (state == nullptr)
        return Fail("out of memory");
    state->output = &output;
    const std::uint32_t samples = settings.alpha ? 4 : 3;
    try {
        // Exactly one packed row. Rows takes this size as its copy length, so it must match the
        // samples set below.
        state->row.resize(std::size_t(width) * samples);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return Fail("out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, state);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, state);
    const bool big = settings.forceBigTiff || NeedsBigTiff(width, height, samples);
    state->big = big;
    // "w8" creates a BigTIFF, "w" a classic file. The name is only a label.
    state->tiff = TIFFClientOpenExt("output", big ? "w8" : "w", state, OnRead, OnWrite, OnSeek,
                                    OnClose, OnSize, OnMap, OnUnmap, options);
    TIFFOpenOptionsFree(options);
    if (state->tiff == nullptr)
        return Fail("TIFF: " + state->message);
    TIFF* tiff = state->tiff;
    // TIFFSetField is variadic and converts nothing, so each value must have the type libtiff
    // reads for its tag; hence the cast of the 64-bit strip height. The chain stops at the first
    // tag refused.
    const bool ok =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(settings.dpi)) &&
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(settings.dpi)) &&
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(RowsPerStrip(width, samples)));
    if (!ok)
        return Fail("TIFF: " + state->message);
    // The alpha sample, tagged as the toolkit's writer tags it: its reader
    // (through libtiff's RGBA interface) would multiply the colour by an
    // alpha tagged unassociated, and show such a file darker at its edges.
    const std::uint16_t extra[] = {EXTRASAMPLE_UNSPECIFIED};
    if (settings.alpha && !TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra))
        return Fail("TIFF: " + state->message);
    // The profile, the packet and the IPTC records are tags of the image's
    // directory; EXIF is taken apart (TiffExif.h).
    if (!settings.icc.empty() &&
        !TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(settings.icc.size()),
                      settings.icc.data()))
        return Fail("TIFF: " + state->message);
    if (!settings.xmp.empty() &&
        !TIFFSetField(tiff, TIFFTAG_XMLPACKET, std::uint32_t(settings.xmp.size()),
                      settings.xmp.data()))
        return Fail("TIFF: " + state->message);
    if (!settings.iptc.empty() &&
        !TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, std::uint32_t(settings.iptc.size()),
                      settings.iptc.data()))
        return Fail("TIFF: " + state->message);
    if (!settings.exif.empty()) {
        bool split = false;
        try {
            // Kept in the state because End needs the two directories after the flush.
            split = SplitTiffExif(settings.exif, state->exif);
        } catch (const std::bad_alloc&) {
            return Fail("out of memory");
        }
        const TiffExif& exif = state->exif;
        if (!split) {
            // Drops whatever was filled in before the failure, so that neither the tags below nor
            // End use it. The picture is still written, without EXIF.
            state->exif = TiffExif();
            LeaveOut("EXIF");
        } else if (exif.partial) {
            LeaveOut("part of EXIF");
        }
        bool set = true;
        for (const auto& [tag, text] : exif.text)
            set = set && TIFFSetField(tiff, tag, text.c_str());
        // Replaces the top-left orientation set above.
        if (exif.orientation != 0)
            set = set && TIFFSetField(tiff, TIFFTAG_ORIENTATION, exif.orientation);
        // Placeholders, set once the directories are written.
        if (!exif.photo.empty())
            set = set && TIFFSetField(tiff, TIFFTAG_EXIFIFD, std::uint64_t(0));
        if (!exif.gps.empty())
            set = set && TIFFSetField(tiff, TIFFTAG_GPSIFD, std::uint64_t(0));
        if (!set)
            return Fail("TIFF: " + state->message);
    }
    return true;
}

// Rows must come from top to bottom, since nextRow carries on from one call to the next.
bool TiffRowWriter::Rows(const std::uint8_t* rgb, std::uint32_t count, std::size_t stride)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        // The stride may exceed the row's bytes; the padding is not copied.
        std::memcpy(state->row.data(), rgb + i * stride, state->row.size());
        if (TIFFWriteScanline(state->tiff, state->row.data(), state->nextRow, 0) != 1)
            return Fail("TIFF: " + state->message);
        ++state->nextRow;
    }
    return true;
}

// Interleaves colour and opacity into the row buffer, which has room for four samples a pixel only
// if Begin saw settings.alpha. A null `alpha` makes each pixel opaque.
bool TiffRowWriter::RowsWithAlpha(const std::uint8_t* rgb, std::size_t stride,
                                  const std::uint8_t* alpha, std::size_t alphaStride,
                                  std::uint32_t count)
{
    std::uint8_t* rgba = state->row.data();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* from = rgb + i * stride;
        const std::uint8_t* opacity = alpha != nullptr ? alpha + i * alphaStride : nullptr;
        for (std::size_t x = 0; x < width; ++x) {
            rgba[4 * x] = from[3 * x];
            rgba[4 * x + 1] = from[3 * x + 1];
            rgba[4 * x + 2] = from[3 * x + 2];
            rgba[4 * x + 3] = opacity != nullptr ? opacity[x] : 255;
        }
        if (TIFFWriteScanline(state->tiff, rgba, state->nextRow, 0) != 1)
            return Fail("TIFF: " + state->message);
        ++state->nextRow;
    }
    return true;
}

bool TiffRowWriter::End()
{
    // Writes the last strip and the directory.
    const bool ok = TIFFFlush(state->tiff) == 1;
    // Returns nothing, which is why the flush above is a call of its own whose result can be
    // checked.
    TIFFCleanup(state->tiff);
    // Keeps the destructor from freeing the handle again.
    state->tiff = nullptr;
    if (!ok)
        return Fail("TIFF: " + state->message);
    try {
        // Has to follow the flush: the pointer to set lies in the image's directory, which must
        // already be in the file. The layout must be the one the file was opened with, hence the
        // stored flag.
        if (!state->exif.photo.empty() &&
            !AppendTiffDirectory(output, state->big, TIFFTAG_EXIFIFD, state->exif.photo))
            return Fail("TIFF: cannot write the EXIF directory");
        if (!state->exif.gps.empty() &&
            !AppendTiffDirectory(output, state->big, TIFFTAG_GPSIFD, state->exif.gps))
            return Fail("TIFF: cannot write the GPS directory");
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
    return true;
}

} // namespace quillon
