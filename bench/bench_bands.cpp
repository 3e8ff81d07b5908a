// The whole enlargement of the photo-like scene, in bands of rows of several
// heights and on whole planes, on one thread and on the shared pool: the
// speed a band height gives, and the memory the bands hold (counter
// "held_MB": band buffers, windows and scratch of the three channels; the
// whole-plane runs hold six planes instead).
//
// Two outputs of different widths, since a band's bytes follow the width:
// 4x of 1280 x 800 (5120 wide, the one-megapixel photo of bench/compare.sh)
// and 16x of a strip of 1280 x 50 from the middle of the same picture
// (20,480 wide).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <wx/image.h>

#include "bench/PhotoScene.h"
#include "engine/BandedEngine.h"
#include "engine/EnlargementEngine.h"
#include "engine/WorkerPool.h"

namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;
constexpr std::uint32_t kStripRows = 50;

// The picture for `passCount` passes: the whole photo for 2 (4x), the strip
// for 4 (16x).
const std::vector<std::uint8_t>& Picture(std::uint32_t passCount, std::uint32_t& height)
{
    static const std::vector<std::uint8_t> photo = quillon::bench::RenderPhoto(kWidth, kHeight);
    static const std::vector<std::uint8_t> strip = [] {
        const std::size_t row = std::size_t(kWidth) * 3;
        const std::size_t first = (kHeight - kStripRows) / 2;
        return std::vector<std::uint8_t>(photo.begin() + std::ptrdiff_t(first * row),
                                         photo.begin() +
                                             std::ptrdiff_t((first + kStripRows) * row));
    }();
    height = passCount == 2 ? kHeight : kStripRows;
    return passCount == 2 ? photo : strip;
}

// Takes the rows and looks at one byte of each, as a writer would at least.
class DiscardingSink : public quillon::RowSink {
public:
    bool TakeRows(std::uint32_t, std::uint32_t count, const std::uint8_t* rgb,
                  std::size_t stride) override
    {
        for (std::uint32_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(rgb[i * stride]);
        return true;
    }
};

// Arguments: passes (2 or 4), band rows (0: the engine's choice), threads
// (0: one per processor).
void BM_Bands(benchmark::State& state)
{
    const auto passCount = std::uint32_t(state.range(0));
    quillon::WorkerPool::SetThreadLimit(unsigned(state.range(2)));
    std::uint32_t height = 0;
    const auto& picture = Picture(passCount, height);
    double held = 0;
    for (auto _ : state) {
        quillon::CancelFlag cancel{0};
        DiscardingSink sink;
        quillon::BandedJob job;
        job.source = picture.data();
        job.width = kWidth;
        job.height = height;
        job.passCount = passCount;
        job.cancelFlag = &cancel;
        job.sink = &sink;
        job.bandRows = std::uint32_t(state.range(1));
        quillon::BandedEngine engine;
        if (!engine.Setup(job) || !engine.Run()) {
            state.SkipWithError("the run failed");
            break;
        }
        held = double(engine.BytesHeld());
    }
    state.counters["held_MB"] = held / 1e6;
    state.counters["band_rows"] =
        state.range(1) != 0 ? double(state.range(1))
                            : double(quillon::BandedEngine::BandRowsFor(kWidth << passCount));
    state.SetItemsProcessed(state.iterations() * (std::int64_t(kWidth) << passCount) *
                            (std::int64_t(height) << passCount));
    quillon::WorkerPool::SetThreadLimit(0);
}
BENCHMARK(BM_Bands)
    ->ArgNames({"passes", "band", "threads"})
    ->ArgsProduct({{2}, {16, 64, 128, 0, 256}, {1, 0}})
    ->ArgsProduct({{4}, {16, 32, 0, 128}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The same work on whole planes (the window's preview path).
void BM_WholePlanes(benchmark::State& state)
{
    const auto passCount = std::uint32_t(state.range(0));
    quillon::WorkerPool::SetThreadLimit(unsigned(state.range(1)));
    std::uint32_t height = 0;
    const auto& picture = Picture(passCount, height);
    wxImage source(int(kWidth), int(height), false);
    std::memcpy(source.GetData(), picture.data(), picture.size());
    for (auto _ : state) {
        wxImage output(int(kWidth << passCount), int(height << passCount), false);
        quillon::CancelFlag cancel{0};
        quillon::EnlargementEngine engine;
        if (!engine.Setup({&source, &output, passCount, &cancel, nullptr}) || !engine.Run()) {
            state.SkipWithError("the run failed");
            break;
        }
        benchmark::DoNotOptimize(output.GetData());
    }
    state.SetItemsProcessed(state.iterations() * (std::int64_t(kWidth) << passCount) *
                            (std::int64_t(height) << passCount));
    quillon::WorkerPool::SetThreadLimit(0);
}
BENCHMARK(BM_WholePlanes)
    ->ArgNames({"passes", "threads"})
    ->ArgsProduct({{2, 4}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace
