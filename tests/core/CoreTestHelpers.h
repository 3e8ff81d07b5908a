// Conversions the core tests compare through: production records and weights
// as the reference's record and as plain arrays.
#pragma once

#include <array>

#include "core/NeighbourStats.h"
#include "core/WeightSolver.h"
#include "reference/ReferenceDoubling.h"

namespace quillon::testing {

inline reference::Record ToRecord(const NeighbourStats& s)
{
    reference::Record r{};
    for (int i = 0; i < 14; ++i)
        r[i] = s.e[i];
    return r;
}

inline std::array<float, 4> AsArray(const Weights& w)
{
    return {w.w[0], w.w[1], w.w[2], w.w[3]};
}

} // namespace quillon::testing
