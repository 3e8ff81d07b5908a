#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "CoreTestHelpers.h"
#include "TestPlanes.h"
#include "core/WeightSolver.h"
#include "reference/ReferenceDoubling.h"

namespace ref = quillon::reference;
using quillon::NeighbourStats;
using quillon::SolveWeights;
using quillon::Weights;
using quillon::testing::AsArray;
using quillon::testing::ToRecord;

namespace {

// A record from the upper triangle of G (row by row) and r.
NeighbourStats Record(const std::array<std::int32_t, 10>& g, const std::array<std::int32_t, 4>& r)
{
    NeighbourStats s{};
    for (int i = 0; i < 10; ++i)
        s.e[i] = g[i];
    for (int i = 0; i < 4; ++i)
        s.e[10 + i] = r[i];
    return s;
}

// The worked examples hold for production and for the reference solver alike.
struct Solver {
    const char* name;
    Weights (*solve)(const NeighbourStats&);
};

const Solver kSolvers[] = {
    {"production", &SolveWeights},
    {"reference", [](const NeighbourStats& s) { return ref::Solve(ToRecord(s)); }},
};

struct ExactCase {
    const char* name;
    NeighbourStats record;
    std::array<float, 4> weights;
};

} // namespace

TEST(SolveWeights, ExactCases)
{
    const ExactCase cases[] = {
        {"all zero: every pivot degenerate", Record({}, {}), {0, 0, 0, 0}},
        {"diagonal 100",
         Record({100, 0, 0, 0, 100, 0, 0, 100, 0, 100}, {50, 20, 20, 10}),
         {0.5f, 0.2f, 0.2f, 0.1f}},
        {"first pivot 9 is degenerate",
         Record({9, 0, 0, 0, 100, 0, 0, 100, 0, 100}, {9, 50, 50, 50}),
         {0, 0.5f, 0.5f, 0.5f}},
        {"pivot 10 is not degenerate",
         Record({10, 0, 0, 0, 100, 0, 0, 100, 0, 100}, {10, 50, 50, 50}),
         {1, 0.5f, 0.5f, 0.5f}},
        {"pivots judged by magnitude: -9 degenerate, -10 not",
         Record({-9, 0, 0, 0, -10, 0, 0, 100, 0, 100}, {9, 20, 50, 50}),
         {0, -2, 0.5f, 0.5f}},
        // Neighbour 1 always equals neighbour 0: rows 0 and 1 coincide, so
        // after the first elimination the second pivot vanishes and the
        // weight stays with neighbour 0.
        {"duplicate neighbour",
         Record({400, 400, 0, 0, 400, 0, 0, 100, 0, 100}, {200, 200, 30, 70}),
         {0.5f, 0, 0.3f, 0.7f}},
    };
    for (const Solver& solver : kSolvers) {
        for (const ExactCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << solver.name << ": " << c.name);
            EXPECT_EQ(AsArray(solver.solve(c.record)), c.weights);
        }
    }
}

// A window whose samples all have one value v: every entry of the level-1
// record is 4 v^2. v = 1 leaves every pivot below 10; from v = 2 on the first
// row wins every tie and takes the whole weight.
TEST(SolveWeights, UniformWindowRecords)
{
    for (const Solver& solver : kSolvers) {
        for (std::int32_t v = 0; v <= 255; ++v) {
            SCOPED_TRACE(::testing::Message() << solver.name << " v " << v);
            const std::int32_t e = 4 * v * v;
            const NeighbourStats record = Record({e, e, e, e, e, e, e, e, e, e}, {e, e, e, e});
            const std::array<float, 4> expected =
                v >= 2 ? std::array<float, 4>{1, 0, 0, 0} : std::array<float, 4>{0, 0, 0, 0};
            EXPECT_EQ(AsArray(solver.solve(record)), expected);
        }
    }
}

// Full systems, including ones whose largest pivot is not on the diagonal:
// the weights solve G w = r to single precision. Each r is G times an exact
// solution, so the answer is known.
TEST(SolveWeights, SolvesFullSystems)
{
    struct Case {
        const char* name;
        std::array<std::int32_t, 10> g;
        std::array<double, 4> w;
    };
    const Case cases[] = {
        {"diagonally dominant", {40, 10, 0, 5, 50, 10, 0, 60, 10, 70}, {1, 2, -1, 3}},
        {"pivots off the diagonal",
         {16, 88, 8, 8, 16, 80, 8, 24, 72, 32},
         {0.25, 0.5, 0.125, 0.125}},
        {"negative couplings",
         {300, -120, 40, -32, 248, -60, 20, 200, -52, 180},
         {-0.5, 1.25, 0.75, -0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& g = c.g;
        const double G[4][4] = {{double(g[0]), double(g[1]), double(g[2]), double(g[3])},
                                {double(g[1]), double(g[4]), double(g[5]), double(g[6])},
                                {double(g[2]), double(g[5]), double(g[7]), double(g[8])},
                                {double(g[3]), double(g[6]), double(g[8]), double(g[9])}};
        std::array<std::int32_t, 4> r{};
        for (int i = 0; i < 4; ++i) {
            double sum = 0;
            for (int j = 0; j < 4; ++j)
                sum += G[i][j] * c.w[j];
            ASSERT_EQ(sum, std::round(sum)) << "r must be integral";
            r[i] = std::int32_t(sum);
        }
        for (const Solver& solver : kSolvers) {
            const Weights w = solver.solve(Record(g, r));
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(w.w[j], c.w[j], 1e-5) << solver.name << " weight " << j;
        }
    }
}

namespace {

// The record of k samples with random neighbours from `levels` and a random
// target clamped into their range, as a window would sum them. Few samples or
// few levels give singular and nearly singular systems.
NeighbourStats RandomWindow(quillon::testing::SplitMix& rng, int k, int levels)
{
    ref::Record r{};
    for (int s = 0; s < k; ++s) {
        std::int64_t N[4];
        for (auto& v : N)
            v = std::int64_t(rng.Below(levels)) * (255 / (levels - 1));
        const std::int64_t lo = std::min({N[0], N[1], N[2], N[3]});
        const std::int64_t hi = std::max({N[0], N[1], N[2], N[3]});
        const std::int64_t t = lo + rng.Below(int(hi - lo) + 1);
        const ref::Record one = {N[0] * N[0], N[1] * N[0], N[2] * N[0], N[3] * N[0], N[1] * N[1],
                                 N[2] * N[1], N[3] * N[1], N[2] * N[2], N[3] * N[2], N[3] * N[3],
                                 t * N[0],    t * N[1],    t * N[2],    t * N[3]};
        for (int i = 0; i < 14; ++i)
            r[i] += one[i];
    }
    NeighbourStats s{};
    for (int i = 0; i < 14; ++i)
        s.e[i] = std::int32_t(r[i]);
    return s;
}

} // namespace

// Production and the reference solver give the same bits on windows of every
// size, from flat to singular, including pivots right at the threshold.
TEST(SolveWeights, MatchesReferenceSolverBitForBit)
{
    quillon::testing::SplitMix rng(2024);
    for (int k : {1, 2, 3, 4, 5, 16, 64}) {
        for (int levels : {2, 3, 4, 16, 256}) {
            for (int i = 0; i < 400; ++i) {
                const NeighbourStats record = RandomWindow(rng, k, levels);
                SCOPED_TRACE(::testing::Message()
                             << k << " samples, " << levels << " levels, case " << i);
                ASSERT_EQ(AsArray(SolveWeights(record)), AsArray(ref::Solve(ToRecord(record))));
            }
        }
    }
    // Small values put pivots around 10.
    for (int i = 0; i < 4000; ++i) {
        NeighbourStats record{};
        std::int64_t N[4][4];
        for (auto& row : N)
            for (auto& v : row)
                v = rng.Below(4);
        ref::Record r{};
        for (int s = 0; s < 4; ++s) {
            const std::int64_t t = rng.Below(4);
            const std::int64_t* n = N[s];
            const ref::Record one = {n[0] * n[0], n[1] * n[0], n[2] * n[0], n[3] * n[0],
                                     n[1] * n[1], n[2] * n[1], n[3] * n[1], n[2] * n[2],
                                     n[3] * n[2], n[3] * n[3], t * n[0],    t * n[1],
                                     t * n[2],    t * n[3]};
            for (int j = 0; j < 14; ++j)
                r[j] += one[j];
        }
        for (int j = 0; j < 14; ++j)
            record.e[j] = std::int32_t(r[j]);
        SCOPED_TRACE(::testing::Message() << "small case " << i);
        ASSERT_EQ(AsArray(SolveWeights(record)), AsArray(ref::Solve(r)));
    }
}

// Solving several systems side by side gives each the bits of its own solve,
// for every count (full groups of eight and every remainder, which is solved
// in a smaller group with lanes to spare) and mixed with singular systems in
// the same group.
TEST(SolveWeights, BatchGivesTheSameBitsAsOneByOne)
{
    quillon::testing::SplitMix rng(77);
    std::vector<NeighbourStats> records;
    for (int i = 0; i < 203; ++i) {
        const int k = std::array<int, 5>{1, 2, 4, 16, 64}[i % 5];
        const int levels = std::array<int, 4>{2, 3, 16, 256}[(i / 5) % 4];
        records.push_back(i % 7 == 0 ? NeighbourStats{} : RandomWindow(rng, k, levels));
    }
    for (std::size_t count : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 15u, 16u, 17u, 203u}) {
        SCOPED_TRACE(count);
        std::vector<Weights> batch(count);
        quillon::SolveWeightsBatch(records.data(), batch.data(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(AsArray(batch[i]), AsArray(SolveWeights(records[i]))) << "record " << i;
    }
}
