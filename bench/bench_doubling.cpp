// Kernel benchmarks on a 1000 x 1000 plane of the photo-like test scene (its
// green channel): one doubling pass with the literal reference that the
// tests keep (every window summed from its samples) and with the production
// kernel, last pass and not, on one thread and on the shared pool; and one
// sharpening.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/PhotoScene.h"
#include "core/DoublingPass.h"
#include "core/KernelInstructionSet.h"
#include "engine/ChannelPlane.h"
#include "engine/Sharpen.h"
#include "engine/WorkerPool.h"
#include "reference/ReferenceDoubling.h"

namespace {

constexpr int kSide = 1000;

const std::vector<std::uint8_t>& PhotoPlane()
{
    static const std::vector<std::uint8_t> plane = [] {
        const auto rgb = quillon::bench::RenderPhoto(kSide, kSide);
        std::vector<std::uint8_t> green(std::size_t(kSide) * kSide);
        for (std::size_t i = 0; i < green.size(); ++i)
            green[i] = rgb[3 * i + 1];
        return green;
    }();
    return plane;
}

void BM_DoublingPassReference(benchmark::State& state)
{
    const bool last = state.range(0) != 0;
    const auto& source = PhotoPlane();
    for (auto _ : state) {
        auto plane = quillon::reference::Double(source.data(), kSide, kSide, kSide, last);
        benchmark::DoNotOptimize(plane.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 4 * kSide * kSide);
}
BENCHMARK(BM_DoublingPassReference)
    ->ArgName("last")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// threads: 0 runs on the calling thread alone, otherwise the pool's size.
// avx2: 1 runs the loops built for AVX2, 0 those built for the baseline.
void BM_DoublingPass(benchmark::State& state)
{
    const bool last = state.range(0) != 0;
    const auto threads = unsigned(state.range(1));
    const auto set = state.range(2) != 0 ? quillon::KernelInstructionSet::Avx2
                                         : quillon::KernelInstructionSet::Baseline;
    const auto before = quillon::ActiveKernelInstructionSet();
    if (!quillon::UseKernelInstructionSet(set)) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    const auto& source = PhotoPlane();
    std::vector<std::uint8_t> destination(std::size_t(4) * kSide * kSide);
    quillon::CancelFlag cancel{0};
    quillon::DoublingPass pass;
    quillon::WorkerPool pool(threads);
    if (threads > 0)
        pass.SetScheduler(&pool);
    for (auto _ : state) {
        pass.Run(source.data(), kSide, kSide, kSide, destination.data(), 2 * kSide, 2 * kSide,
                 2 * kSide, nullptr, 10, 90, last, &cancel);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(destination.size()));
    quillon::UseKernelInstructionSet(before);
}
BENCHMARK(BM_DoublingPass)
    ->ArgNames({"last", "threads", "avx2"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({0, 2, 1})
    ->Args({1, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Sharpen(benchmark::State& state)
{
    const auto threads = unsigned(state.range(0));
    quillon::WorkerPool pool(threads);
    const auto& source = PhotoPlane();
    quillon::ChannelPlane a, b;
    a.Allocate(kSide, kSide);
    b.Allocate(kSide, kSide);
    std::copy(source.begin(), source.end(), a.Data());
    quillon::CancelFlag cancel{0};
    for (auto _ : state) {
        b.CopyFrom(a);
        quillon::Sharpen(a, b, 2, &cancel, threads > 0 ? &pool : nullptr);
        benchmark::DoNotOptimize(b.Data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_Sharpen)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
