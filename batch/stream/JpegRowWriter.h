// JPEG row by row with libjpeg-turbo: the toolkit's settings (the library's
// defaults, the quality asked for, JFIF density in dots per inch), so the
// file is the one the toolkit would write, byte for byte.
#pragma once

#include <cstdint>

#include "batch/stream/RowFileWriter.h"

namespace quillon {

struct JpegWriteState;

class JpegRowWriter : public RowFileWriter {
public:
    /// The library's limit on a side.
    static constexpr std::uint64_t kMaxSide = 65500;

    JpegRowWriter() = default;
    ~JpegRowWriter() override;

    RowFileFormat Format() const override { return RowFileFormat::jpeg; }

private:
    bool Begin() override;
    bool Rows(const std::uint8_t* rgb, std::uint32_t count, std::size_t stride) override;
    bool End() override;

    JpegWriteState* state = nullptr;
};

} // namespace quillon
