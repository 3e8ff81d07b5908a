// The four neighbours a sweep refines a pixel from, and the directions its
// samples and windows take.
#pragma once

namespace quillon {

/// Four directions as (row offset, column offset); the index numbers the
/// neighbours, the statistics columns and the weights.
struct NeighbourSet {
    int dy[4];
    int dx[4];
};

inline constexpr NeighbourSet DiagonalSet = {{-1, +1, +1, -1}, {-1, -1, +1, +1}};
inline constexpr NeighbourSet AxialSet = {{-1, 0, +1, 0}, {0, -1, 0, +1}};

} // namespace quillon
