// Gaussian elimination for the 4x4 normal equations of one pixel's weights.
// The order of operations and the single-precision stores into r are part of
// the result: the enlarged bytes depend on them.
//
// Pivoting is described over a permutation of rows; here the rows (of G and
// of r together) are swapped instead, which performs exactly the same
// arithmetic on the same values but keeps every index a constant, so the
// whole system stays in registers.
#include "WeightSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "KernelInstructionSet.h"

namespace quillon {

namespace {

struct Row {
    double g[4];
    float r;
};

inline void SwapRows(Row& a, Row& b)
{
    const Row t = a;
    a = b;
    b = t;
}

template <int j> inline void EliminateColumn(Row (&rows)[4])
{
    int best = j;
    for (int k = j + 1; k < 4; ++k) {
        if (std::fabs(rows[k].g[j]) > std::fabs(rows[best].g[j]))
            best = k;
    }
    // Unconditionally (a row may swap with itself): which row wins depends
    // on the data, and a branch here would be mispredicted half the time.
    SwapRows(rows[j], rows[best]);

    Row& pivot = rows[j];
    const double p = pivot.g[j];
    if (std::fabs(p) < 10.0) {
        // Too small a pivot: the weight is fixed at 0 and its column
        // removed from every equation; no row is eliminated with it.
        for (int m = j + 1; m < 4; ++m)
            pivot.g[m] = 0.0;
        for (int i = 0; i < 4; ++i)
            rows[i].g[j] = 0.0;
        pivot.g[j] = 1.0;
        pivot.r = 0.0f;
        return;
    }

    const double inv = 1.0 / p;
    for (int k = j + 1; k < 4; ++k) {
        Row& row = rows[k];
        const double f = inv * row.g[j];
        row.g[j] = 0.0;
        for (int m = j + 1; m < 4; ++m)
            row.g[m] = row.g[m] - f * pivot.g[m];
        row.r = float(double(row.r) - double(pivot.r) * f);
    }
    pivot.g[j] = 1.0;
    for (int m = j + 1; m < 4; ++m)
        pivot.g[m] = pivot.g[m] * inv;
    pivot.r = float(double(pivot.r) * inv);
}

inline void BackSubstitute(Row (&rows)[4], Weights& w)
{
    for (int i = 3; i >= 1; --i) {
        for (int k = i - 1; k >= 0; --k) {
            rows[k].r = float(double(rows[k].r) - double(rows[i].r) * rows[k].g[i]);
            rows[k].g[i] = 0.0;
        }
    }
    for (int j = 0; j < 4; ++j)
        w.w[j] = rows[j].r;
}

// The same elimination for several systems side by side, L to a vector
// (two in 16-byte vectors for the x86-64 baseline, four in 32-byte ones for
// AVX2), every step done for all of them before the next, so their long
// chains of dependent operations overlap. Each system keeps its own pivot
// rows and degenerate columns: where they differ, both outcomes are formed
// and each system keeps its own, so every system sees exactly the
// arithmetic of the single solve. Lanes never mix: only element-wise
// operations are used.
template <int L> struct Lanes;
template <> struct Lanes<2> {
    typedef double Vector __attribute__((vector_size(16)));
    typedef std::int64_t Mask __attribute__((vector_size(16)));
    typedef float Floats __attribute__((vector_size(8)));
};
template <> struct Lanes<4> {
    typedef double Vector __attribute__((vector_size(32)));
    typedef std::int64_t Mask __attribute__((vector_size(32)));
    typedef float Floats __attribute__((vector_size(16)));
};

// The helpers below are always inlined into the functions compiled for
// their instruction set; no 32-byte vector ever crosses a call, so the
// warning about such calls' ABI does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int L>
[[gnu::always_inline]] inline typename Lanes<L>::Vector Abs(typename Lanes<L>::Vector v)
{
    using Mask = typename Lanes<L>::Mask;
    return typename Lanes<L>::Vector(Mask(v) & INT64_MAX);
}

template <int L>
[[gnu::always_inline]] inline typename Lanes<L>::Vector RoundToFloat(typename Lanes<L>::Vector v)
{
    using Vector = typename Lanes<L>::Vector;
    return __builtin_convertvector(__builtin_convertvector(v, typename Lanes<L>::Floats), Vector);
}

// G vectors of L systems each: g[row][column][vector], r[row][vector]
// (single-precision values, held as doubles).
template <int L, int G> struct Systems {
    typename Lanes<L>::Vector g[4][4][G];
    typename Lanes<L>::Vector r[4][G];
};

template <int j, int L, int G>
[[gnu::always_inline]] inline void EliminateColumnSideBySide(Systems<L, G>& s)
{
    using Vector = typename Lanes<L>::Vector;
    using Mask = typename Lanes<L>::Mask;
    for (int v = 0; v < G; ++v) {
        // Row k becomes the pivot row where its magnitude beats every row
        // above it and no row below it beats it (the first largest wins).
        Vector bestMagnitude = Abs<L>(s.g[j][j][v]);
        Mask take[4] = {};
        for (int k = j + 1; k < 4; ++k) {
            const Vector magnitude = Abs<L>(s.g[k][j][v]);
            const Mask beats = magnitude > bestMagnitude;
            bestMagnitude = beats ? magnitude : bestMagnitude;
            for (int i = j + 1; i < k; ++i)
                take[i] &= ~beats;
            take[k] = beats;
        }
        // At most one row trades places with row j in each lane.
        for (int k = j + 1; k < 4; ++k) {
            for (int m = j; m < 4; ++m) {
                const Vector a = s.g[j][m][v], b = s.g[k][m][v];
                s.g[j][m][v] = take[k] ? b : a;
                s.g[k][m][v] = take[k] ? a : b;
            }
            const Vector a = s.r[j][v], b = s.r[k][v];
            s.r[j][v] = take[k] ? b : a;
            s.r[k][v] = take[k] ? a : b;
        }

        const Vector p = s.g[j][j][v];
        const Vector zero = {};
        const Mask degenerate = Abs<L>(p) < zero + 10.0;
        // Where the pivot is degenerate the quotient is never kept.
        const Vector inv = (zero + 1.0) / p;
        for (int k = j + 1; k < 4; ++k) {
            const Vector f = inv * s.g[k][j][v];
            for (int m = j + 1; m < 4; ++m) {
                const Vector eliminated = s.g[k][m][v] - f * s.g[j][m][v];
                s.g[k][m][v] = degenerate ? s.g[k][m][v] : eliminated;
            }
            const Vector r = RoundToFloat<L>(s.r[k][v] - s.r[j][v] * f);
            s.r[k][v] = degenerate ? s.r[k][v] : r;
        }
        for (int m = j + 1; m < 4; ++m)
            s.g[j][m][v] = degenerate ? zero : s.g[j][m][v] * inv;
        s.r[j][v] = degenerate ? zero : RoundToFloat<L>(s.r[j][v] * inv);
        // A degenerate column is removed from the rows above too.
        for (int i = 0; i < j; ++i)
            s.g[i][j][v] = degenerate ? zero : s.g[i][j][v];
    }
}

// Solves the L * G systems of records[0 .. L * G); a record index at or
// past `count` repeats the last one (its result is not stored).
template <int L, int G>
[[gnu::always_inline]] inline void SolveSideBySide(const NeighbourStats* records, Weights* weights,
                                                   std::size_t count)
{
    static constexpr int kG[4][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}};
    Systems<L, G> s;
    for (int v = 0; v < G; ++v) {
        const std::int32_t* e[L];
        for (int l = 0; l < L; ++l)
            e[l] = records[std::min<std::size_t>(std::size_t(L * v + l), count - 1)].e;
        for (int i = 0; i < 4; ++i) {
            for (int m = 0; m < 4; ++m)
                for (int l = 0; l < L; ++l)
                    s.g[i][m][v][l] = double(e[l][kG[i][m]]);
            for (int l = 0; l < L; ++l)
                s.r[i][v][l] = double(float(double(e[l][10 + i])));
        }
    }
    EliminateColumnSideBySide<0>(s);
    EliminateColumnSideBySide<1>(s);
    EliminateColumnSideBySide<2>(s);
    EliminateColumnSideBySide<3>(s);
    for (int i = 3; i >= 1; --i)
        for (int k = i - 1; k >= 0; --k)
            for (int v = 0; v < G; ++v)
                s.r[k][v] = RoundToFloat<L>(s.r[k][v] - s.r[i][v] * s.g[k][i][v]);
    const std::size_t stored = std::min<std::size_t>(std::size_t(L * G), count);
    for (std::size_t l = 0; l < stored; ++l)
        for (int j = 0; j < 4; ++j)
            weights[l].w[j] = float(s.r[j][l / L][l % L]);
}

// Always inlined, down to the vector steps, so that each version of the
// batch below is compiled whole for its own instruction set: eight systems
// at a time, L to a vector.
template <int L>
[[gnu::always_inline]] inline void SolveBatch(const NeighbourStats* records, Weights* weights,
                                              std::size_t count)
{
    constexpr std::size_t kGroup = 8;
    std::size_t i = 0;
    for (; i + kGroup <= count; i += kGroup)
        SolveSideBySide<L, kGroup / L>(records + i, weights + i, kGroup);
    // The rest in one smaller group, its unused lanes repeating a record.
    const std::size_t rest = count - i;
    if (rest > 4)
        SolveSideBySide<L, kGroup / L>(records + i, weights + i, rest);
    else if (rest > 2 || (L == 4 && rest > 0))
        SolveSideBySide<L, 4 / L>(records + i, weights + i, rest);
    else if (rest > 0)
        SolveSideBySide<L, 1>(records + i, weights + i, rest);
}

QUILLON_TARGET_AVX2 void SolveBatchAvx2(const NeighbourStats* records, Weights* weights,
                                        std::size_t count)
{
    SolveBatch<4>(records, weights, count);
}

} // namespace

void SolveWeightsBatch(const NeighbourStats* records, Weights* weights, std::size_t count)
{
    if (ActiveKernelInstructionSet() == KernelInstructionSet::Avx2)
        SolveBatchAvx2(records, weights, count);
    else
        SolveBatch<2>(records, weights, count);
}

Weights SolveWeights(const NeighbourStats& record)
{
    const std::int32_t* e = record.e;
    Row rows[4] = {
        {{double(e[0]), double(e[1]), double(e[2]), double(e[3])}, float(e[10])},
        {{double(e[1]), double(e[4]), double(e[5]), double(e[6])}, float(e[11])},
        {{double(e[2]), double(e[5]), double(e[7]), double(e[8])}, float(e[12])},
        {{double(e[3]), double(e[6]), double(e[8]), double(e[9])}, float(e[13])},
    };

    EliminateColumn<0>(rows);
    EliminateColumn<1>(rows);
    EliminateColumn<2>(rows);
    EliminateColumn<3>(rows);
    Weights w;
    BackSubstitute(rows, w);
    return w;
}

} // namespace quillon
