/*
 * Encodes a wxImage into a whole HEIC or AVIF file held in a string, and cuts single boxes back
 * out of such a string. EncodeHeif goes from encoder to picture to encoded handle to metadata and
 * last to the writer, which appends to the returned string. A libheif error is recorded as a test
 * expectation and stops the steps that depend on it, while the objects made so far are still
 * released.
 */
#include "support/HeifFiles.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstring>

namespace quillon::test {

namespace {

// libheif calls this with the user pointer given to heif_context_write, here the address of
// EncodeHeif's result string.
heif_error Append(heif_context*, const void* data, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// EXPECT_EQ marks the test failed without leaving the function, so calls can be chained with &&
// and the caller still reaches its releases.
bool Ok(heif_error e)
{
    EXPECT_EQ(e.code, heif_error_Ok) << e.message;
    return e.code == heif_error_Ok;
}

// The encoders work on the calling thread alone: x265's thread pool hands
// memory to its threads through its own synchronisation, which
// ThreadSanitizer cannot see in the uninstrumented library, and the files
// come out the same whatever the machine.
bool OnOneThread(heif_encoder* encoder, HeifCodec codec)
{
    if (codec == HeifCodec::Hevc)
        return Ok(heif_encoder_set_parameter_string(encoder, "x265:pools", "none")) &&
               Ok(heif_encoder_set_parameter_string(encoder, "x265:frame-threads", "1"));
    return Ok(heif_encoder_set_parameter_integer(encoder, "threads", 1));
}

} // namespace

// A failure before the write returns an empty string. A profile or metadata block that is refused
// fails the test, yet the file is still written without it.
std::string EncodeHeif(const wxImage& image, HeifCodec codec, const HeifExtras& extras)
{
    heif_init(nullptr);
    const int w = image.GetWidth(), h = image.GetHeight();
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* picture = nullptr;
    heif_image_handle* handle = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    std::string file;
    const heif_chroma chroma =
        extras.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    if (Ok(heif_context_get_encoder_for_format(
            context, codec == HeifCodec::Hevc ? heif_compression_HEVC : heif_compression_AV1,
            &encoder)) &&
        Ok(heif_encoder_set_lossy_quality(encoder, 90)) && OnOneThread(encoder, codec) &&
        Ok(heif_image_create(w, h, heif_colorspace_RGB, chroma, &picture)) &&
        Ok(heif_image_add_plane(picture, heif_channel_interleaved, w, h, 8))) {
        int stride = 0;
        std::uint8_t* rows = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        const int channels = extras.alpha ? 4 : 3;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are stepped by libheif's stride, which may be wider than w * channels; the
                // wxImage side is packed at three bytes a pixel.
                std::uint8_t* p = rows + y * stride + x * channels;
                std::memcpy(p, image.GetData() + 3 * (y * w + x), 3);
                // The ramp runs from 0 to 255 across the width: w = 5 gives 0, 63, 127, 191, 255.
                // The max keeps a one-pixel-wide picture from dividing by zero.
                if (extras.alpha)
                    p[3] = std::uint8_t(255 * x / std::max(1, w - 1));
            }
        if (!extras.icc.empty())
            Ok(heif_image_set_raw_color_profile(picture, "prof", extras.icc.data(),
                                                extras.icc.size()));
        options->image_orientation = heif_orientation(extras.orientation);
        // Metadata is attached to the handle that encoding yields, so it comes after the encode
        // and before the write.
        if (Ok(heif_context_encode_image(context, picture, encoder, options, &handle))) {
            if (!extras.exif.empty())
                Ok(heif_context_add_exif_metadata(context, handle, extras.exif.data(),
                                                  int(extras.exif.size())));
            if (!extras.xmp.empty())
                Ok(heif_context_add_XMP_metadata(context, handle, extras.xmp.data(),
                                                 int(extras.xmp.size())));
            heif_writer writer{1, Append};
            Ok(heif_context_write(context, &writer, &file));
        }
    }
    // Reached after a failure too, when handle and picture may still be null.
    heif_image_handle_release(handle);
    heif_image_release(picture);
    heif_encoding_options_free(options);
    if (encoder != nullptr)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return file;
}

// A box is a four-byte big-endian size, a four-byte type, then the body, and the size counts the
// eight header bytes. With the type found at 104 and a size of 20, the box starts at 100 and its
// 12-byte body at 108.
std::string BoxBody(const std::string& file, const char* type)
{
    const std::size_t at = file.find(type);
    if (at == std::string::npos || at < 4)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(file.data() + at - 4);
    const std::size_t size = std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 |
                             std::size_t(p[2]) << 8 | std::size_t(p[3]);
    // The special sizes 0 (to the end of the file) and 1 (a 64-bit size follows) also end here as
    // empty.
    if (size < 8 || at - 4 + size > file.size())
        return {};
    return file.substr(at + 4, size - 8);
}

} // namespace quillon::test
