/*
 * Runs one channel's schedule by passing the picture back and forth between two planes. Before
 * each pass A holds the sharpened input and B has twice its width and height; the pass fills B,
 * which is then copied to A and sharpened from there for the next one. The last pass skips that
 * step, so the result stays in B.
 */
#include "engine/ChannelWorker.h"

#include <memory>
#include <new>

#include "core/DoublingPass.h"
#include "engine/Sharpen.h"

namespace quillon {

ChannelWorker::ChannelWorker(ChannelPlane** workPlane, ChannelPlane** resultPlane,
                             std::uint32_t passCount, CancelFlag* cancelFlag,
                             ProgressTarget* progressGauge, RowScheduler* scheduler)
    : workPlane(workPlane), resultPlane(resultPlane), passCount(passCount), cancelFlag(cancelFlag),
      progressGauge(progressGauge), scheduler(scheduler)
{
}

int ChannelWorker::PassStart(std::uint32_t u, std::uint32_t n)
{
    // Multiplies before dividing, so three passes start at 10, 36 and 63 and the last ends at 90.
    return 10 + int(80u * u / n);
}

int ChannelWorker::Entry()
{
    try {
        RunSchedule();
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        RaiseCancel(cancelFlag);
    } catch (...) {
        // An exception leaving a thread's function would end the whole program, so none gets past
        // here.
        RaiseCancel(cancelFlag);
    }
    return 0;
}

void ChannelWorker::RunSchedule()
{
    ChannelPlane& A = **workPlane;
    ChannelPlane& B = **resultPlane;

    // Pre-sharpen: B borrows A's size to hold the untouched source.
    const std::uint32_t bw = B.Width();
    const std::uint32_t bh = B.Height();
    // This overwrites B's doubled size, hence the saved pair that is restored before the first
    // pass.
    B.ReshapeAndCopyFrom(A, scheduler);
    Sharpen(B, A, 3, cancelFlag, scheduler);
    B.Reshape(bw, bh, scheduler);

    DoublingPass pass;
    pass.SetScheduler(scheduler);
    for (std::uint32_t u = 0; u < passCount; ++u) {
        const bool last = u + 1 == passCount;
        pass.Run(A.Data(), A.Width(), A.Height(), A.Width(), B.Data(), B.Width(), B.Height(),
                 B.Width(), progressGauge, PassStart(u, passCount), PassStart(u + 1, passCount),
                 last, cancelFlag);
        if (!last) {
            // A takes the doubled size: this is the moment the preview
            // notices that a pass has finished.
            A.ReshapeAndCopyFrom(B, scheduler);
            Sharpen(B, A, 2, cancelFlag, scheduler);
            // Both arguments are computed before the call changes B: a 200 x 100 plane becomes 400
            // x 200.
            B.Reshape(2 * B.Width(), 2 * B.Height(), scheduler);
        }
    }
}

} // namespace quillon
