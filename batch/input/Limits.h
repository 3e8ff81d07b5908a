// The largest pictures the toolkit's image type and its JPEG writer can
// hold. The input budget and the per-file job both derive from them.
#pragma once

#include <cstdint>

namespace quillon {

/// The largest output the toolkit's image type can hold: 3 bytes per pixel
/// must stay below 2^31.
inline constexpr std::uint64_t kMaxOutputPixels = 715827882;

/// The longest side the JPEG writer can store.
inline constexpr std::uint64_t kMaxJpegSide = 65500;

} // namespace quillon
