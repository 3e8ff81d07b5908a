#include "batch/input/HeifHandler.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <wx/stream.h>

namespace quillon {

namespace {

std::uint32_t Be32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// The brands of files whose primary item is an HEVC or AV1 picture (or a
// grid of them); those of sequences alone ("hevc", "avis") are not.
bool IsPictureBrand(const unsigned char* brand)
{
    static constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "mif1", "avif"};
    for (const char* known : kBrands)
        if (std::memcmp(brand, known, 4) == 0)
            return true;
    return false;
}

// libheif reads the file through the stream, from where the file starts,
// and only as far as the stream goes: it asks before it reads past what it
// has (wait_for_file_size).
struct StreamReader {
    wxInputStream& stream;
    wxFileOffset start;
    std::int64_t length;

    static std::int64_t Position(void* self)
    {
        auto& r = *static_cast<StreamReader*>(self);
        return std::int64_t(r.stream.TellI() - r.start);
    }
    static int Read(void* data, std::size_t size, void* self)
    {
        auto& r = *static_cast<StreamReader*>(self);
        // libheif asks for nothing, with no buffer, at times.
        return size == 0 || r.stream.ReadAll(data, size) ? 0 : 1;
    }
    static int Seek(std::int64_t position, void* self)
    {
        auto& r = *static_cast<StreamReader*>(self);
        if (position < 0 || position > r.length)
            return 1;
        return r.stream.SeekI(r.start + wxFileOffset(position)) == wxInvalidOffset ? 1 : 0;
    }
    static heif_reader_grow_status WaitForSize(std::int64_t size, void* self)
    {
        auto& r = *static_cast<StreamReader*>(self);
        return size <= r.length ? heif_reader_grow_status_size_reached
                                : heif_reader_grow_status_size_beyond_eof;
    }
};

constexpr heif_reader kReader = {1, StreamReader::Position, StreamReader::Read, StreamReader::Seek,
                                 StreamReader::WaitForSize};

// Frees what libheif handed out when the load ends, however it ends.
struct Held {
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    heif_decoding_options* options = nullptr;
    ~Held()
    {
        heif_decoding_options_free(options);
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
};

} // namespace

bool IsHeifHeader(const unsigned char* bytes, std::size_t size)
{
    if (size < 12 || std::memcmp(bytes + 4, "ftyp", 4) != 0)
        return false;
    const std::uint32_t box = Be32(bytes);
    if (box < 16)
        return false;
    if (IsPictureBrand(bytes + 8))
        return true;
    // The compatible brands, as far as the box and the bytes go.
    const std::size_t end = box < size ? std::size_t(box) : size;
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (IsPictureBrand(bytes + at))
            return true;
    return false;
}

void StartLibheif()
{
    // Registers the decoders once; never undone, so no load can outlive it.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

HeifHandler::HeifHandler()
{
    m_name = "HEIF file";
    m_extension = "heic";
    m_altExtensions.Add("heif");
    m_altExtensions.Add("avif");
    m_type = kHeifBitmapType;
    m_mime = "image/heif";
    StartLibheif();
}

bool HeifHandler::DoCanRead(wxInputStream& stream)
{
    unsigned char h[64];
    stream.Read(h, sizeof h);
    return IsHeifHeader(h, stream.LastRead());
}

bool HeifHandler::LoadFile(wxImage* image, wxInputStream& stream, bool, int index)
{
    if (index > 0)
        return false; // the primary picture only
    const wxFileOffset start = stream.TellI();
    const wxFileOffset length = stream.GetLength();
    if (start == wxInvalidOffset || length == wxInvalidOffset || length < start)
        return false;
    StreamReader reader{stream, start, std::int64_t(length - start)};
    Held held;
    held.context = heif_context_alloc();
    if (held.context == nullptr)
        return false;
    // Tiles are decoded on this thread: the enlargement's workers and the
    // other jobs are the parallelism, and a load's peak memory stays one
    // tile's decoder besides the picture.
    heif_context_set_max_decoding_threads(held.context, 0);
    if (heif_context_read_from_reader(held.context, &kReader, &reader, nullptr).code !=
            heif_error_Ok ||
        heif_context_get_primary_image_handle(held.context, &held.handle).code != heif_error_Ok)
        return false;
    held.options = heif_decoding_options_alloc();
    if (held.options == nullptr)
        return false;
    // Turned and mirrored as the file says (irot, imir), cropped to its
    // clean aperture; more than 8 bits a sample become 8. Not strict: in
    // libheif 1.15 a strict AV1 decode that fails on the colour description
    // leaks the decoder's frame; a picture it warns about is refused below.
    held.options->ignore_transformations = 0;
    held.options->convert_hdr_to_8bit = 1;
    held.options->strict_decoding = 0;
    // A picture with an alpha plane is decoded with it, interleaved.
    const bool withAlpha = heif_image_handle_has_alpha_channel(held.handle) != 0;
    const int samples = withAlpha ? 4 : 3;
    if (heif_decode_image(held.handle, &held.image, heif_colorspace_RGB,
                          withAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          held.options)
            .code != heif_error_Ok)
        return false;
    heif_error warning;
    if (heif_image_get_decoding_warnings(held.image, 0, &warning, 1) > 0)
        return false; // damaged data, decoded as far as it went
    const int width = heif_image_get_width(held.image, heif_channel_interleaved);
    const int height = heif_image_get_height(held.image, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* rows =
        heif_image_get_plane_readonly(held.image, heif_channel_interleaved, &stride);
    if (rows == nullptr || width <= 0 || height <= 0 ||
        heif_image_get_bits_per_pixel_range(held.image, heif_channel_interleaved) != 8 ||
        stride < samples * width)
        return false;
    const std::size_t row = std::size_t(width) * 3;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // The image takes the pixels (and the alpha) and frees them with free().
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(row * std::size_t(height)));
    auto* alpha = withAlpha ? static_cast<std::uint8_t*>(std::malloc(count)) : nullptr;
    if (pixels == nullptr || (withAlpha && alpha == nullptr)) {
        std::free(pixels);
        std::free(alpha);
        return false;
    }
    // A colour stored multiplied by its alpha is divided by it again: the
    // toolkit's pictures hold colour and alpha apart.
    const bool premultiplied = withAlpha && heif_image_is_premultiplied_alpha(held.image) != 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = rows + std::size_t(stride) * std::size_t(y);
        std::uint8_t* to = pixels + row * std::size_t(y);
        if (!withAlpha) {
            std::memcpy(to, from, row);
            continue;
        }
        std::uint8_t* opacity = alpha + std::size_t(width) * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* rgba = from + 4 * std::size_t(x);
            const unsigned a = rgba[3];
            for (int c = 0; c < 3; ++c)
                to[3 * std::size_t(x) + c] =
                    premultiplied && a != 0
                        ? std::uint8_t(std::min(255u, (rgba[c] * 255u + a / 2) / a))
                        : rgba[c];
            opacity[x] = std::uint8_t(a);
        }
    }
    image->Destroy();
    image->SetData(pixels, width, height);
    if (alpha != nullptr) {
        if (image->IsOk())
            image->SetAlpha(alpha);
        else
            std::free(alpha);
    }
    image->SetOption(kHeifInputOption, 1);
    return image->IsOk();
}

bool HeifHandler::SaveFile(wxImage*, wxOutputStream&, bool)
{
    return false; // read only
}

} // namespace quillon
