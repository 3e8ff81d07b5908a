#include "engine/HiddenColour.h"

#include <new>
#include <utility>
#include <vector>

namespace quillon {

namespace {

// What a pixel is while the rings are made.
enum : std::uint8_t {
    kUnreached = 0, // hidden, on no ring yet
    kOnRing = 1,    // hidden, on the ring being filled or the next one
    kKnown = 2,     // visible, or filled on an earlier ring
};

// Pixels between two looks at the cancel flag.
constexpr std::size_t kPollEvery = 1 << 14;

// Calls visit(index) for each of the up to eight neighbours of pixel (x, y).
template <class Visit>
void ForNeighbours(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                   const Visit& visit)
{
    const std::uint32_t left = x > 0 ? x - 1 : x;
    const std::uint32_t right = x + 1 < w ? x + 1 : x;
    const std::uint32_t top = y > 0 ? y - 1 : y;
    const std::uint32_t bottom = y + 1 < h ? y + 1 : y;
    for (std::uint32_t ny = top; ny <= bottom; ++ny)
        for (std::uint32_t nx = left; nx <= right; ++nx)
            if (nx != x || ny != y)
                visit(std::size_t(ny) * w + nx);
}

} // namespace

bool FillHiddenColour(std::uint8_t* rgb, const std::uint8_t* alpha, std::uint32_t width,
                      std::uint32_t height, const CancelFlag* cancelFlag)
{
    const std::size_t count = std::size_t(width) * height;
    if (count >= (std::size_t(1) << 32))
        return false;
    try {
        std::vector<std::uint8_t> state(count);
        for (std::size_t i = 0; i < count; ++i)
            state[i] = alpha[i] != 0 ? kKnown : kUnreached;

        std::vector<std::uint32_t> ring;
        std::vector<std::uint32_t> next;
        for (std::uint32_t y = 0; y < height; ++y) {
            if (IsCancelled(cancelFlag))
                return false;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t i = std::size_t(y) * width + x;
                if (state[i] != kUnreached)
                    continue;
                bool touches = false;
                ForNeighbours(x, y, width, height,
                              [&](std::size_t n) { touches = touches || state[n] == kKnown; });
                if (touches) {
                    state[i] = kOnRing;
                    ring.push_back(std::uint32_t(i));
                }
            }
        }

        while (!ring.empty()) {
            // Every colour of the ring first, from the earlier rings alone.
            for (std::size_t k = 0; k < ring.size(); ++k) {
                if (k % kPollEvery == 0 && IsCancelled(cancelFlag))
                    return false;
                const std::uint32_t i = ring[k];
                unsigned sum[3] = {};
                unsigned known = 0;
                ForNeighbours(i % width, i / width, width, height, [&](std::size_t n) {
                    if (state[n] != kKnown)
                        return;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += rgb[3 * n + c];
                    ++known;
                });
                for (int c = 0; c < 3; ++c)
                    rgb[3 * std::size_t(i) + c] = std::uint8_t((sum[c] + known / 2) / known);
            }
            // Then the ring is known, and the next one is what it touches.
            next.clear();
            for (const std::uint32_t i : ring) {
                state[i] = kKnown;
                ForNeighbours(i % width, i / width, width, height, [&](std::size_t n) {
                    if (state[n] == kUnreached) {
                        state[n] = kOnRing;
                        next.push_back(std::uint32_t(n));
                    }
                });
            }
            std::swap(ring, next);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

AlphaUse SurveyAlpha(const std::uint8_t* alpha, std::size_t count)
{
    AlphaUse use;
    for (std::size_t i = 0; i < count && !use.hidden; ++i) {
        use.translucent = use.translucent || alpha[i] != 255;
        use.hidden = alpha[i] == 0;
    }
    return use;
}

} // namespace quillon
