// The least-squares statistics of one sample position or of a whole window.
//
// Entries 0..9 are the upper triangle, row by row, of G[i][j] = sum Ni*Nj;
// entries 10..13 are r[i] = sum t*Ni. A product is at most 65,025 and a
// window has at most 64 positions, so every sum is exact in 32 bits.
#pragma once

#include <cstdint>

namespace quillon {

struct NeighbourStats {
    std::int32_t e[14];
};

} // namespace quillon
