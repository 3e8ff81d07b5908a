// Source planes for the core tests: deterministic noise and "natural" scenes
// (smooth shading, hard edges, thin lines, fine stripes, saturated patches),
// so that every branch of a sweep is reached: flat averages, early accepts,
// level-3 fits that are used although rejected, and clamping at 0 and 255.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon::testing {

struct SourceImage {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // stride == width

    std::uint8_t At(int row, int column) const
    {
        return pixels[std::size_t(row) * std::size_t(width) + std::size_t(column)];
    }
};

/// A small generator of our own, so the planes are the same with every
/// standard library.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : state(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int bound) { return int(Next() % std::uint64_t(bound)); }

private:
    std::uint64_t state;
};

inline SourceImage NoiseImage(int w, int h, std::uint64_t seed)
{
    SourceImage img{"noise " + std::to_string(w) + "x" + std::to_string(h), w, h, {}};
    SplitMix rng(seed);
    img.pixels.resize(std::size_t(w) * std::size_t(h));
    for (auto& p : img.pixels)
        p = std::uint8_t(rng.Below(256));
    return img;
}

/// Noise from a few levels only: many ties and exactly repeated statistics.
inline SourceImage FewLevelsImage(int w, int h, std::uint64_t seed)
{
    SourceImage img{"few levels " + std::to_string(w) + "x" + std::to_string(h), w, h, {}};
    static const std::uint8_t levels[] = {0, 1, 2, 128, 254, 255};
    SplitMix rng(seed);
    img.pixels.resize(std::size_t(w) * std::size_t(h));
    for (auto& p : img.pixels)
        p = levels[rng.Below(6)];
    return img;
}

/// A scene: shaded background, a dark disc with a hard rim, a white patch,
/// a black bar, diagonal stripes and a thin bright line, with mild grain.
inline SourceImage NaturalImage(int w, int h, std::uint64_t seed)
{
    SourceImage img{"natural " + std::to_string(w) + "x" + std::to_string(h), w, h, {}};
    SplitMix rng(seed);
    img.pixels.resize(std::size_t(w) * std::size_t(h));
    const double cx = w * 0.6, cy = h * 0.4, radius = 0.25 * (w < h ? w : h) + 1.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double v = 60.0 + 120.0 * x / (w > 1 ? w - 1 : 1) + 40.0 * std::sin(y * 0.15);
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < radius * radius)
                v = 30.0 + 0.5 * dx;
            if (x > w * 3 / 4 && y < h / 3)
                v = 255.0;
            if (y > h * 3 / 4 && x < w / 3)
                v = 0.0;
            if (y >= h / 3 && y < h * 2 / 3 && x < w / 2)
                v = ((x + y) / 3) % 2 ? 220.0 : 20.0;
            if (x == w / 5)
                v = 250.0;
            v += rng.Below(7) - 3;
            if (v < 0.0)
                v = 0.0;
            if (v > 255.0)
                v = 255.0;
            img.pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(v);
        }
    }
    return img;
}

} // namespace quillon::testing
