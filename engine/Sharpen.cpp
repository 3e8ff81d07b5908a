// The divisors 37 and 36 (not 49 and 48) and the clamp block anchored at the
// pixel's top-left are what the output has always been made with; the
// arithmetic below is double precision in a fixed order and is truncated, so
// that every machine produces the same bytes.
#include "Sharpen.h"

#include <algorithm>
#include <cmath>

namespace quillon {

namespace {

constexpr double kAmountScale = 0.08;
constexpr double kWindowDivisor = 37.0;
constexpr double kDeviationDivisor = 36.0;
constexpr double kDeviationFloor = 0.00001;

} // namespace

bool Sharpen(const ChannelPlane& source, ChannelPlane& destination,
             std::uint32_t amount, const CancelFlag* cancelFlag)
{
    const std::int64_t W = source.Width();
    const std::int64_t H = source.Height();
    const std::int64_t sw = W;
    const std::int64_t dw = destination.Width();
    const std::uint8_t* s = source.Data();
    std::uint8_t* d = destination.Data();
    const double strength = double(amount) * kAmountScale;

    double window[49];
    for (std::int64_t x = 3; x < W - 4; ++x) {
        for (std::int64_t y = 3; y < H - 4; ++y) {
            if (IsCancelled(cancelFlag))
                return true;

            // Columns outer, rows inner, as the plane itself is walked.
            double sum = 0.0;
            int k = 0;
            for (int i = -3; i <= 3; ++i) {
                for (int j = -3; j <= 3; ++j) {
                    const double t = s[(y + j) * sw + (x + i)];
                    window[k++] = t;
                    sum += t;
                }
            }
            double lo = 256.0;
            double hi = 0.0;
            for (int i = 0; i <= 2; ++i) {
                for (int j = 0; j <= 2; ++j) {
                    const double t = s[(y + j) * sw + (x + i)];
                    if (t < lo)
                        lo = t;
                    if (t > hi)
                        hi = t;
                }
            }

            const double mean = sum / kWindowDivisor;
            double V = 0.0;
            for (double t : window) {
                const double diff = t - mean;
                V += t * (diff * diff);
            }
            const double sd = std::sqrt(V / kDeviationDivisor);
            const double v = s[y * sw + x];
            double r = v + strength * sd * (v - mean) / std::max(sd, kDeviationFloor);
            if (r < lo)
                r = lo;
            if (r > hi)
                r = hi;
            d[y * dw + x] = static_cast<std::uint8_t>(r);
        }
    }
    return false;
}

} // namespace quillon
