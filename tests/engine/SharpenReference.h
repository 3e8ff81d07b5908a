// The sharpening written out pixel by pixel, as the reference the kernel's
// bytes are checked against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "EngineTestHelpers.h"

namespace quillon::test {

// The sharpening written out pixel by pixel exactly as defined, with no
// reuse between neighbouring pixels. The kernel may be made faster, but its
// bytes must stay these: the window is summed columns outer, rows inner, and
// every expression is evaluated left to right in double precision.
inline Bytes ReferenceSharpen(const Bytes& s, int W, int H, std::uint32_t amount)
{
    Bytes d = s;
    const double strength = double(amount) * 0.08;
    auto at = [&](int x, int y) { return double(s[std::size_t(y) * W + x]); };
    for (int x = 3; x < W - 4; ++x) {
        for (int y = 3; y < H - 4; ++y) {
            double sum = 0.0;
            for (int i = -3; i <= 3; ++i)
                for (int j = -3; j <= 3; ++j)
                    sum += at(x + i, y + j);
            double lo = 256.0;
            double hi = 0.0;
            for (int i = 0; i <= 2; ++i) {
                for (int j = 0; j <= 2; ++j) {
                    lo = std::min(lo, at(x + i, y + j));
                    hi = std::max(hi, at(x + i, y + j));
                }
            }
            const double mean = sum / 37.0;
            double V = 0.0;
            for (int i = -3; i <= 3; ++i) {
                for (int j = -3; j <= 3; ++j) {
                    const double t = at(x + i, y + j);
                    V += t * ((t - mean) * (t - mean));
                }
            }
            const double sd = std::sqrt(V / 36.0);
            const double v = at(x, y);
            double r = v + strength * sd * (v - mean) / std::max(sd, 0.00001);
            if (r < lo)
                r = lo;
            if (r > hi)
                r = hi;
            d[std::size_t(y) * W + x] = std::uint8_t(r);
        }
    }
    return d;
}

} // namespace quillon::test
