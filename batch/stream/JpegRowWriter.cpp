#include "batch/stream/JpegRowWriter.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace quillon {

// libjpeg reports errors through error_exit, which must not return: it
// jumps back to the setjmp of the call under way, in a frame that holds no
// object with a destructor.
struct JpegWriteState {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    FileOutput* output = nullptr;
    std::string exif; // the APP1 markers' contents
    std::string xmp;
    std::string iptc; // the APP13 marker's
    JOCTET buffer[65536];
    bool created = false;
};

namespace {

constexpr std::size_t kMaxMarker = 65533;

JpegWriteState* StateOf(j_common_ptr info)
{
    return static_cast<JpegWriteState*>(info->client_data);
}

void OnError(j_common_ptr info)
{
    JpegWriteState* state = StateOf(info);
    info->err->format_message(info, state->message);
    std::longjmp(state->jump, 1);
}

void OnMessage(j_common_ptr) {}

void OnStart(j_compress_ptr info)
{
    JpegWriteState* state = StateOf(reinterpret_cast<j_common_ptr>(info));
    info->dest->next_output_byte = state->buffer;
    info->dest->free_in_buffer = sizeof state->buffer;
}

boolean OnFull(j_compress_ptr info)
{
    JpegWriteState* state = StateOf(reinterpret_cast<j_common_ptr>(info));
    if (!state->output->Write(state->buffer, sizeof state->buffer))
        ERREXIT(info, JERR_FILE_WRITE);
    info->dest->next_output_byte = state->buffer;
    info->dest->free_in_buffer = sizeof state->buffer;
    return TRUE;
}

void OnEnd(j_compress_ptr info)
{
    JpegWriteState* state = StateOf(reinterpret_cast<j_common_ptr>(info));
    const std::size_t used = sizeof state->buffer - info->dest->free_in_buffer;
    if (!state->output->Write(state->buffer, used))
        ERREXIT(info, JERR_FILE_WRITE);
}

} // namespace

JpegRowWriter::~JpegRowWriter()
{
    if (state != nullptr && state->created)
        jpeg_destroy_compress(&state->info);
    delete state;
}

bool JpegRowWriter::Begin()
{
    state = new (std::nothrow) JpegWriteState;
    if (state == nullptr)
        return Fail("out of memory");
    state->output = &output;
    // The markers' contents, made before any long jump can happen. One
    // marker holds at most 65,533 bytes; a longer EXIF, XMP or IPTC block
    // is left out (the ICC profile is split over as many markers as it
    // takes).
    static const char exifName[] = "Exif\0";
    static const char xmpName[] = "http://ns.adobe.com/xap/1.0/";
    static const char photoshopName[] = "Photoshop 3.0";
    try {
        if (!settings.exif.empty()) {
            if (sizeof exifName + settings.exif.size() <= kMaxMarker)
                state->exif.assign(exifName, sizeof exifName).append(settings.exif);
            else
                LeaveOut("EXIF");
        }
        if (!settings.xmp.empty()) {
            if (sizeof xmpName + settings.xmp.size() <= kMaxMarker)
                state->xmp.assign(xmpName, sizeof xmpName).append(settings.xmp);
            else
                LeaveOut("XMP");
        }
        if (!settings.iptc.empty()) {
            state->iptc.assign(photoshopName, sizeof photoshopName)
                .append(IptcResourceBlock(settings.iptc));
            if (state->iptc.size() > kMaxMarker) {
                state->iptc.clear();
                LeaveOut("IPTC");
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
    jpeg_compress_struct& info = state->info;
    info.err = jpeg_std_error(&state->errors);
    state->errors.error_exit = OnError;
    state->errors.output_message = OnMessage;
    info.client_data = state;
    if (setjmp(state->jump))
        return Fail(std::string("JPEG: ") + state->message);
    jpeg_create_compress(&info);
    state->created = true;
    state->destination.init_destination = OnStart;
    state->destination.empty_output_buffer = OnFull;
    state->destination.term_destination = OnEnd;
    info.dest = &state->destination;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.jpegQuality, TRUE);
    // As the toolkit: the resolution goes into the header's 16-bit fields
    // as it is (one over 65,535 wraps there too). Without one (negative:
    // EXIF carries it) the header says square pixels and no unit.
    if (settings.dpi >= 0) {
        info.X_density = UINT16(settings.dpi);
        info.Y_density = UINT16(settings.dpi);
        info.density_unit = 1; // dots per inch
    }
    jpeg_start_compress(&info, TRUE);
    // After the JFIF header, in the order the toolkit's files and Exiv2 use.
    if (!state->exif.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(state->exif.data()),
                          unsigned(state->exif.size()));
    if (!state->xmp.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(state->xmp.data()),
                          unsigned(state->xmp.size()));
    if (!state->iptc.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 13,
                          reinterpret_cast<const JOCTET*>(state->iptc.data()),
                          unsigned(state->iptc.size()));
    if (!settings.icc.empty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(settings.icc.data()),
                               unsigned(settings.icc.size()));
    return true;
}

bool JpegRowWriter::Rows(const std::uint8_t* rgb, std::uint32_t count, std::size_t stride)
{
    if (setjmp(state->jump))
        return Fail(std::string("JPEG: ") + state->message);
    for (std::uint32_t i = 0; i < count; ++i) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + i * stride);
        jpeg_write_scanlines(&state->info, &row, 1);
    }
    return true;
}

bool JpegRowWriter::End()
{
    if (setjmp(state->jump))
        return Fail(std::string("JPEG: ") + state->message);
    jpeg_finish_compress(&state->info);
    return true;
}

} // namespace quillon
