// Cost of one doubling pass and of one sharpening, per destination pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/DoublingPass.h"
#include "engine/ChannelPlane.h"
#include "engine/Sharpen.h"

namespace {

std::vector<std::uint8_t> Pattern(std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> p(std::size_t(w) * h);
    std::uint32_t s = 12345;
    for (std::size_t i = 0; i < p.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        const std::uint32_t x = i % w, y = i / w;
        p[i] = std::uint8_t(((x * 7 + y * 3) & 0x80 ? 200 : 40) + ((s >> 27) & 7));
    }
    return p;
}

void BM_DoublingPass(benchmark::State& state)
{
    const auto side = std::uint32_t(state.range(0));
    const bool last = state.range(1) != 0;
    auto source = Pattern(side, side);
    std::vector<std::uint8_t> destination(std::size_t(4) * side * side);
    quillon::CancelFlag cancel{0};
    quillon::DoublingPass pass;
    for (auto _ : state) {
        pass.Run(source.data(), side, side, side, destination.data(), 2 * side, 2 * side,
                 2 * side, nullptr, 10, 90, last, &cancel);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(destination.size()));
}
BENCHMARK(BM_DoublingPass)->Args({128, 0})->Args({128, 1})->Unit(benchmark::kMillisecond);

void BM_Sharpen(benchmark::State& state)
{
    const auto side = std::uint32_t(state.range(0));
    quillon::ChannelPlane a, b;
    a.Allocate(side, side);
    b.Allocate(side, side);
    auto source = Pattern(side, side);
    std::copy(source.begin(), source.end(), a.Data());
    quillon::CancelFlag cancel{0};
    for (auto _ : state) {
        b.CopyFrom(a);
        quillon::Sharpen(a, b, 2, &cancel);
        benchmark::DoNotOptimize(b.Data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(side) * side);
}
BENCHMARK(BM_Sharpen)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace
