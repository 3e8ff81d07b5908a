// A row sink that hands every band to two sinks in turn: a file being
// written and the picture a window shows, say. The first to refuse rows
// stops the run.
#pragma once

#include "engine/RowSink.h"

namespace quillon {

class TeeRowSink final : public RowSink {
public:
    /// `second` may be null; both are borrowed.
    TeeRowSink(RowSink* first, RowSink* second) : first(first), second(second) {}

    bool TakeRows(std::uint32_t row, std::uint32_t count, const std::uint8_t* rgb,
                  std::size_t stride) override
    {
        return first->TakeRows(row, count, rgb, stride) &&
               (second == nullptr || second->TakeRows(row, count, rgb, stride));
    }

    bool TakeRowsWithAlpha(std::uint32_t row, std::uint32_t count, const std::uint8_t* rgb,
                           std::size_t stride, const std::uint8_t* alpha,
                           std::size_t alphaStride) override
    {
        return first->TakeRowsWithAlpha(row, count, rgb, stride, alpha, alphaStride) &&
               (second == nullptr ||
                second->TakeRowsWithAlpha(row, count, rgb, stride, alpha, alphaStride));
    }

private:
    RowSink* first;
    RowSink* second;
};

} // namespace quillon
