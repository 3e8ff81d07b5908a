// PNG row by row with libpng: 8-bit RGB (RGBA with alpha), not interlaced,
// the resolution in a pHYs chunk in pixels per metre, as the toolkit writes
// it.
#pragma once

#include <cstdint>
#include <string>

#include "batch/stream/RowFileWriter.h"

namespace quillon {

struct PngWriteState;

class PngRowWriter : public RowFileWriter {
public:
    /// The format's limit on a side.
    static constexpr std::uint64_t kMaxSide = 0x7fffffff;

    PngRowWriter() = default;
    ~PngRowWriter() override;

    RowFileFormat Format() const override { return RowFileFormat::png; }

    /// The pHYs value for `dpi` dots per inch, or 0 where the toolkit
    /// records no resolution.
    static std::uint32_t PixelsPerMetre(int dpi);

private:
    bool Begin() override;
    bool Rows(const std::uint8_t* rgb, std::uint32_t count, std::size_t stride) override;
    bool RowsWithAlpha(const std::uint8_t* rgb, std::size_t stride, const std::uint8_t* alpha,
                       std::size_t alphaStride, std::uint32_t count) override;
    bool End() override;

    PngWriteState* library = nullptr;
};

} // namespace quillon
