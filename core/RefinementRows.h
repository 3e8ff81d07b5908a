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
#include <memory_resource>
#include <vector>

#include "CancelFlag.h"
#include "NeighbourSet.h"
#include "NeighbourStats.h"
#include "SampleRows.h"
#include "SampleStatistics.h"
#include "WeightSolver.h"

namespace quillon {

/// One refinement sweep: rows firstRow + k * rowStep (rowStep 1 for the
/// axial sweep, 2 for the diagonal one), each from its first column up to
/// columnEnd in steps of 2; the axial sweep starts its odd k at column
/// 3 - firstColumn. A sweep never reads a pixel it writes. `destination`
/// holds plane row `destinationTop` and the rows after it (0 for a plane
/// held whole).
struct RefinementSweep {
    std::uint8_t* destination = nullptr;
    std::ptrdiff_t destinationStride = 0;
    std::int64_t destinationTop = 0;
    std::int64_t firstColumn = 0;
    std::int64_t firstRow = 0;
    std::int64_t columnEnd = 0;
    const NeighbourSet* set = nullptr;
    bool axial = false;
    bool lastPass = false;
    const CancelFlag* cancelFlag = nullptr;
};

/// What a block of a sweep's rows keeps from one row to the next: the
/// sample rows its windows use and, for the row at hand, the pixels waiting
/// on each window size with their windows and weights. A block that goes on
/// downwards in several calls (a pass done in bands) keeps one, so every
/// sample row is made once.
struct RefinementScratch {
    /// For the block of rows k in [kBegin, kEnd) of the sweep over
    /// `samples`' plane (see SampleRows), with its memory from `memory`.
    /// Throws std::bad_alloc when memory is short.
    RefinementScratch(const SampleStatistics& samples, const RefinementSweep& sweep,
                      std::int64_t kBegin, std::int64_t kEnd,
                      std::pmr::memory_resource* memory = std::pmr::get_default_resource());

    SampleRows sampleRows;
    std::pmr::vector<std::int64_t> waiting[4]; // every pixel waits at most once on each size
    std::pmr::vector<NeighbourStats> windows;
    std::pmr::vector<Weights> weights;
};

/// Refines the sweep's rows k in [kBegin, kEnd), with the sample statistics
/// of `samples` (set to the sweep's plane and directions) and a scratch made
/// for a block that holds these rows. A cancel seen ends the call at once.
/// Blocks of one sweep may run on several threads at once, each with its
/// own scratch.
void RefineRows(const RefinementSweep& sweep, const SampleStatistics& samples,
                RefinementScratch& scratch, std::int64_t kBegin, std::int64_t kEnd);

/// RefineRows compiled for AVX2, for processors that run it.
void RefineRowsAvx2(const RefinementSweep& sweep, const SampleStatistics& samples,
                    RefinementScratch& scratch, std::int64_t kBegin, std::int64_t kEnd);

} // namespace quillon
