// One channel (a colour, or the alpha) enlarged by 2^n band by band: the
// schedule of ChannelWorker (sharpen with amount 3, then n doubling passes
// with sharpening of amount 2 between them) run top to bottom through all
// the steps at once, with a window of rows for each step's result instead
// of whole planes. The bytes are ChannelWorker's.
//
// Asked for output rows, it works out which rows each step needs of the step
// before (a sharpened row needs the three rows on either side, a doubling
// pass tells what it reads) and computes only what is missing, keeping in
// each window the rows that a later band will read again. The memory is a
// few dozen rows per step, so it is bounded by the width alone.
//
// One thread at a time; the engine runs the three channels side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/BandedDoubling.h"
#include "core/CancelFlag.h"
#include "engine/RowWindow.h"
#include "engine/ScratchArena.h"

namespace quillon {

class ChannelBands {
public:
    /// Fills source rows [first, end) of this channel into `rows`, which
    /// holds those rows.
    using SourceRows =
        std::function<void(std::int64_t first, std::int64_t end, const PlaneRows& rows)>;

    /// The channel at w x h, enlarged by 2^passCount (passCount 1 to 4).
    ChannelBands(std::uint32_t w, std::uint32_t h, std::uint32_t passCount, SourceRows source);
    ChannelBands(const ChannelBands&) = delete;
    ChannelBands& operator=(const ChannelBands&) = delete;
    ~ChannelBands();

    /// Obtains the windows for output bands of `bandRows` rows and every
    /// pass's scratch. False when memory is short.
    bool Allocate(std::int64_t bandRows);

    /// Makes the output rows below rowEnd final. False when it stopped at a
    /// cancel. Throws std::bad_alloc when a window must grow and cannot.
    bool Advance(std::int64_t rowEnd, const CancelFlag* cancelFlag);
    /// Output row r, once final and until it is released.
    const std::uint8_t* OutputRow(std::int64_t r) const { return doubled.back()->Row(r); }
    /// The output rows below rowEnd are no longer needed.
    void Release(std::int64_t rowEnd) { outputKeepFrom = rowEnd; }

    /// Where the windows and the passes' scratch come from.
    const ScratchArena& Memory() const { return arena; }

private:
    bool EnsureLoaded(std::int64_t rowEnd);
    bool EnsureSharpened(std::uint32_t level, std::int64_t rowEnd, const CancelFlag* cancelFlag);
    bool EnsureDoubled(std::uint32_t level, std::int64_t rowEnd, const CancelFlag* cancelFlag);
    std::uint32_t LevelWidth(std::uint32_t level) const { return w << level; }
    std::uint32_t LevelHeight(std::uint32_t level) const { return h << level; }

    std::uint32_t w;
    std::uint32_t h;
    std::uint32_t passCount;
    SourceRows source;

    // The windows and the passes' scratch; it outlives them.
    ScratchArena arena;
    RowWindow loaded; // the source rows
    std::int64_t loadedEnd = 0;
    // sharpened[u]: the input of pass u (level u, u < passCount).
    std::vector<std::unique_ptr<RowWindow>> sharpened;
    std::vector<std::int64_t> sharpenedEnd;
    // passes[u] doubles level u into doubled[u] (level u + 1).
    std::vector<std::unique_ptr<BandedDoubling>> passes;
    std::vector<std::unique_ptr<RowWindow>> doubled;
    std::int64_t outputKeepFrom = 0;
};

} // namespace quillon
