// Planes and pictures for the engine tests: filled planes, plane pairs laid
// out the way the engine hands them to a channel worker, and deterministic
// random content.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <wx/image.h>

#include "engine/ChannelPlane.h"
#include "support/TestSupport.h"

namespace quillon::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes RandomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = std::uint8_t(rng() >> 24);
    return bytes;
}

/// The bytes of a W x H plane whose pixel (x, y) is f(x, y), clamped into
/// 0..255.
inline Bytes Generate(int W, int H, const std::function<int(int x, int y)>& f)
{
    Bytes bytes(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            bytes[std::size_t(y) * W + x] = std::uint8_t(std::clamp(f(x, y), 0, 255));
    return bytes;
}

/// A plane of exactly w x h holding `bytes` (row-major).
inline std::unique_ptr<ChannelPlane> MakePlane(std::uint32_t w, std::uint32_t h, const Bytes& bytes)
{
    auto plane = std::make_unique<ChannelPlane>();
    EXPECT_TRUE(plane->Allocate(h, w));
    std::copy(bytes.begin(), bytes.end(), plane->Data());
    return plane;
}

inline Bytes PlaneBytes(const ChannelPlane& plane)
{
    return Bytes(plane.Data(), plane.Data() + plane.PixelCount());
}

/// One channel's two planes as the engine prepares them for its worker:
/// A holds the source at w x h with room for 2^(n-1) w x 2^(n-1) h, B is
/// 2w x 2h with room for 2^n w x 2^n h. Bytes outside the source are filled
/// with a marker first, so that a step that forgets to clear shows up.
struct WorkerPlanes {
    WorkerPlanes(const Bytes& source, std::uint32_t w, std::uint32_t h, std::uint32_t n)
    {
        const std::uint32_t scale = 1u << n;
        EXPECT_TRUE(work.Allocate(h * scale / 2, w * scale / 2));
        EXPECT_TRUE(result.Allocate(h * scale, w * scale));
        std::fill(work.Data(), work.Data() + work.Capacity(), kMarker);
        std::fill(result.Data(), result.Data() + result.Capacity(), kMarker);
        if (n > 1) {
            work.Reshape(w, h);
            result.Reshape(2 * w, 2 * h);
        }
        std::copy(source.begin(), source.end(), work.Data());
    }

    static constexpr std::uint8_t kMarker = 0xCC;
    ChannelPlane work;
    ChannelPlane result;
    ChannelPlane* workSlot = &work;
    ChannelPlane* resultSlot = &result;
};

/// An RGB picture with unrelated random content in each channel.
inline wxImage MakeRandomImage(int width, int height, std::uint32_t seed)
{
    const Bytes bytes = RandomBytes(std::size_t(width) * height * 3, seed);
    return MakeImage(width, height, [&](int x, int y, int c) {
        return bytes[(std::size_t(y) * width + x) * 3 + c];
    });
}

/// Channel c of an RGB picture as a plane's bytes.
inline Bytes ChannelOf(const wxImage& image, int c)
{
    const std::size_t count = std::size_t(image.GetWidth()) * image.GetHeight();
    Bytes bytes(count);
    const unsigned char* rgb = image.GetData();
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = rgb[3 * i + c];
    return bytes;
}

inline Bytes ImageBytes(const wxImage& image)
{
    const std::size_t count = std::size_t(image.GetWidth()) * image.GetHeight() * 3;
    return Bytes(image.GetData(), image.GetData() + count);
}

} // namespace quillon::test
