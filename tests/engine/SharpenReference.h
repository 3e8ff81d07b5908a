// The sharpening for its tests: run the way the channel worker runs it, and
// written out pixel by pixel, as the reference the kernel's bytes are checked
// against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "EngineTestHelpers.h"
#include "core/RowScheduler.h"
#include "engine/Sharpen.h"

namespace quillon::test {

/// Sharpens `source` into a copy of itself, as the worker does, with the
/// rows spread over `scheduler` (none: this thread), and returns the
/// destination's bytes. The source must stay as it was, and with the cancel
/// flag clear every pixel must be done.
inline Bytes SharpenCopy(const Bytes& source, int W, int H, std::uint32_t amount,
                         RowScheduler* scheduler = nullptr)
{
    auto s = MakePlane(W, H, source);
    auto d = MakePlane(W, H, source);
    CancelFlag cancel{0};
    EXPECT_FALSE(Sharpen(*s, *d, amount, &cancel, scheduler)) << "stopped without a cancel";
    EXPECT_EQ(PlaneBytes(*s), source) << "the source must not be written";
    return PlaneBytes(*d);
}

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
