#include "batch/input/WebpHandler.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <wx/stream.h>

namespace quillon {

namespace {

// The file's first 12 bytes: "RIFF", the size of what follows, "WEBP".
bool IsWebpHeader(const unsigned char* h)
{
    return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0;
}

// The whole RIFF file, as far as its header says it goes and the stream has
// it. The input check has held the header's claim to the load budget.
bool ReadRiff(wxInputStream& stream, std::vector<std::uint8_t>& bytes)
{
    bytes.resize(12);
    if (!stream.ReadAll(bytes.data(), 12) || !IsWebpHeader(bytes.data()))
        return false;
    const std::uint64_t size = 8 + (std::uint64_t(bytes[4]) | std::uint64_t(bytes[5]) << 8 |
                                    std::uint64_t(bytes[6]) << 16 | std::uint64_t(bytes[7]) << 24);
    // Read in pieces, so a claim beyond the file's end costs nothing.
    constexpr std::size_t kPiece = 1 << 20;
    while (bytes.size() < size) {
        const std::size_t before = bytes.size();
        const std::size_t want = std::size_t(std::min<std::uint64_t>(kPiece, size - before));
        bytes.resize(before + want);
        stream.Read(bytes.data() + before, want);
        const std::size_t got = stream.LastRead();
        bytes.resize(before + got);
        if (got < want)
            break; // truncated: the decoder says whether that is enough
    }
    return true;
}

// Splits `count` RGBA pixels into the RGB pixels, packed in place at the
// start of `rgba`, and `alpha`.
void SplitAlpha(std::uint8_t* rgba, std::uint8_t* alpha, std::size_t count)
{
    // Pixel i moves from 4i to 3i: never over a pixel still to be read.
    for (std::size_t i = 0; i < count; ++i) {
        alpha[i] = rgba[4 * i + 3];
        rgba[3 * i] = rgba[4 * i];
        rgba[3 * i + 1] = rgba[4 * i + 1];
        rgba[3 * i + 2] = rgba[4 * i + 2];
    }
}

// Gives `image` the RGB `pixels` and, if not null, the `alpha` bytes; the
// image frees both with free().
bool TakePixels(wxImage* image, std::uint8_t* pixels, std::uint8_t* alpha, int width, int height)
{
    image->Destroy();
    image->SetData(pixels, width, height);
    if (alpha != nullptr) {
        if (image->IsOk())
            image->SetAlpha(alpha);
        else
            std::free(alpha);
    }
    return image->IsOk();
}

// The first frame of an animation as its players show it: drawn on the
// canvas, its colour kept where it is transparent. `pixels` (malloc'ed, RGB)
// is null when the file cannot be decoded; `alpha` (malloc'ed) is the
// canvas's alpha when `withAlpha` is set, else null.
std::uint8_t* FirstFrame(const std::vector<std::uint8_t>& bytes, bool withAlpha, int& width,
                         int& height, std::uint8_t*& alpha)
{
    alpha = nullptr;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return nullptr;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr)
        return nullptr;
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    std::uint8_t* pixels = nullptr;
    if (WebPAnimDecoderGetInfo(decoder, &info) && info.canvas_width > 0 && info.canvas_height > 0 &&
        WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
        const std::size_t count = std::size_t(info.canvas_width) * info.canvas_height;
        pixels = static_cast<std::uint8_t*>(std::malloc(count * 3));
        alpha = withAlpha ? static_cast<std::uint8_t*>(std::malloc(count)) : nullptr;
        if (pixels != nullptr && (alpha != nullptr || !withAlpha)) {
            for (std::size_t i = 0; i < count; ++i)
                std::memcpy(pixels + 3 * i, canvas + 4 * i, 3);
            for (std::size_t i = 0; alpha != nullptr && i < count; ++i)
                alpha[i] = canvas[4 * i + 3];
            width = int(info.canvas_width);
            height = int(info.canvas_height);
        } else {
            std::free(pixels);
            std::free(alpha);
            pixels = nullptr;
            alpha = nullptr;
        }
    }
    WebPAnimDecoderDelete(decoder);
    return pixels;
}

} // namespace

WebpHandler::WebpHandler()
{
    m_name = "WebP file";
    m_extension = "webp";
    m_type = kWebpBitmapType;
    m_mime = "image/webp";
}

bool WebpHandler::DoCanRead(wxInputStream& stream)
{
    unsigned char h[12];
    return stream.ReadAll(h, sizeof h) && IsWebpHeader(h);
}

bool WebpHandler::LoadFile(wxImage* image, wxInputStream& stream, bool, int index)
{
    if (index > 0)
        return false; // one picture a file
    std::vector<std::uint8_t> bytes;
    if (!ReadRiff(stream, bytes))
        return false;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK ||
        features.width <= 0 || features.height <= 0)
        return false;
    const bool withAlpha = features.has_alpha != 0;
    if (features.has_animation) {
        int width = 0, height = 0;
        std::uint8_t* alpha = nullptr;
        std::uint8_t* pixels = FirstFrame(bytes, withAlpha, width, height, alpha);
        if (pixels == nullptr)
            return false;
        return TakePixels(image, pixels, alpha, width, height);
    }
    // With alpha, decoded as RGBA and split into the colour and the alpha.
    const std::size_t count = std::size_t(features.width) * std::size_t(features.height);
    const std::size_t stride = std::size_t(features.width) * (withAlpha ? 4 : 3);
    const std::size_t size = stride * std::size_t(features.height);
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(size));
    if (pixels == nullptr)
        return false;
    const bool decoded =
        withAlpha
            ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), pixels, size, int(stride)) != nullptr
            : WebPDecodeRGBInto(bytes.data(), bytes.size(), pixels, size, int(stride)) != nullptr;
    std::uint8_t* alpha =
        withAlpha && decoded ? static_cast<std::uint8_t*>(std::malloc(count)) : nullptr;
    if (!decoded || (withAlpha && alpha == nullptr)) {
        std::free(pixels);
        return false;
    }
    if (withAlpha) {
        SplitAlpha(pixels, alpha, count);
        // The colour takes three quarters of the buffer; a failed shrink
        // leaves it as it was.
        if (void* smaller = std::realloc(pixels, count * 3))
            pixels = static_cast<std::uint8_t*>(smaller);
    }
    if (!TakePixels(image, pixels, alpha, features.width, features.height))
        return false;
    if (features.format == 2) // lossless
        image->SetOption(kWebpLosslessOption, 1);
    return true;
}

bool WebpHandler::SaveFile(wxImage* image, wxOutputStream& stream, bool)
{
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    if (width <= 0 || height <= 0 || std::uint64_t(width) > kMaxWebpSide ||
        std::uint64_t(height) > kMaxWebpSide)
        return false;
    const bool lossless =
        image->HasOption(kWebpLosslessOption) && image->GetOptionInt(kWebpLosslessOption) != 0;
    std::uint8_t* encoded = nullptr;
    std::size_t size = 0;
    if (image->HasAlpha()) {
        // libwebp takes the alpha interleaved with the colour.
        const std::size_t count = std::size_t(width) * std::size_t(height);
        auto* rgba = static_cast<std::uint8_t*>(std::malloc(count * 4));
        if (rgba == nullptr)
            return false;
        const std::uint8_t* rgb = image->GetData();
        const std::uint8_t* alpha = image->GetAlpha();
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(rgba + 4 * i, rgb + 3 * i, 3);
            rgba[4 * i + 3] = alpha[i];
        }
        size = lossless
                   ? WebPEncodeLosslessRGBA(rgba, width, height, width * 4, &encoded)
                   : WebPEncodeRGBA(rgba, width, height, width * 4, float(kWebpQuality), &encoded);
        std::free(rgba);
    } else {
        size = lossless
                   ? WebPEncodeLosslessRGB(image->GetData(), width, height, width * 3, &encoded)
                   : WebPEncodeRGB(image->GetData(), width, height, width * 3, float(kWebpQuality),
                                   &encoded);
    }
    const bool written = size > 0 && stream.WriteAll(encoded, size);
    WebPFree(encoded);
    return written;
}

} // namespace quillon
