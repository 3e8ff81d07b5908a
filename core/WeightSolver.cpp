// Gaussian elimination for the 4x4 normal equations of one pixel's weights.
// The order of operations and the single-precision stores into r are part of
// the result: the enlarged bytes depend on them.
#include <cmath>

#include "NeighbourStats.h"

namespace quillon {

Weights SolveWeights(const NeighbourStats& record)
{
    const std::int32_t* e = record.e;
    double G[4][4] = {
        {double(e[0]), double(e[1]), double(e[2]), double(e[3])},
        {double(e[1]), double(e[4]), double(e[5]), double(e[6])},
        {double(e[2]), double(e[5]), double(e[7]), double(e[8])},
        {double(e[3]), double(e[6]), double(e[8]), double(e[9])},
    };
    float r[4] = {float(e[10]), float(e[11]), float(e[12]), float(e[13])};
    int perm[4] = {0, 1, 2, 3};

    for (int j = 0; j < 4; ++j) {
        int best = j;
        for (int k = j + 1; k < 4; ++k) {
            if (std::fabs(G[perm[k]][j]) > std::fabs(G[perm[best]][j]))
                best = k;
        }
        const int swapped = perm[j];
        perm[j] = perm[best];
        perm[best] = swapped;

        const int pj = perm[j];
        const double p = G[pj][j];
        if (std::fabs(p) < 10.0) {
            // Too small a pivot: the weight is fixed at 0 and its column
            // removed from every equation; no row is eliminated with it.
            for (int m = j + 1; m < 4; ++m)
                G[pj][m] = 0.0;
            for (int i = 0; i < 4; ++i)
                G[i][j] = 0.0;
            G[pj][j] = 1.0;
            r[pj] = 0.0f;
            continue;
        }

        const double inv = 1.0 / p;
        for (int k = j + 1; k < 4; ++k) {
            const int pk = perm[k];
            const double f = inv * G[pk][j];
            G[pk][j] = 0.0;
            for (int m = j + 1; m < 4; ++m)
                G[pk][m] = G[pk][m] - f * G[pj][m];
            r[pk] = float(double(r[pk]) - double(r[pj]) * f);
        }
        G[pj][j] = 1.0;
        for (int m = j + 1; m < 4; ++m)
            G[pj][m] = G[pj][m] * inv;
        r[pj] = float(double(r[pj]) * inv);
    }

    for (int i = 3; i >= 1; --i) {
        for (int k = i - 1; k >= 0; --k) {
            const int pk = perm[k];
            r[pk] = float(double(r[pk]) - double(r[perm[i]]) * G[pk][i]);
            G[pk][i] = 0.0;
        }
    }

    Weights w;
    for (int j = 0; j < 4; ++j)
        w.w[j] = r[perm[j]];
    return w;
}

} // namespace quillon
