// A synthetic, photo-like scene (sky, sun, hills, a house, grass texture,
// sensor noise) for tests, benchmarks and the bundled sample, so no
// photograph needs to be shipped.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quillon::bench {

inline double Clamp(double v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

struct Rgb {
    double r, g, b;
};

inline Rgb Mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline Rgb Scene(double u, double v, std::uint32_t& rng)
{
    // u, v in [0, 1): u to the right, v downwards.
    Rgb c = Mix({70, 120, 200}, {200, 220, 240}, v / 0.6);
    const double sx = u - 0.78, sy = (v - 0.18) * 0.75;
    const double sun = std::sqrt(sx * sx + sy * sy);
    if (sun < 0.06)
        c = {255, 240, 190};
    else if (sun < 0.12)
        c = Mix({255, 230, 180}, c, (sun - 0.06) / 0.06);

    const double far = 0.52 + 0.05 * std::sin(u * 9.0) + 0.02 * std::sin(u * 31.0);
    if (v > far)
        c = Mix({90, 110, 130}, {70, 100, 90}, (v - far) * 4);
    const double near = 0.66 + 0.07 * std::sin(u * 5.0 + 1.3);
    if (v > near) {
        const double blade = 0.5 + 0.5 * std::sin(u * 900.0 + std::sin(v * 300.0) * 3.0);
        c = Mix({60, 120, 40}, {120, 170, 60}, blade * 0.6 + (v - near));
    }

    // A house with a roof: straight and slanted edges.
    const double hx0 = 0.22, hx1 = 0.42, hy0 = 0.56, hy1 = 0.78;
    if (u > hx0 && u < hx1 && v > hy0 && v < hy1) {
        c = {200, 180, 150};
        if (u > 0.27 && u < 0.31 && v > 0.62 && v < 0.68)
            c = {60, 80, 110}; // window
        if (u > 0.35 && u < 0.39 && v > 0.66)
            c = {110, 60, 40}; // door
    }
    const double roof = hy0 - (0.1 - std::abs(u - (hx0 + hx1) / 2) * 0.9);
    if (u > hx0 - 0.02 && u < hx1 + 0.02 && v < hy0 && v > roof)
        c = {150, 50, 40};

    rng = rng * 1664525u + 1013904223u;
    const double n = (int((rng >> 24) & 0xFF) - 128) / 32.0;
    return {c.r + n, c.g + n, c.b + n};
}

/// The scene at width x height as interleaved RGB bytes.
inline std::vector<std::uint8_t> RenderPhoto(int width, int height)
{
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    std::uint8_t* p = rgb.data();
    std::uint32_t rng = 42;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = Scene((x + 0.5) / width, (y + 0.5) / height, rng);
            *p++ = static_cast<std::uint8_t>(Clamp(c.r));
            *p++ = static_cast<std::uint8_t>(Clamp(c.g));
            *p++ = static_cast<std::uint8_t>(Clamp(c.b));
        }
    }
    return rgb;
}

} // namespace quillon::bench
