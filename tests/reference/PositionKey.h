// A sample position packed into one integer so that a window's child
// positions are reached by adding a constant delta (RecursiveWindowStats).
//
// The key is 64 bits wide: bits 32..63 hold y + bias and bits 0..31 hold
// x + bias. A 16-bit-per-coordinate key would limit planes to about 49,000
// columns and 16,000 rows, which a 16x enlargement of a large photo exceeds;
// the wider key describes the same windows for every plane size.
#pragma once

#include <cstdint>

namespace quillon::reference {

using PositionKey = std::int64_t;

inline constexpr std::int64_t kPositionKeyBias = std::int64_t(1) << 30;
inline constexpr std::int64_t kPositionKeyRow = std::int64_t(1) << 32;

constexpr PositionKey EncodePosition(std::int64_t x, std::int64_t y)
{
    return (y + kPositionKeyBias) * kPositionKeyRow + (x + kPositionKeyBias);
}

/// The key delta that moves a position by dy rows and dx columns.
constexpr PositionKey PositionDelta(std::int64_t dy, std::int64_t dx)
{
    return dy * kPositionKeyRow + dx;
}

constexpr std::int64_t PositionX(PositionKey key)
{
    return (key & 0xFFFFFFFF) - kPositionKeyBias;
}

constexpr std::int64_t PositionY(PositionKey key)
{
    return (key >> 32) - kPositionKeyBias;
}

} // namespace quillon::reference
