// Where an enlargement computed in bands puts its output: rows of RGB
// pixels, and of a picture with transparency its alpha rows beside them,
// handed over in order from top to bottom as they are finished. The output
// image of a run that fits one toolkit image is one such place, a file
// written row by row another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

class RowSink {
public:
    /// Takes output rows [first, first + count): pixel x of row first + i
    /// is the three bytes at rgb + i * stride + 3 * x. Called for one band
    /// at a time, on any of the engine's threads, never on two at once.
    /// Returns false to stop the run (the sink keeps its own reason).
    virtual bool TakeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                          std::size_t stride) = 0;
    /// The same rows of a picture with an alpha channel: pixel x's alpha is
    /// the byte at alpha + i * alphaStride + x (colour not multiplied by
    /// it). Called instead of TakeRows when the engine enlarges an alpha
    /// channel. A sink that keeps no alpha needs nothing more: it takes the
    /// colour alone.
    virtual bool TakeRowsWithAlpha(std::uint32_t first, std::uint32_t count,
                                   const std::uint8_t* rgb, std::size_t stride,
                                   const std::uint8_t* /*alpha*/, std::size_t /*alphaStride*/)
    {
        return TakeRows(first, count, rgb, stride);
    }

protected:
    ~RowSink() = default;
};

} // namespace quillon
