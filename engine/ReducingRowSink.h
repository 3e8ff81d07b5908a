// A row sink that reduces what it is handed into a small RGB picture, for a
// window that cannot hold the whole one: each reduced pixel is the rounded
// mean of a block of factor x factor pixels (the blocks of the last column
// and row hold what is left and are averaged over that). The rows come top
// to bottom, as the banded engine or a file reader hands them over; a
// reduced row is written as soon as its block row is complete, under the
// shown picture's guard when there is one. Memory: the reduced picture (the
// caller's) and one row of sums.
//
// The factor is a power of two, the smallest that brings the picture within
// the display budget: at most kMaxPixels pixels (the size of a picture of
// 4096 x 4096, 48 MiB) and kMaxSide pixels a side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/RowSink.h"

namespace quillon {

class SharedPicture;

class ReducingRowSink : public RowSink {
public:
    static constexpr std::uint64_t kMaxPixels = 4096 * 4096;
    static constexpr std::uint64_t kMaxSide = 32768;

    /// The factor a width x height picture is reduced by: the smallest power
    /// of two (1 for a picture within the budget) that leaves at most
    /// `maxPixels` pixels and no side over kMaxSide. `maxPixels` is at least
    /// 4 (tests force small budgets); sides up to 2^32 - 1.
    static std::uint32_t FactorFor(std::uint64_t width, std::uint64_t height,
                                   std::uint64_t maxPixels = kMaxPixels);
    /// A side once reduced: side / factor, rounded up.
    static std::uint64_t ReducedSide(std::uint64_t side, std::uint32_t factor)
    {
        return (side + factor - 1) / factor;
    }

    /// Reduces a width x height picture by `factor` into `reduced`, which
    /// holds ReducedSide(width) x ReducedSide(height) pixels, 3 bytes each,
    /// rows unpadded, and stays the caller's. `picture`, if given, guards
    /// those pixels: it is held for writing while reduced rows are written.
    ReducingRowSink(std::uint64_t width, std::uint64_t height, std::uint32_t factor,
                    std::uint8_t* reduced, SharedPicture* picture = nullptr);
    ~ReducingRowSink();
    ReducingRowSink(const ReducingRowSink&) = delete;
    ReducingRowSink& operator=(const ReducingRowSink&) = delete;

    /// Obtains the row of sums. False when memory is short or the sizes are
    /// not a picture (a zero side, a factor that is no power of two, a
    /// reduced side over kMaxSide).
    bool Setup();

    /// Adds rows [first, first + count) of `width` pixels each; they must
    /// follow the rows before, from row 0. False, taking nothing, for rows
    /// out of order or beyond the last, or before Setup.
    bool TakeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                  std::size_t stride) override;
    /// The same for one row of any number (file readers' rows may be
    /// numbered beyond 2^32).
    bool TakeRow(std::uint64_t row, const std::uint8_t* rgb);

    /// Whether every row has been taken, so every reduced pixel is written.
    bool Complete() const { return nextRow == height; }
    /// Rows taken so far.
    std::uint64_t RowsTaken() const { return nextRow; }

    std::uint64_t ReducedWidth() const { return ReducedSide(width, factor); }
    std::uint64_t ReducedHeight() const { return ReducedSide(height, factor); }
    std::uint32_t Factor() const { return factor; }

private:
    void AddRow(const std::uint8_t* rgb);
    /// Writes reduced row `row` from the sums (of `rows` picture rows) and
    /// clears them.
    void WriteReducedRow(std::uint64_t row, std::uint64_t rows);

    const std::uint64_t width;
    const std::uint64_t height;
    const std::uint32_t factor;
    std::uint8_t* const reduced;
    SharedPicture* const picture;
    std::unique_ptr<std::uint64_t[]> sums; // 3 a reduced column
    std::uint64_t nextRow = 0;
};

} // namespace quillon
