// PPM (binary PNM) row by row: the header the toolkit writes ("P6", the
// size, 255) and the rows as they are. PNM has no resolution field, so the
// print resolution is not recorded, as with the toolkit's writer.
#pragma once

#include <cstdint>

#include "batch/stream/RowFileWriter.h"

namespace quillon {

class PnmRowWriter : public RowFileWriter {
public:
    /// The longest side the header's decimal numbers are written for.
    static constexpr std::uint64_t kMaxSide = 0xffffffff;

    RowFileFormat Format() const override { return RowFileFormat::pnm; }

private:
    bool Begin() override;
    bool Rows(const std::uint8_t* rgb, std::uint32_t count, std::size_t stride) override;
    bool End() override { return true; }
};

} // namespace quillon
