// The least-squares statistics of one sample position or of a whole window.
//
// Entries 0..9 are the upper triangle, row by row, of G[i][j] = sum Ni*Nj;
// entries 10..13 are r[i] = sum t*Ni. A product is at most 65,025 and a
// window has at most 64 positions, so every sum is exact in 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

struct NeighbourStats {
    std::int32_t e[14];
};

/// The four interpolation weights of one pixel, neighbour h's weight in w[h].
struct Weights {
    float w[4];
};

/// Solves G w = r for a window's statistics by Gaussian elimination with
/// partial pivoting over a row permutation. A pivot below 10.0 in magnitude
/// fixes its weight at 0 instead of failing; every store into r is rounded
/// to single precision, everything else is double.
Weights SolveWeights(const NeighbourStats& record);

/// SolveWeights for each of `count` records, with the same arithmetic; a
/// few systems at a time, so that their long chains of dependent operations
/// overlap instead of waiting on each other.
void SolveWeightsBatch(const NeighbourStats* records, Weights* weights, std::size_t count);

} // namespace quillon
