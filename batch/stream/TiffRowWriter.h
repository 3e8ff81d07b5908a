// TIFF row by row with libtiff: 8-bit RGB, uncompressed, strips of about
// 8 KiB, the resolution in inches, as the toolkit writes it. With alpha,
// RGBA as the toolkit writes it: the colour not multiplied by the alpha,
// which is the one extra sample, tagged as the toolkit tags it (of
// unspecified meaning; the toolkit's reader, and libtiff's, take it as the
// alpha as it is). A file that
// would pass 4 GB is written as BigTIFF (64-bit offsets), which a classic
// TIFF cannot address.
#pragma once

#include <cstdint>

#include "batch/stream/RowFileWriter.h"

namespace quillon {

struct TiffWriteState;

class TiffRowWriter : public RowFileWriter {
public:
    /// The format's limit on a side.
    static constexpr std::uint64_t kMaxSide = 0xffffffff;

    TiffRowWriter() = default;
    ~TiffRowWriter() override;

    RowFileFormat Format() const override { return RowFileFormat::tiff; }

    /// Whether a width x height picture of `samples` bytes a pixel (3, or 4
    /// with alpha) is written as BigTIFF.
    static bool NeedsBigTiff(std::uint64_t width, std::uint64_t height, std::uint64_t samples = 3);

private:
    bool Begin() override;
    bool Rows(const std::uint8_t* rgb, std::uint32_t count, std::size_t stride) override;
    bool RowsWithAlpha(const std::uint8_t* rgb, std::size_t stride, const std::uint8_t* alpha,
                       std::size_t alphaStride, std::uint32_t count) override;
    bool End() override;

    TiffWriteState* state = nullptr;
};

} // namespace quillon
