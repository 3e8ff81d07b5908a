// The refinement of a block of rows of one sweep: each new pixel off the
// border becomes a weighted sum of its four neighbours, with weights fitted
// over the smallest window that gives acceptable ones, or (on the last pass,
// where the neighbours are flat) their plain average.
//
// The rows are compiled twice, for the x86-64 baseline and for AVX2, with
// the same arithmetic (see KernelInstructionSet.h); the caller picks one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CancelFlag.h"
#include "NeighbourSet.h"
#include "SampleStatistics.h"

namespace quillon {

/// One refinement sweep: rows firstRow + k * rowStep (rowStep 1 for the
/// axial sweep, 2 for the diagonal one), each from its first column up to
/// columnEnd in steps of 2; the axial sweep starts its odd k at column
/// 3 - firstColumn. A sweep never reads a pixel it writes.
struct RefinementSweep {
    std::uint8_t* destination = nullptr;
    std::ptrdiff_t destinationStride = 0;
    std::int64_t firstColumn = 0;
    std::int64_t firstRow = 0;
    std::int64_t columnEnd = 0;
    const NeighbourSet* set = nullptr;
    bool axial = false;
    bool lastPass = false;
    const CancelFlag* cancelFlag = nullptr;
};

/// Refines the sweep's rows k in [kBegin, kEnd), with the sample statistics
/// of `samples` (set to the sweep's plane and directions). A cancel seen
/// ends the block at once. Throws std::bad_alloc when its scratch cannot be
/// had. Blocks of one sweep may run on several threads at once.
void RefineRows(const RefinementSweep& sweep, const SampleStatistics& samples, std::int64_t kBegin,
                std::int64_t kEnd);

/// RefineRows compiled for AVX2, for processors that run it.
void RefineRowsAvx2(const RefinementSweep& sweep, const SampleStatistics& samples,
                    std::int64_t kBegin, std::int64_t kEnd);

} // namespace quillon
