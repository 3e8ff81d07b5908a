/*
 * Drives one file from Start to Finish and leaves the encoding to the subclass for the format:
 * Start calls its Begin, TakeRowsWithAlpha its Rows or RowsWithAlpha, and Finish its End. They
 * share one output, which Start opens before Begin runs. nextRow counts the rows accepted, and
 * Finish succeeds only when it has reached the height. Once failed is set, further rows and Finish
 * are refused at once.
 */
#include "batch/stream/RowFileWriter.h"

#include <cstring>

#include "batch/stream/JpegRowWriter.h"
#include "batch/stream/PngRowWriter.h"
#include "batch/stream/PnmRowWriter.h"
#include "batch/stream/TiffRowWriter.h"

namespace quillon {

std::unique_ptr<RowFileWriter> RowFileWriter::For(RowFileFormat format)
{
    switch (format) {
    case RowFileFormat::png:
        return std::make_unique<PngRowWriter>();
    case RowFileFormat::tiff:
        return std::make_unique<TiffRowWriter>();
    case RowFileFormat::jpeg:
        return std::make_unique<JpegRowWriter>();
    case RowFileFormat::pnm:
        return std::make_unique<PnmRowWriter>();
    }
    return nullptr;
}

bool RowFileWriter::Holds(RowFileFormat format, std::uint64_t w, std::uint64_t h)
{
    if (w == 0 || h == 0)
        return false;
    switch (format) {
    case RowFileFormat::png:
        return w <= PngRowWriter::kMaxSide && h <= PngRowWriter::kMaxSide;
    case RowFileFormat::tiff:
        return w <= TiffRowWriter::kMaxSide && h <= TiffRowWriter::kMaxSide;
    case RowFileFormat::jpeg:
        return w <= JpegRowWriter::kMaxSide && h <= JpegRowWriter::kMaxSide;
    case RowFileFormat::pnm:
        return w <= PnmRowWriter::kMaxSide && h <= PnmRowWriter::kMaxSide;
    }
    return false;
}

bool RowFileWriter::HoldsAlpha(RowFileFormat format)
{
    return format == RowFileFormat::png || format == RowFileFormat::tiff;
}

bool RowFileWriter::Fail(const std::string& why)
{
    if (!failed) {
        failed = true;
        failure = why;
        // A refusal that involves no write, such as rows out of order, has no errno to add.
        if (output.Errno() != 0)
            failure += std::string(": ") + std::strerror(output.Errno());
    }
    return false;
}

void RowFileWriter::LeaveOut(const char* what)
{
    if (!leftOut.empty())
        leftOut += ", ";
    leftOut += what;
}

std::string RowFileWriter::IptcResourceBlock(const std::string& iptc)
{
    // "8BIM", the resource id 0x0404 (IPTC), an empty name padded to an even
    // length, the size (big-endian) and the records, padded to an even
    // length.
    const auto size = std::uint32_t(iptc.size());
    // The length is given because the literal holds null bytes, at which the string would
    // otherwise end.
    std::string block("8BIM\x04\x04\0\0", 8);
    for (int shift = 24; shift >= 0; shift -= 8)
        block += char(size >> shift);
    block += iptc;
    // The size field leaves this byte out: 5 bytes of records give a size of 5 and a block of 8 +
    // 4 + 5 + 1 = 18 bytes.
    if (iptc.size() % 2 != 0)
        block += '\0';
    return block;
}

bool RowFileWriter::Start(int fd, std::uint32_t w, std::uint32_t h,
                          const RowFileSettings& newSettings)
{
    // A second Start also marks the writer failed, so the file under way can no longer be
    // finished.
    if (started)
        return Fail("the writer was started before");
    started = true;
    width = w;
    height = h;
    settings = newSettings;
    if (!Holds(Format(), w, h))
        return Fail("the format cannot hold a picture of this size");
    if (settings.alpha && !HoldsAlpha(Format()))
        return Fail("the format cannot hold an alpha channel");
    if (!output.Open(fd))
        return Fail("out of memory");
    return Begin();
}

bool RowFileWriter::TakeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                             std::size_t stride)
{
    return TakeRowsWithAlpha(first, count, rgb, stride, nullptr, 0);
}

bool RowFileWriter::TakeRowsWithAlpha(std::uint32_t first, std::uint32_t count,
                                      const std::uint8_t* rgb, std::size_t stride,
                                      const std::uint8_t* alpha, std::size_t alphaStride)
{
    if (failed)
        return false;
    // nextRow never passes height, so the subtraction cannot wrap as nextRow + count could. With
    // height 10 and nextRow 8, a count of 3 is refused.
    if (!started || first != nextRow || count > height - nextRow)
        return Fail("rows out of order");
    if (!(settings.alpha ? RowsWithAlpha(rgb, stride, alpha, alphaStride, count)
                         : Rows(rgb, count, stride)))
        return false;
    nextRow += count;
    return true;
}

bool RowFileWriter::RowsWithAlpha(const std::uint8_t*, std::size_t, const std::uint8_t*,
                                  std::size_t, std::uint32_t)
{
    return Fail("the format cannot hold an alpha channel");
}

bool RowFileWriter::Finish()
{
    if (failed)
        return false;
    if (!started || nextRow != height)
        return Fail("the picture is not complete");
    // End comes before the flush because it can still add bytes to the output, as JPEG does with
    // its last partial buffer.
    if (!End())
        return false;
    if (!output.Flush())
        return Fail("cannot write the file");
    return true;
}

} // namespace quillon
