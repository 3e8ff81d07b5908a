// Some consecutive rows of a plane, held in memory while the plane is
// computed band by band.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

/// `data` holds plane row `top`; the next rows follow `stride` bytes apart.
struct PlaneRows {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    std::int64_t top = 0;

    std::uint8_t* Row(std::int64_t r) const { return data + (r - top) * stride; }
};

} // namespace quillon
