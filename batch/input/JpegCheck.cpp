// JPEG: the frame size, whether libjpeg keeps every coefficient too, and
// the decoding itself, done here with libjpeg rather than by the toolkit's
// reader: its reader decodes a file whose data has run out into a made-up
// grey picture, however large the header says it is, and cannot be told to
// stop when scans pile up.
#include "batch/input/FormatChecks.h"
#include "batch/input/JpegRules.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>
#include <wx/image.h>

namespace quillon::input {

namespace {

// A start-of-frame marker: 0xC0 to 0xCF but for DHT, JPG and DAC.
bool IsSof(int m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

} // namespace

// Walks the markers to the frame header (its size) and on to the first scan:
// a progressive or non-interleaved file makes libjpeg keep every
// coefficient of the picture (2 bytes a sample) besides the picture.
bool CheckJpeg(wxInputStream& s, Tally& t)
{
    unsigned char b[2];
    if (!ReadExactly(s, b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    bool haveFrame = false;
    bool progressive = false;
    u64 width = 0, height = 0;
    unsigned components = 0;
    unsigned hs[4] = {}, vs[4] = {};
    unsigned hMax = 1, vMax = 1;
    for (int markers = 0; markers < 65536; ++markers) {
        // As libjpeg finds the next marker: stray bytes up to an 0xFF are
        // skipped (it warns), fill bytes too, and 0xFF 0x00 is no marker.
        int c;
        int skipped = 0;
        do {
            while ((c = s.GetC()) != 0xFF)
                if (c == wxEOF || ++skipped > 65536)
                    return false;
            while ((c = s.GetC()) == 0xFF)
                if (++skipped > 65536)
                    return false;
        } while (c == 0x00);
        if (c == wxEOF || c == 0xD8 || c == 0xD9)
            return false; // no scan, or no frame before the end
        if ((c >= 0xD0 && c <= 0xD7) || c == 0x01)
            continue; // no length
        unsigned char len[2];
        if (!ReadExactly(s, len, 2) || Be16(len) < 2)
            return false;
        const unsigned length = Be16(len) - 2;
        if (IsSof(c)) {
            if (haveFrame)
                return false; // libjpeg refuses a second frame
            unsigned char f[6 + 3 * 4];
            if (length < 6 || !ReadExactly(s, f, 6))
                return false;
            height = Be16(f + 1);
            width = Be16(f + 3);
            components = f[5];
            if (width == 0 || height == 0)
                return false;
            if (components != 1 && components != 3 && components != 4)
                return false; // not convertible to RGB: libjpeg gives up anyway
            if (length < 6 + 3 * components || !ReadExactly(s, f + 6, 3 * components))
                return false;
            for (unsigned i = 0; i < components; ++i) {
                hs[i] = f[6 + 3 * i + 1] >> 4;
                vs[i] = f[6 + 3 * i + 1] & 0x0F;
                if (hs[i] < 1 || hs[i] > 4 || vs[i] < 1 || vs[i] > 4)
                    return false;
                hMax = std::max(hMax, hs[i]);
                vMax = std::max(vMax, vs[i]);
            }
            progressive = c == 0xC2 || c == 0xC6 || c == 0xCA || c == 0xCE;
            haveFrame = true;
            if (s.SeekI(length - 6 - 3 * components, wxFromCurrent) == wxInvalidOffset)
                return false;
        } else if (c == 0xDA) {
            unsigned char ns;
            if (!haveFrame || length < 1 || !ReadExactly(s, &ns, 1))
                return false;
            if (!t.Picture(std::int64_t(width), std::int64_t(height), 3))
                return false;
            if (progressive || ns < components) {
                // Blocks per component, rounded up to whole MCUs.
                const u64 mcuW = (width + 8 * hMax - 1) / (8 * hMax);
                const u64 mcuH = (height + 8 * vMax - 1) / (8 * vMax);
                for (unsigned i = 0; i < components; ++i)
                    t.Bytes(mcuW * hs[i] * mcuH * vs[i] * 128);
            }
            return t.ok;
        } else if (s.SeekI(length, wxFromCurrent) == wxInvalidOffset) {
            return false;
        }
    }
    return false;
}

} // namespace quillon::input

namespace quillon::input {

namespace {

// libjpeg reads the stream through this. When the data runs out, an
// end-of-image marker stands in for the rest, as in libjpeg's own sources;
// the decoder then warns if it still needed data, and that warning is the
// damage (below).
struct Source {
    jpeg_source_mgr pub;
    wxInputStream* stream;
    bool ended;
    JOCTET buffer[4096];
};

// libjpeg's errors end the decoding (a jump back to Decode); its warnings
// that data is missing or broken do too, at once, before the made-up rest
// is decoded. Nothing is ever printed.
struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo)
{
    Source* source = reinterpret_cast<Source*>(cinfo->src);
    std::size_t got = 0;
    if (!source->ended) {
        source->stream->Read(source->buffer, sizeof source->buffer);
        got = source->stream->LastRead();
    }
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

void SkipInput(j_decompress_ptr cinfo, long count)
{
    Source* source = reinterpret_cast<Source*>(cinfo->src);
    while (count > long(source->pub.bytes_in_buffer)) {
        count -= long(source->pub.bytes_in_buffer);
        FillInput(cinfo);
    }
    if (count > 0) {
        source->pub.next_input_byte += count;
        source->pub.bytes_in_buffer -= std::size_t(count);
    }
}

[[noreturn]] void Stop(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1);
}

void Warn(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // a trace message
    if (JpegWarningIsDamage(cinfo->err->msg_code))
        Stop(cinfo);
    ++cinfo->err->num_warnings;
}

void Quiet(j_common_ptr) {}

void CountScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        Stop(cinfo);
}

// Everything libjpeg's jumps may cross: no C++ object lives in Decode.
struct Decoding {
    jpeg_decompress_struct cinfo;
    Errors errors;
    Source source;
    jpeg_progress_mgr progress;
    unsigned char* volatile pixels;
    int width, height;
    bool jfif;
    unsigned resolutionX, resolutionY, unit;
};

bool Decode(Decoding& d, wxInputStream& stream)
{
    std::memset(&d.cinfo, 0, sizeof d.cinfo);
    d.pixels = nullptr;
    d.cinfo.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = Stop;
    d.errors.pub.emit_message = Warn;
    d.errors.pub.output_message = Quiet;
    if (setjmp(d.errors.jump) != 0) {
        jpeg_destroy_decompress(&d.cinfo);
        std::free(d.pixels);
        d.pixels = nullptr;
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    d.source.pub.init_source = InitSource;
    d.source.pub.fill_input_buffer = FillInput;
    d.source.pub.skip_input_data = SkipInput;
    d.source.pub.resync_to_restart = jpeg_resync_to_restart;
    d.source.pub.term_source = TermSource;
    d.source.pub.bytes_in_buffer = 0;
    d.source.pub.next_input_byte = nullptr;
    d.source.stream = &stream;
    d.source.ended = false;
    d.cinfo.src = &d.source.pub;
    d.progress.progress_monitor = CountScans;
    d.cinfo.progress = &d.progress;

    jpeg_read_header(&d.cinfo, TRUE);
    // As the toolkit's reader: CMYK and YCCK as CMYK, everything else as RGB.
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK || d.cinfo.out_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d.cinfo);
    const std::size_t width = d.cinfo.output_width, height = d.cinfo.output_height;
    // Left uninitialised: every byte is written below, and a file that
    // fails half-way costs only the pages it reached.
    d.pixels = static_cast<unsigned char*>(std::malloc(width * height * 3));
    if (d.pixels == nullptr)
        ERREXIT(&d.cinfo, JERR_OUT_OF_MEMORY);
    const unsigned components = cmyk ? 4 : 3;
    JSAMPARRAY row = (*d.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.cinfo),
                                                  JPOOL_IMAGE, JDIMENSION(width * components), 1);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        unsigned char* out = d.pixels + std::size_t(d.cinfo.output_scanline) * width * 3;
        jpeg_read_scanlines(&d.cinfo, row, 1);
        const unsigned char* in = row[0];
        if (!cmyk) {
            std::memcpy(out, in, width * 3);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = JpegCmykToRgb(in[0], in[3]);
            out[1] = JpegCmykToRgb(in[1], in[3]);
            out[2] = JpegCmykToRgb(in[2], in[3]);
        }
    }
    // Arithmetic-coded data says nothing when it runs out, and a file of
    // several scans may run out between two, which decodes cleanly to a
    // blurred or partial picture: such files must end properly.
    if ((d.cinfo.arith_code || jpeg_has_multiple_scans(&d.cinfo)) && d.source.ended)
        ERREXIT(&d.cinfo, JERR_INPUT_EOF);
    d.width = int(width);
    d.height = int(height);
    d.jfif = d.cinfo.saw_JFIF_marker;
    d.resolutionX = d.cinfo.X_density;
    d.resolutionY = d.cinfo.Y_density;
    d.unit = d.cinfo.density_unit;
    jpeg_finish_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    return true;
}

} // namespace

bool LoadJpeg(wxInputStream& s, wxImage& image, u64 maxPixels)
{
    const wxFileOffset start = s.TellI();
    Tally tally(maxPixels);
    if (start == wxInvalidOffset || !CheckJpeg(s, tally) || !tally.ok || !SeekTo(s, start))
        return false;
    Decoding d;
    if (!Decode(d, s))
        return false;
    image.SetData(d.pixels, d.width, d.height);
    // The same options as the toolkit's reader sets.
    if (d.jfif) {
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONX, int(d.resolutionX));
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONY, int(d.resolutionY));
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, int(d.unit));
    }
    return image.IsOk();
}

} // namespace quillon::input
