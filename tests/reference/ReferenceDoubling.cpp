// Reference doubling; see ReferenceDoubling.h. Written for obviousness, not
// speed: every step of the method is spelled out one statement at a time.
#include "ReferenceDoubling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillon::reference {

namespace {

// The largest x and y the 32-bit key carries, and its bias.
constexpr std::int64_t kKeyBias = 16384;
// x fills the unsigned low half of the key, so it ends at 65535 - 16384. y sits in the high half,
// which is read as signed, so it ends at 32767 - 16384.
constexpr std::int64_t kKeyMaxX = 49151;
constexpr std::int64_t kKeyMaxY = 16383;

// Windows reach 7 positions beyond the pixel they serve.
constexpr std::int64_t kWindowReach = 7;

// The remainder of a negative odd number is -1, not 1, so testing against 0 rounds down on both
// sides of zero: 5 gives 4 and -3 gives -4.
std::int64_t FloorToEven(std::int64_t m)
{
    return (m % 2 == 0) ? m : m - 1;
}

// A plane coordinate for a read. Inside the plane it is returned unchanged.
// Only a plane side of 4 (sample limit 0) can put a neighbour outside; such a
// coordinate is pulled back in keeping its parity, so it stays on the lattice
// the sweep reads from. Any other escape is a fault of the reference itself.
std::int64_t ReadCoordinate(std::int64_t c, std::int64_t size)
{
    if (c >= 0 && c <= size - 1)
        return c;
    if (size != 4)
        throw std::logic_error("sample read outside a plane side of " + std::to_string(size) +
                               " at " + std::to_string(c));
    if (c < 0)
        return (c % 2 == 0) ? 0 : 1;
    // With a side of 4, a read at 4 becomes 2 and a read at 5 becomes 3.
    return size - 2 + ((c % 2 == 0) ? 0 : 1);
}

std::uint8_t ReadPixel(const Plane& plane, std::int64_t row, std::int64_t column)
{
    return plane.At(ReadCoordinate(row, plane.height), ReadCoordinate(column, plane.width));
}

void Add(Record& into, const Record& part)
{
    for (std::size_t i = 0; i < into.size(); ++i)
        into[i] += part[i];
}

// Level 0 is one sample; level L is the sum of the four level L-1 windows at
// the key moved by the sweep's directions scaled by 2^(L-1). The key is the
// 32-bit word, moved by adding dy*65536 + dx in two's complement.
Record PackedKeyWindow(const Plane& plane, const Directions& set, std::uint32_t key, int level)
{
    if (level == 0) {
        const std::int64_t x = std::int64_t(key & 0xFFFFu) - kKeyBias;
        // The cast to signed comes before the shift so that the high half keeps its sign.
        const std::int64_t y = std::int64_t(std::int32_t(key) >> 16) - kKeyBias;
        return SampleRecord(plane, set, x, y);
    }
    Record r{};
    for (int h = 0; h < 4; ++h) {
        const std::int32_t delta = set[h].dy * 65536 + set[h].dx;
        // The shift is done on the unsigned word, so a negative delta wraps modulo 2^32. For dy =
        // -1, dx = -1 the added -65537 borrows correctly between the halves as long as x plus the
        // bias stays at or above zero.
        const std::uint32_t scaled = std::uint32_t(delta) << (level - 1);
        const Record child = PackedKeyWindow(plane, set, key + scaled, level - 1);
        if (h == 0)
            r = child;
        else
            Add(r, child);
    }
    return r;
}

// The same recursion on plain coordinates.
Record CoordinateWindow(const Plane& plane, const Directions& set, std::int64_t x, std::int64_t y,
                        int level)
{
    if (level == 0)
        return SampleRecord(plane, set, x, y);
    const std::int64_t scale = std::int64_t(1) << (level - 1);
    Record r{};
    for (int h = 0; h < 4; ++h) {
        const Record child =
            CoordinateWindow(plane, set, x + set[h].dx * scale, y + set[h].dy * scale, level - 1);
        if (h == 0)
            r = child;
        else
            Add(r, child);
    }
    return r;
}

// The bounds are single-precision constants and the sum is formed in double
// and rounded once to single precision; both decide fits that land exactly
// on a bound.
bool Acceptable(const Weights& w)
{
    for (int h = 0; h < 4; ++h) {
        // Written as a negated range test so that a NaN weight is refused too. Both bounds are
        // themselves allowed, unlike those of the sum below.
        if (!(w.w[h] >= -0.4f && w.w[h] <= 1.4f))
            return false;
    }
    const float sum = float(double(w.w[0]) + double(w.w[1]) + double(w.w[2]) + double(w.w[3]));
    return sum > 0.8f && sum < 1.4f;
}

} // namespace

// Solves the 4 x 4 normal equations by elimination with row pivoting. The matrix is held in double
// but the right side is rounded to float after each step, so the order and width of these
// operations are part of the result and must not be rearranged.
Weights Solve(const Record& e)
{
    // A level 3 window sums 64 products of at most 255 * 255, which is 4161600, so real statistics
    // stay far inside this range.
    for (std::int64_t v : e) {
        if (v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max())
            throw std::logic_error("statistics entry outside 32 bits");
    }
    double G[4][4];
    G[0][0] = double(e[0]);
    G[0][1] = double(e[1]);
    G[0][2] = double(e[2]);
    G[0][3] = double(e[3]);
    G[1][1] = double(e[4]);
    G[1][2] = double(e[5]);
    G[1][3] = double(e[6]);
    G[2][2] = double(e[7]);
    G[2][3] = double(e[8]);
    G[3][3] = double(e[9]);
    // The record holds only the upper triangle. Pivoting can pick any remaining row, so the lower
    // one has to be filled in.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < i; ++j)
            G[i][j] = G[j][i];
    float r[4] = {float(e[10]), float(e[11]), float(e[12]), float(e[13])};
    int perm[4] = {0, 1, 2, 3};

    for (int j = 0; j < 4; ++j) {
        int best = j;
        for (int k = j + 1; k <= 3; ++k) {
            // The strict comparison keeps the earlier row on a tie. Rows stay where they are in G
            // and r; only perm records the swaps.
            if (std::abs(G[perm[k]][j]) > std::abs(G[perm[best]][j]))
                best = k;
        }
        std::swap(perm[j], perm[best]);
        const double p = G[perm[j]][j];
        // A pivot this small means the window does not determine weight j, so the weight is fixed
        // at 0 and its column cleared in all rows. In a flat window of value 100 the first pivot
        // takes the whole fit and the other three end here, giving weights of about 1, 0, 0, 0.
        if (std::abs(p) < 10.0) {
            for (int m = j + 1; m <= 3; ++m)
                G[perm[j]][m] = 0.0;
            for (int i = 0; i < 4; ++i)
                G[i][j] = 0.0;
            G[perm[j]][j] = 1.0;
            r[perm[j]] = 0.0f;
            continue;
        }
        const double inv = 1.0 / p;
        for (int k = j + 1; k <= 3; ++k) {
            // The factor already contains the reciprocal of the pivot, so the pivot row and its
            // right side must stay unscaled until the rows below are done.
            const double f = inv * G[perm[k]][j];
            G[perm[k]][j] = 0.0;
            for (int m = j + 1; m <= 3; ++m)
                G[perm[k]][m] = G[perm[k]][m] - f * G[perm[j]][m];
            const double product = double(r[perm[j]]) * f;
            r[perm[k]] = float(double(r[perm[k]]) - product);
        }
        G[perm[j]][j] = 1.0;
        for (int m = j + 1; m <= 3; ++m)
            G[perm[j]][m] = G[perm[j]][m] * inv;
        r[perm[j]] = float(double(r[perm[j]]) * inv);
    }

    // Works upwards from the last unknown, so r[perm[i]] is final by the time it is substituted
    // into the rows above.
    for (int i = 3; i >= 1; --i) {
        for (int k = i - 1; k >= 0; --k) {
            const double product = double(r[perm[i]]) * G[perm[k]][i];
            r[perm[k]] = float(double(r[perm[k]]) - product);
            G[perm[k]][i] = 0.0;
        }
    }

    Weights w;
    // Columns were never swapped, so the row that served as pivot j holds weight j.
    for (int j = 0; j < 4; ++j)
        w.w[j] = r[perm[j]];
    return w;
}

// Works out to a width of at most 49148 and a height of at most 16380. The low side needs no test,
// since refined pixels start at position -1 and their windows reach only to -8.
bool FitsPackedKey(int n, int a)
{
    // The farthest refined pixel is (a - 2, n - 2); its position is
    // (n - 4, a - 4) and its windows reach 7 further.
    return std::int64_t(n) - 4 + kWindowReach <= kKeyMaxX &&
           std::int64_t(a) - 4 + kWindowReach <= kKeyMaxY;
}

// Pulls a coordinate to the nearest end of 0..limit - 1 that has its parity: with limit 20, -5
// becomes 1 and 23 becomes 19. The upper test runs last, so with limit 0 even an index just raised
// to 0 or 1 ends at -2 or -1, which is plane pixel 0 or 1.
std::int64_t ClampSampleCoordinate(std::int64_t v, std::int64_t limit)
{
    if (v < 0)
        v = (v % 2 == 0) ? 0 : 1;
    if (v >= limit)
        v = FloorToEven(limit - 2) + ((v % 2 == 0) ? 0 : 1);
    return v;
}

// Treats an existing pixel as a trial of the fit: its neighbours at twice the sweep's distance are
// the inputs and the pixel is the target. The first ten entries are the neighbour products, the
// last four the target times each neighbour.
Record SampleRecord(const Plane& plane, const Directions& set, std::int64_t x, std::int64_t y)
{
    x = ClampSampleCoordinate(x, std::int64_t(plane.width) - 4);
    y = ClampSampleCoordinate(y, std::int64_t(plane.height) - 4);
    const std::int64_t row = y + 2;
    const std::int64_t column = x + 2;

    std::int64_t N[4];
    for (int h = 0; h < 4; ++h)
        N[h] = ReadPixel(plane, row + 2 * set[h].dy, column + 2 * set[h].dx);
    const std::int64_t q = ReadPixel(plane, row, column);
    const std::int64_t lo = std::min({N[0], N[1], N[2], N[3]});
    const std::int64_t hi = std::max({N[0], N[1], N[2], N[3]});
    // The target is held within its neighbours' range, so neighbours 10, 20, 30, 40 around a pixel
    // of 50 give a target of 40.
    const std::int64_t t = q < lo ? lo : (q > hi ? hi : q);

    return Record{N[0] * N[0], N[1] * N[0], N[2] * N[0], N[3] * N[0], N[1] * N[1],
                  N[2] * N[1], N[3] * N[1], N[2] * N[2], N[3] * N[2], N[3] * N[3],
                  t * N[0],    t * N[1],    t * N[2],    t * N[3]};
}

Record WindowRecord(const Plane& plane, const Directions& set, std::int64_t row,
                    std::int64_t column, int level, Addressing addressing)
{
    const std::int64_t x = column - 2;
    const std::int64_t y = row - 2;
    if (addressing == Addressing::Automatic)
        addressing = FitsPackedKey(plane.width, plane.height) ? Addressing::PackedKey
                                                              : Addressing::Coordinates;
    if (addressing == Addressing::Coordinates)
        return CoordinateWindow(plane, set, x, y, level);

    // A caller can ask for the packed key directly and so bypass FitsPackedKey, hence the check of
    // all four sides here.
    if (x - kWindowReach < -kKeyBias || x + kWindowReach > kKeyMaxX ||
        y - kWindowReach < -kKeyBias || y + kWindowReach > kKeyMaxY)
        throw std::logic_error("window outside the 32-bit key's range");
    const std::uint32_t key = std::uint32_t((y + kKeyBias) * 65536 + (x + kKeyBias));
    return PackedKeyWindow(plane, set, key, level);
}

// Lists a window's offsets in closed form, as an independent check on the recursion. Either shape
// has 4^level positions, each reached once: at level 2 the diagonal one is the 4 x 4 grid of
// offsets -3, -1, 1, 3, and the axial one a diamond of 4 + 12.
std::vector<Direction> WindowShape(const Directions& set, int level)
{
    const bool diagonal = set[0].dy != 0 && set[0].dx != 0;
    const int reach = (1 << level) - 1; // 0, 1, 3, 7
    std::vector<Direction> shape;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const int ady = dy < 0 ? -dy : dy;
            const int adx = dx < 0 ? -dx : dx;
            const bool inShape = level == 0 ? (dy == 0 && dx == 0)
                                 : diagonal ? (ady % 2 == 1 && adx % 2 == 1)
                                            : ((ady + adx) % 2 == 1 && ady + adx <= reach);
            if (inShape)
                shape.push_back({dy, dx});
        }
    }
    return shape;
}

Record WindowRecordFromShape(const Plane& plane, const Directions& set, std::int64_t row,
                             std::int64_t column, int level)
{
    Record r{};
    // Clamping happens per position, so near an edge one sample may be added several times, just
    // as in the recursion. Integer sums do not depend on the order, so the two results can be
    // compared exactly.
    for (const Direction& o : WindowShape(set, level))
        Add(r, SampleRecord(plane, set, column - 2 + o.dx, row - 2 + o.dy));
    return r;
}

std::uint8_t RefinedValue(const Plane& plane, const Directions& set, std::int64_t row,
                          std::int64_t column, bool lastPass, Tally* tally)
{
    std::int64_t N[4];
    for (int h = 0; h < 4; ++h)
        N[h] = plane.At(row + set[h].dy, column + set[h].dx);
    const std::int64_t sum = N[0] + N[1] + N[2] + N[3];
    const std::int64_t squares = N[0] * N[0] + N[1] * N[1] + N[2] * N[2] + N[3] * N[3];
    // This is 16 times the variance of the four neighbours. Three values of 100 with one of 110
    // give 300, with 120 give 1200 and with 130 give 2700, which fall into the three cases below.
    const std::int64_t K = 4 * squares - sum * sum;

    Weights w{};
    if (lastPass && K < 512) {
        w = {{0.25f, 0.25f, 0.25f, 0.25f}};
        if (tally != nullptr)
            ++tally->averaged;
    } else {
        // Moderate contrast tries the 4-sample window first and widens it only while the fit is
        // refused; strong contrast goes straight to 64 samples.
        const int startLevel = K < 2048 ? 1 : 3;
        for (int L = startLevel; L <= 3; ++L) {
            w = Solve(WindowRecord(plane, set, row, column, L));
            if (Acceptable(w)) {
                if (tally != nullptr)
                    ++tally->acceptedAt[L];
                break;
            }
            // A refused level 3 fit is still used: w keeps its weights, and only the clamping
            // below limits the result.
            if (L == 3 && tally != nullptr)
                ++tally->level3Rejected;
        }
    }

    double v = double(w.w[0]) * double(N[0]);
    v = v + double(w.w[1]) * double(N[1]);
    v = v + double(w.w[2]) * double(N[2]);
    v = v + double(w.w[3]) * double(N[3]);
    v = v + 0.5;
    if (tally != nullptr)
        ++tally->refined;
    // The limits are tested before the conversion because casting an out-of-range double to a byte
    // is undefined. Since 0.5 is already added, 254.5 counts as clamped high, while a sum between
    // 0 and 1 becomes 0 without being counted.
    if (v <= 0.0) {
        if (tally != nullptr)
            ++tally->clampedLow;
        return 0;
    }
    if (v >= 255.0) {
        if (tally != nullptr)
            ++tally->clampedHigh;
        return 255;
    }
    return std::uint8_t(v); // integer part
}

// Builds the plane of twice the size that the sweeps start from. Pixels at even row and column
// keep their source values; the sweeps replace the other inner pixels, so the interpolated values
// last only on the outermost rows and columns.
Plane Seed(const std::uint8_t* source, int w, int h, std::ptrdiff_t stride)
{
    const int n = 2 * w;
    const int a = 2 * h;
    Plane D(n, a);
    auto S = [&](int i, int j) { return source[std::ptrdiff_t(i) * stride + j]; };
    // Halves are cut off, not rounded: 101 and 104 give 102.
    auto avg = [](int u, int v) { return std::uint8_t((u + v) / 2); };

    // Replication.
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            D.At(2 * i, 2 * j) = S(i, j);
            D.At(2 * i, 2 * j + 1) = S(i, j);
            D.At(2 * i + 1, 2 * j) = S(i, j);
            D.At(2 * i + 1, 2 * j + 1) = S(i, j);
        }
    }
    // Top rows (top = 0), then bottom rows (top = a - 2).
    for (int top : {0, a - 2}) {
        const int below = top + 1;
        for (int k = 0; k < n - 2; k += 2) {
            D.At(below, k) = D.At(top, k);
            const std::uint8_t m = avg(D.At(top, k), D.At(top, k + 2));
            D.At(top, k + 1) = m;
            D.At(below, k + 1) = m;
        }
        const std::uint8_t v = D.At(top, n - 2);
        D.At(below, n - 2) = v;
        D.At(top, n - 1) = v;
        D.At(below, n - 1) = v;
    }
    // Side columns.
    for (int r = 0; r < a - 2; r += 2) {
        D.At(r, n - 1) = D.At(r, n - 2);
        D.At(r + 1, 0) = avg(D.At(r, 0), D.At(r + 2, 0));
        const std::uint8_t m = avg(D.At(r, n - 2), D.At(r + 2, n - 2));
        D.At(r + 1, n - 2) = m;
        D.At(r + 1, n - 1) = m;
    }
    return D;
}

// Both sweeps read from a snapshot taken before the sweep: the result must not
// depend on the order in which a sweep visits its pixels.
void DiagonalSweep(Plane& plane, bool lastPass, Tally* tally)
{
    const Plane before = plane;
    // Visits pixels with odd row and odd column. The last row and column are odd as well but have
    // no neighbour beyond them, so they are left out.
    for (int row = 1; row < plane.height - 1; row += 2) {
        for (int column = 1; column < plane.width - 1; column += 2)
            plane.At(row, column) = RefinedValue(before, kDiagonal, row, column, lastPass, tally);
    }
}

void AxialSweep(Plane& plane, bool lastPass, Tally* tally)
{
    const Plane before = plane;
    for (int row = 1; row < plane.height - 1; ++row) {
        // Starting at 2 on odd rows and at 1 on even rows keeps row + column odd, which are the
        // inner pixels that neither the source nor the diagonal sweep supplied.
        const int firstColumn = (row % 2 == 1) ? 2 : 1;
        for (int column = firstColumn; column < plane.width - 1; column += 2)
            plane.At(row, column) = RefinedValue(before, kAxial, row, column, lastPass, tally);
    }
}

// The order is fixed: the axial sweep reads pixels that the diagonal sweep has just refined, along
// with border values from Seed. A plane side of 2 has no inner pixels, so both sweeps then leave
// the seed as it is.
Plane Double(const std::uint8_t* source, int w, int h, std::ptrdiff_t stride, bool lastPass,
             Tally* tally)
{
    Plane plane = Seed(source, w, h, stride);
    DiagonalSweep(plane, lastPass, tally);
    AxialSweep(plane, lastPass, tally);
    return plane;
}

} // namespace quillon::reference
