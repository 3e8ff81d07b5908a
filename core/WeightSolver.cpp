// Gaussian elimination for the 4x4 normal equations of one pixel's weights.
// The order of operations and the single-precision stores into r are part of
// the result: the enlarged bytes depend on them.
//
// Pivoting is described over a permutation of rows; here the rows (of G and
// of r together) are swapped instead, which performs exactly the same
// arithmetic on the same values but keeps every index a constant, so the
// whole system stays in registers.
#include <cmath>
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

// The same elimination for several systems side by side, step by step.
template <int Lanes>
void SolveGroup(const NeighbourStats* records, Weights* weights)
{
    Row rows[Lanes][4];
    for (int l = 0; l < Lanes; ++l) {
        const std::int32_t* e = records[l].e;
        rows[l][0] = {{double(e[0]), double(e[1]), double(e[2]), double(e[3])}, float(e[10])};
        rows[l][1] = {{double(e[1]), double(e[4]), double(e[5]), double(e[6])}, float(e[11])};
        rows[l][2] = {{double(e[2]), double(e[5]), double(e[7]), double(e[8])}, float(e[12])};
        rows[l][3] = {{double(e[3]), double(e[6]), double(e[8]), double(e[9])}, float(e[13])};
    }
    for (int l = 0; l < Lanes; ++l)
        EliminateColumn<0>(rows[l]);
    for (int l = 0; l < Lanes; ++l)
        EliminateColumn<1>(rows[l]);
    for (int l = 0; l < Lanes; ++l)
        EliminateColumn<2>(rows[l]);
    for (int l = 0; l < Lanes; ++l)
        EliminateColumn<3>(rows[l]);
    for (int l = 0; l < Lanes; ++l)
        BackSubstitute(rows[l], weights[l]);
}

} // namespace

void SolveWeightsBatch(const NeighbourStats* records, Weights* weights, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        SolveGroup<4>(records + i, weights + i);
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
