/*
 * Writes binary PPM: Begin puts out the text header, and Rows appends the pixel bytes of each row
 * straight after it, with nothing between rows.
 */
#include "batch/stream/PnmRowWriter.h"

#include <string>

namespace quillon {

bool PnmRowWriter::Begin()
{
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (!output.Write(header.data(), header.size()))
        return Fail("cannot write the file");
    return true;
}

bool PnmRowWriter::Rows(const std::uint8_t* rgb, std::uint32_t count, std::size_t stride)
{
    // Only these bytes of each stride are written, so padding between rows stays out.
    const std::size_t bytes = std::size_t(width) * 3;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!output.Write(rgb + i * stride, bytes))
            return Fail("cannot write the file");
    return true;
}

} // namespace quillon
