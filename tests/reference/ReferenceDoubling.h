// Reference doubling: a slow, literal version of the seed grid, the window
// statistics, the weight solver and the two refinement sweeps, written from
// the definition of the method and independently of the production code.
//
// It exists so that faster production kernels can be proven byte-identical:
// every window is summed from scratch by the plain recursion (level 0
// is one clamped sample, level L adds the four level L-1 windows at the
// sweep's directions scaled by 2^(L-1)), positions travel in the 32-bit
// packed key while the plane fits it, and nothing is cached, reused or
// vectorised. Records are 64-bit so an overflow could not hide in here.
//
// The weight solver is here too, so the reference shares nothing with
// production but the record and weight types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/WeightSolver.h"

namespace quillon::reference {

/// An 8-bit plane whose row stride equals its width.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    Plane() = default;
    Plane(int w, int h, std::uint8_t fill = 0)
        : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill)
    {
    }
    std::uint8_t& At(std::int64_t row, std::int64_t column)
    {
        return pixels[std::size_t(row) * std::size_t(width) + std::size_t(column)];
    }
    std::uint8_t At(std::int64_t row, std::int64_t column) const
    {
        return pixels[std::size_t(row) * std::size_t(width) + std::size_t(column)];
    }
};

/// One direction as (row offset, column offset).
struct Direction {
    int dy;
    int dx;
};
using Directions = std::array<Direction, 4>;

/// The two neighbour sets, in the order that numbers neighbours, statistics
/// columns and weights.
inline constexpr Directions kDiagonal = {{{-1, -1}, {+1, -1}, {+1, +1}, {-1, +1}}};
inline constexpr Directions kAxial = {{{-1, 0}, {0, -1}, {+1, 0}, {0, +1}}};

/// Entries 0..9: upper triangle of sum Ni*Nj row by row; 10..13: sum t*Ni.
using Record = std::array<std::int64_t, 14>;

/// The weights of a window: the normal equations G w = r solved by Gaussian
/// elimination with partial pivoting over a row permutation, pivots below
/// 10 in magnitude fixing their weight at 0, every store into r rounded to
/// single precision.
Weights Solve(const Record& record);

/// How window positions are carried through the recursion.
enum class Addressing {
    PackedKey,   // the 32-bit key: y + 16384 in the high half, x + 16384 in the low
    Coordinates, // plain (x, y) pairs, for planes the 32-bit key cannot cover
    Automatic,   // PackedKey when the plane fits it, else Coordinates
};

/// Whether every window position of every refined pixel of an n x a plane can
/// be carried by the 32-bit key (x up to 49151, y up to 16383).
bool FitsPackedKey(int n, int a);

/// The parity-keeping clamp of a sample coordinate against its limit.
std::int64_t ClampSampleCoordinate(std::int64_t v, std::int64_t limit);

/// Statistics of the sample position (x, y) (relative to destination pixel
/// (2, 2)), clamped first. Only a plane side of 4 lets a neighbour fall
/// outside; it is pulled back in keeping its parity. Any other read outside
/// the plane throws std::logic_error.
Record SampleRecord(const Plane& plane, const Directions& set, std::int64_t x, std::int64_t y);

/// The level-`level` window (0..3) around destination pixel (row, column),
/// summed recursively.
Record WindowRecord(const Plane& plane, const Directions& set, std::int64_t row,
                    std::int64_t column, int level, Addressing addressing = Addressing::Automatic);

/// The same window, summed over its list of offsets (no recursion): diagonal
/// blocks of odd offsets, axial diamonds of odd Manhattan distance.
Record WindowRecordFromShape(const Plane& plane, const Directions& set, std::int64_t row,
                             std::int64_t column, int level);

/// The offsets (dy, dx) of a window from the pixel it serves: 4^level
/// positions, diagonal blocks or axial diamonds as above.
std::vector<Direction> WindowShape(const Directions& set, int level);

/// What the sweeps did, so tests can show their planes reach every branch.
struct Tally {
    long refined = 0;
    long averaged = 0;       // last pass, spread below 512
    long acceptedAt[4] = {}; // index = level
    long level3Rejected = 0; // level 3 not acceptable, used all the same
    long clampedLow = 0;     // weighted sum + 0.5 <= 0
    long clampedHigh = 0;    // weighted sum + 0.5 >= 255
};

/// The refined value of destination pixel (row, column) from the current
/// content of `plane`.
std::uint8_t RefinedValue(const Plane& plane, const Directions& set, std::int64_t row,
                          std::int64_t column, bool lastPass, Tally* tally = nullptr);

/// The seed grid of a w x h source (pixel (i, j) at source[i * stride + j]).
Plane Seed(const std::uint8_t* source, int w, int h, std::ptrdiff_t stride);

/// The diagonal sweep: odd rows x odd columns, off the border.
void DiagonalSweep(Plane& plane, bool lastPass, Tally* tally = nullptr);
/// The axial sweep: odd rows x even columns and even rows x odd columns.
void AxialSweep(Plane& plane, bool lastPass, Tally* tally = nullptr);

/// A whole doubling: seed, diagonal sweep, axial sweep.
Plane Double(const std::uint8_t* source, int w, int h, std::ptrdiff_t stride, bool lastPass,
             Tally* tally = nullptr);

} // namespace quillon::reference
