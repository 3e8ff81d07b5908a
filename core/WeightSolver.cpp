// Gaussian elimination for the 4x4 normal equations of one pixel's weights.
// The order of operations and the single-precision stores into r are part of
// the result: the enlarged bytes depend on them.
//
// Pivoting is described over a permutation of rows; here the rows (of G and
// of r together) are swapped instead, which performs exactly the same
// arithmetic on the same values but keeps every index a constant, so the
// whole system stays in registers.
#include <cmath>
#include <cstring>
#include <utility>

#include "NeighbourStats.h"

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

template <int j>
inline void EliminateColumn(Row (&rows)[4])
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

// The same elimination for four systems side by side, every step done for
// all four before the next, so their long chains of dependent operations
// overlap. Each system keeps its own pivot rows and degenerate columns: where
// they differ, both outcomes are formed and each system keeps its own, so
// every system sees exactly the arithmetic of the single solve.
constexpr int kLanes = 4;

struct Systems {
    double g[4][4][kLanes];
    double r[4][kLanes]; // single-precision values, held as doubles
};

inline double RoundToFloat(double v) { return double(float(v)); }

// c ? b : a without a branch: which rows trade places depends on the data,
// and a mispredicted branch costs more than the whole select.
inline double Select(bool c, double a, double b)
{
    std::uint64_t ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    const std::uint64_t mask = std::uint64_t(0) - std::uint64_t(c);
    const std::uint64_t u = (ua & ~mask) | (ub & mask);
    double out;
    std::memcpy(&out, &u, sizeof out);
    return out;
}

template <int j>
inline void EliminateColumnSideBySide(Systems& s)
{
    int best[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        int b = j;
        for (int k = j + 1; k < 4; ++k)
            b = std::fabs(s.g[k][j][l]) > std::fabs(s.g[b][j][l]) ? k : b;
        best[l] = b;
    }
    for (int k = j + 1; k < 4; ++k) {
        for (int l = 0; l < kLanes; ++l) {
            const bool swap = best[l] == k;
            for (int m = j; m < 4; ++m) {
                const double a = s.g[j][m][l], b = s.g[k][m][l];
                s.g[j][m][l] = Select(swap, a, b);
                s.g[k][m][l] = Select(swap, b, a);
            }
            const double a = s.r[j][l], b = s.r[k][l];
            s.r[j][l] = Select(swap, a, b);
            s.r[k][l] = Select(swap, b, a);
        }
    }

    bool degenerate[kLanes];
    double inv[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        const double p = s.g[j][j][l];
        degenerate[l] = std::fabs(p) < 10.0;
        inv[l] = degenerate[l] ? 0.0 : 1.0 / p;
    }
    for (int k = j + 1; k < 4; ++k) {
        for (int l = 0; l < kLanes; ++l) {
            const double f = inv[l] * s.g[k][j][l];
            for (int m = j + 1; m < 4; ++m) {
                const double eliminated = s.g[k][m][l] - f * s.g[j][m][l];
                s.g[k][m][l] = degenerate[l] ? s.g[k][m][l] : eliminated;
            }
            const double r = RoundToFloat(s.r[k][l] - s.r[j][l] * f);
            s.r[k][l] = degenerate[l] ? s.r[k][l] : r;
            s.g[k][j][l] = 0.0;
        }
    }
    for (int l = 0; l < kLanes; ++l) {
        for (int m = j + 1; m < 4; ++m)
            s.g[j][m][l] = degenerate[l] ? 0.0 : s.g[j][m][l] * inv[l];
        s.r[j][l] = degenerate[l] ? 0.0 : RoundToFloat(s.r[j][l] * inv[l]);
        s.g[j][j][l] = 1.0;
        // A degenerate column is removed from the rows above too.
        for (int i = 0; i < j; ++i)
            s.g[i][j][l] = degenerate[l] ? 0.0 : s.g[i][j][l];
    }
}

void SolveFour(const NeighbourStats* records, Weights* weights)
{
    static constexpr int kG[4][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}};
    Systems s;
    for (int l = 0; l < kLanes; ++l) {
        const std::int32_t* e = records[l].e;
        for (int i = 0; i < 4; ++i) {
            for (int m = 0; m < 4; ++m)
                s.g[i][m][l] = double(e[kG[i][m]]);
            s.r[i][l] = RoundToFloat(double(e[10 + i]));
        }
    }
    EliminateColumnSideBySide<0>(s);
    EliminateColumnSideBySide<1>(s);
    EliminateColumnSideBySide<2>(s);
    EliminateColumnSideBySide<3>(s);
    for (int i = 3; i >= 1; --i)
        for (int k = i - 1; k >= 0; --k)
            for (int l = 0; l < kLanes; ++l)
                s.r[k][l] = RoundToFloat(s.r[k][l] - s.r[i][l] * s.g[k][i][l]);
    for (int l = 0; l < kLanes; ++l)
        for (int j = 0; j < 4; ++j)
            weights[l].w[j] = float(s.r[j][l]);
}

} // namespace

void SolveWeightsBatch(const NeighbourStats* records, Weights* weights, std::size_t count)
{
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        SolveFour(records + i, weights + i);
    for (; i < count; ++i)
        weights[i] = SolveWeights(records[i]);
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
