// The weights of one pixel: the normal equations of its window solved for
// the four neighbours' weights.
#pragma once

#include <cstddef>

#include "NeighbourStats.h"

namespace quillon {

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
