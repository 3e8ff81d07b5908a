#include "BandedDoubling.h"

#include <algorithm>

#include "KernelInstructionSet.h"
#include "SeedGrid.h"

namespace quillon {

// One sweep of the pass: its rows k are plane rows firstRow + k * step, all
// refined as one block from top to bottom, over as many calls as it takes.
struct BandedDoubling::Sweep {
    Sweep(const NeighbourSet& set, bool isAxial, bool lastPass, std::uint32_t n, std::uint32_t a,
          std::ptrdiff_t stride, std::pmr::memory_resource* memory)
        : memory(memory)
    {
        samples.SetPlane(nullptr, stride, n, a);
        samples.SetSweepGeometry(set);
        sweep.destinationStride = stride;
        sweep.firstColumn = isAxial ? 2 : 1;
        sweep.firstRow = 1;
        sweep.columnEnd = std::int64_t(n) - 1;
        sweep.set = &set;
        sweep.axial = isAxial;
        sweep.lastPass = lastPass;
        step = isAxial ? 1 : 2;
        // DoublingPass refines rows 1 .. a - 2 (the diagonal sweep the odd
        // ones) and columns 1 .. n - 2; a plane too narrow for any column
        // has no rows to refine.
        const std::int64_t rowEnd = std::int64_t(a) - 1;
        if (rowEnd > sweep.firstRow && sweep.columnEnd > sweep.firstColumn)
            count = (rowEnd - sweep.firstRow + step - 1) / step;
    }

    void Prepare()
    {
        if (!scratch)
            scratch = std::make_unique<RefinementScratch>(samples, sweep, 0, count, memory);
    }

    // Refines the rows above plane row rowEnd not refined yet.
    void RefineUntil(std::int64_t rowEnd, const PlaneRows& rows, const CancelFlag* cancelFlag)
    {
        const std::int64_t k =
            std::clamp<std::int64_t>((rowEnd - sweep.firstRow + step - 1) / step, 0, count);
        if (k <= next)
            return;
        samples.SetRows(rows.data, rows.top);
        sweep.destination = rows.data;
        sweep.destinationTop = rows.top;
        sweep.cancelFlag = cancelFlag;
        Prepare();
        if (ActiveKernelInstructionSet() == KernelInstructionSet::Avx2)
            RefineRowsAvx2(sweep, samples, *scratch, next, k);
        else
            RefineRows(sweep, samples, *scratch, next, k);
        next = k;
    }

    std::pmr::memory_resource* memory;
    SampleStatistics samples;
    RefinementSweep sweep;
    std::unique_ptr<RefinementScratch> scratch;
    std::int64_t step = 1;
    std::int64_t count = 0; // rows k of the whole sweep
    std::int64_t next = 0;  // the first row k not refined yet
};

BandedDoubling::BandedDoubling(std::uint32_t w, std::uint32_t h, bool lastPass,
                               std::ptrdiff_t stride, std::pmr::memory_resource* memory)
    : w(w), h(h),
      diagonal(std::make_unique<Sweep>(DiagonalSet, false, lastPass, 2 * w, 2 * h, stride, memory)),
      axial(std::make_unique<Sweep>(AxialSet, true, lastPass, 2 * w, 2 * h, stride, memory))
{
}

BandedDoubling::~BandedDoubling() = default;

void BandedDoubling::Prepare()
{
    diagonal->Prepare();
    axial->Prepare();
}

std::int64_t BandedDoubling::SeedEnd(std::int64_t rowEnd) const
{
    const std::int64_t a = Height();
    return std::max(seeded, std::min(a, std::min(a, rowEnd) + 2 * kReach));
}

std::int64_t BandedDoubling::DestinationEnd(std::int64_t rowEnd) const
{
    return SeedEnd(rowEnd);
}

std::int64_t BandedDoubling::SourceEnd(std::int64_t rowEnd) const
{
    const std::int64_t s = SeedEnd(rowEnd);
    return s == 0 ? 0 : std::min<std::int64_t>(h, (s - 1) / 2 + 2);
}

std::int64_t BandedDoubling::DestinationKeepFrom() const
{
    return std::max<std::int64_t>(0, done - kReach);
}

std::int64_t BandedDoubling::SourceKeepFrom() const
{
    return seeded / 2;
}

bool BandedDoubling::Advance(std::int64_t rowEnd, const PlaneRows& source,
                             const PlaneRows& destination, const CancelFlag* cancelFlag)
{
    const std::int64_t a = Height();
    rowEnd = std::min(rowEnd, a);
    if (rowEnd <= done)
        return true;
    const std::int64_t seedEnd = SeedEnd(rowEnd);
    if (seedEnd > seeded) {
        if (!SeedRows(source.data, source.stride, source.top, w, h, destination.data,
                      destination.stride, destination.top, seeded, seedEnd, cancelFlag))
            return false;
        seeded = seedEnd;
    }
    diagonal->RefineUntil(std::min(a, rowEnd + kReach), destination, cancelFlag);
    axial->RefineUntil(rowEnd, destination, cancelFlag);
    if (IsCancelled(cancelFlag))
        return false;
    done = rowEnd;
    return true;
}

} // namespace quillon
