#include "engine/ChannelBands.h"

#include <algorithm>
#include <new>

#include "engine/Sharpen.h"

namespace quillon {

namespace {

// What a sharpened row reads on either side.
constexpr std::int64_t kSharpenReach = 3;
// The rows a window holds beyond a band's own: what the steps read around a
// band, and the first band's reads ahead, which add up level by level down
// the schedule. Worked out for every band and picture height at every
// factor, the most is 25 for the source and sharpened windows and 41 for the
// doubled ones (at 16x), so no window grows during a run (the engine's tests
// check it).
constexpr std::int64_t kSharpenedSpare = 25;
constexpr std::int64_t kDoubledSpare = 41;

} // namespace

ChannelBands::ChannelBands(std::uint32_t w, std::uint32_t h, std::uint32_t passCount,
                           SourceRows source)
    : w(w), h(h), passCount(passCount), source(std::move(source))
{
}

ChannelBands::~ChannelBands() = default;

bool ChannelBands::Allocate(std::int64_t bandRows)
{
    // A band of the output is bandRows >> (passCount - level) rows at a
    // level below, rounded up.
    const auto band = [&](std::uint32_t level) {
        const std::uint32_t shift = passCount - level;
        return (bandRows + (std::int64_t(1) << shift) - 1) >> shift;
    };
    try {
        if (!loaded.Allocate(w, band(0) + kSharpenedSpare, &arena))
            return false;
        for (std::uint32_t u = 0; u < passCount; ++u) {
            sharpened.push_back(std::make_unique<RowWindow>());
            if (!sharpened.back()->Allocate(LevelWidth(u), band(u) + kSharpenedSpare, &arena))
                return false;
            sharpenedEnd.push_back(0);
            doubled.push_back(std::make_unique<RowWindow>());
            if (!doubled.back()->Allocate(LevelWidth(u + 1), band(u + 1) + kDoubledSpare, &arena))
                return false;
            passes.push_back(
                std::make_unique<BandedDoubling>(LevelWidth(u), LevelHeight(u), u + 1 == passCount,
                                                 doubled.back()->Rows().stride, &arena));
            passes.back()->Prepare();
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool ChannelBands::Advance(std::int64_t rowEnd, const CancelFlag* cancelFlag)
{
    return EnsureDoubled(passCount, rowEnd, cancelFlag);
}

bool ChannelBands::EnsureLoaded(std::int64_t rowEnd)
{
    rowEnd = std::min<std::int64_t>(rowEnd, h);
    if (rowEnd <= loadedEnd)
        return true;
    loaded.Reserve(sharpenedEnd[0] - kSharpenReach, rowEnd);
    source(loadedEnd, rowEnd, loaded.Rows());
    loadedEnd = rowEnd;
    return true;
}

// Level u's rows of the sharpened plane, the input of pass u.
bool ChannelBands::EnsureSharpened(std::uint32_t level, std::int64_t rowEnd,
                                   const CancelFlag* cancelFlag)
{
    const std::int64_t height = LevelHeight(level);
    rowEnd = std::min(rowEnd, height);
    std::int64_t& done = sharpenedEnd[level];
    if (rowEnd <= done)
        return true;
    const std::int64_t needed = std::min(height, rowEnd + kSharpenReach);
    const bool ready = level == 0 ? EnsureLoaded(needed) : EnsureDoubled(level, needed, cancelFlag);
    if (!ready)
        return false;
    const RowWindow& input = level == 0 ? loaded : *doubled[level - 1];
    RowWindow& output = *sharpened[level];
    output.Reserve(passes[level]->SourceKeepFrom(), rowEnd);
    // The schedule sharpens the source with amount 3, every later level with 2.
    if (SharpenRows(input.Rows(), output.Rows(), LevelWidth(level), std::uint32_t(height),
                    level == 0 ? 3 : 2, done, rowEnd, cancelFlag))
        return false;
    done = rowEnd;
    return true;
}

// Level `level`'s rows of the doubled plane (level >= 1), made by pass
// level - 1.
bool ChannelBands::EnsureDoubled(std::uint32_t level, std::int64_t rowEnd,
                                 const CancelFlag* cancelFlag)
{
    BandedDoubling& pass = *passes[level - 1];
    rowEnd = std::min<std::int64_t>(rowEnd, pass.Height());
    if (rowEnd <= pass.RowsDone())
        return true;
    if (!EnsureSharpened(level - 1, pass.SourceEnd(rowEnd), cancelFlag))
        return false;
    // Kept: what the pass reads again, and what the next step has still to
    // read (the sharpening of this level, or the engine for the output).
    const std::int64_t reader =
        level == passCount ? outputKeepFrom : sharpenedEnd[level] - kSharpenReach;
    RowWindow& output = *doubled[level - 1];
    output.Reserve(std::min(pass.DestinationKeepFrom(), reader), pass.DestinationEnd(rowEnd));
    return pass.Advance(rowEnd, sharpened[level - 1]->Rows(), output.Rows(), cancelFlag);
}

} // namespace quillon
