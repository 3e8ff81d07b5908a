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

// The first frame of an animation as its players show it: drawn on the
// canvas, its colour kept where it is transparent. `pixels` (malloc'ed, RGB)
// is null when the file cannot be decoded.
std::uint8_t* FirstFrame(const std::vector<std::uint8_t>& bytes, int& width, int& height)
{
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
        if (pixels != nullptr) {
            for (std::size_t i = 0; i < count; ++i)
                std::memcpy(pixels + 3 * i, canvas + 4 * i, 3);
            width = int(info.canvas_width);
            height = int(info.canvas_height);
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
    if (features.has_animation) {
        int width = 0, height = 0;
        std::uint8_t* pixels = FirstFrame(bytes, width, height);
        if (pixels == nullptr)
            return false;
        image->Destroy();
        image->SetData(pixels, width, height);
        return image->IsOk();
    }
    const std::size_t stride = std::size_t(features.width) * 3;
    const std::size_t size = stride * std::size_t(features.height);
    // The image takes the pixels and frees them with free().
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(size));
    if (pixels == nullptr)
        return false;
    if (WebPDecodeRGBInto(bytes.data(), bytes.size(), pixels, size, int(stride)) == nullptr) {
        std::free(pixels);
        return false;
    }
    image->Destroy();
    image->SetData(pixels, features.width, features.height);
    if (features.format == 2) // lossless
        image->SetOption(kWebpLosslessOption, 1);
    return image->IsOk();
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
    const std::size_t size =
        lossless ? WebPEncodeLosslessRGB(image->GetData(), width, height, width * 3, &encoded)
                 : WebPEncodeRGB(image->GetData(), width, height, width * 3, float(kWebpQuality),
                                 &encoded);
    const bool written = size > 0 && stream.WriteAll(encoded, size);
    WebPFree(encoded);
    return written;
}

} // namespace quillon
