/*
 * Doubles a plane in three stages that work on one destination: seeding fills it, the diagonal
 * sweep refines odd rows, and the axial sweep then refines rows of both parities. The order
 * matters, because the axial sweep reads pixels the diagonal one has refined. Run stores the plane
 * and the cancel flag in members before the sweeps use them.
 */
#include "DoublingPass.h"

#include "KernelInstructionSet.h"
#include "RefinementRows.h"
#include "SeedGrid.h"

namespace quillon {

void DoublingPass::RefineSweep(std::uint8_t* destination, std::ptrdiff_t destinationStride,
                               std::int64_t firstColumn, std::int64_t firstRow,
                               std::int64_t columnEnd, std::int64_t rowEnd, const NeighbourSet& set,
                               bool axial, bool lastPass)
{
    samples.SetSweepGeometry(set);
    const std::int64_t rowStep = axial ? 1 : 2;
    // A plane 2 pixels wide has columnEnd 1, which leaves no column off the border, so its seed
    // stands.
    if (rowEnd <= firstRow || columnEnd <= firstColumn)
        return;
    // Rounds up: with a = 8, rowEnd is 7, so the diagonal sweep has (7 - 1 + 1) / 2 = 3 rows (1,
    // 3, 5) and the axial one 6.
    const std::int64_t rows = (rowEnd - firstRow + rowStep - 1) / rowStep;

    RefinementSweep sweep;
    sweep.destination = destination;
    sweep.destinationStride = destinationStride;
    sweep.firstColumn = firstColumn;
    sweep.firstRow = firstRow;
    sweep.columnEnd = columnEnd;
    sweep.set = &set;
    sweep.axial = axial;
    sweep.lastPass = lastPass;
    sweep.cancelFlag = cancelFlag;
    const bool avx2 = ActiveKernelInstructionSet() == KernelInstructionSet::Avx2;
    auto work = [&](std::int64_t kBegin, std::int64_t kEnd) {
        // Each block builds its own scratch, so blocks running on different threads never write to
        // the same one.
        RefinementScratch scratch(samples, sweep, kBegin, kEnd);
        if (avx2)
            RefineRowsAvx2(sweep, samples, scratch, kBegin, kEnd);
        else
            RefineRows(sweep, samples, scratch, kBegin, kEnd);
    };
    // Small enough blocks to share rows among threads and see a cancel
    // quickly, large enough that the rows shared by neighbouring blocks'
    // windows are computed again only at the blocks' edges.
    const std::int64_t grain = 64;
    if (rowScheduler != nullptr)
        rowScheduler->ForEachBlock(rows, grain, work);
    else
        work(0, rows);
}

void DoublingPass::Run(const std::uint8_t* source, std::uint32_t w, std::uint32_t h,
                       std::ptrdiff_t sourceStride, std::uint8_t* destination, std::uint32_t n,
                       std::uint32_t a, std::ptrdiff_t destinationStride, ProgressTarget* progress,
                       int b, int d, bool lastPass, const CancelFlag* cancel)
{
    if (progress != nullptr)
        progress->SetFileProgress(b);
    samples.SetPlane(destination, destinationStride, n, a);
    cancelFlag = cancel;

    if (!SeedGrid(source, w, h, sourceStride, destination, n, a, destinationStride, cancelFlag,
                  rowScheduler))
        return;

    // Integer division drops the remainder: from 0 to 100, q is 33 and the reports are 0, 33, 66,
    // then d itself.
    const int q = (d - b) / 3;
    if (progress != nullptr)
        progress->SetFileProgress(b + q);
    RefineSweep(destination, destinationStride, 1, 1, std::int64_t(n) - 1, std::int64_t(a) - 1,
                DiagonalSet, false, lastPass);
    if (progress != nullptr)
        progress->SetFileProgress(b + 2 * q);
    RefineSweep(destination, destinationStride, 2, 1, std::int64_t(n) - 1, std::int64_t(a) - 1,
                AxialSet, true, lastPass);
    if (progress != nullptr)
        progress->SetFileProgress(d);
}

} // namespace quillon
