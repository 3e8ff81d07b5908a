// Writes a picture to a file row by row, as an enlargement in bands hands
// its rows over, so no output needs to be held whole: PNG, TIFF (BigTIFF
// once the file passes 4 GB), JPEG and PPM, each the same kind of file as
// the toolkit's writer makes for that format (the same resolution fields,
// JPEG of the quality asked for, TIFF uncompressed; PNG and TIFF with an
// alpha channel when asked, RGBA as the toolkit writes a picture with
// alpha).
//
// Use: For(format), Start on a descriptor, hand every row over in order
// through TakeRows, then Finish. The descriptor is written from its start
// and never closed, synced or published here: the save path does that.
// Failures are a false result and a line of text (Failure()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "batch/stream/FileOutput.h"
#include "engine/RowSink.h"

namespace quillon {

enum class RowFileFormat { png, tiff, jpeg, pnm };

struct RowFileSettings {
    /// Print resolution in dots per inch, recorded as the toolkit records it;
    /// negative for none (a JPEG then says square pixels without a unit).
    int dpi = 300;
    /// JPEG only: the quality, 0 to 100.
    int jpegQuality = 85;
    /// TIFF only: the layout with 64-bit offsets even when a classic TIFF
    /// would hold the file (for tests; larger files get it anyway).
    bool forceBigTiff = false;
    /// PNG and TIFF only: the file holds an alpha channel (RGBA, the colour
    /// not multiplied by it), from the rows' alpha (TakeRowsWithAlpha; rows
    /// without it are opaque).
    bool alpha = false;
    /// Metadata written while the file is encoded, so that no step after
    /// it has to read the whole file: EXIF as a TIFF structure (from its
    /// byte order mark), an XMP packet, an ICC profile; empty for none.
    /// What a format or its limits cannot take is left out (LeftOut()).
    std::string exif;
    std::string xmp;
    std::string icc;
    /// IPTC as its records (IIM), without a Photoshop resource around them.
    std::string iptc;
};

class RowFileWriter : public RowSink {
public:
    /// A writer for `format`.
    static std::unique_ptr<RowFileWriter> For(RowFileFormat format);
    /// Whether `format` can hold a width x height picture at all: JPEG up to
    /// 65,500 pixels a side, PNG up to 2^31 - 1, TIFF and PPM up to 2^32 - 1. Asked
    /// before any work, so a picture that cannot be written fails at once.
    static bool Holds(RowFileFormat format, std::uint64_t width, std::uint64_t height);
    /// Whether `format` holds an alpha channel: PNG and TIFF.
    static bool HoldsAlpha(RowFileFormat format);

    virtual ~RowFileWriter() = default;
    RowFileWriter(const RowFileWriter&) = delete;
    RowFileWriter& operator=(const RowFileWriter&) = delete;

    virtual RowFileFormat Format() const = 0;

    /// Begins a width x height RGB (or RGBA) file on `fd`, an empty file.
    /// False when the format cannot hold the picture or its alpha, or the
    /// first bytes cannot be written.
    bool Start(int fd, std::uint32_t width, std::uint32_t height, const RowFileSettings& settings);
    /// Encodes the next rows; they must follow the rows before, from row 0.
    /// A file without alpha leaves the rows' alpha out.
    bool TakeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                  std::size_t stride) override;
    bool TakeRowsWithAlpha(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                           std::size_t stride, const std::uint8_t* alpha,
                           std::size_t alphaStride) override;
    /// Completes the file once every row was taken, and writes out what is
    /// buffered.
    bool Finish();

    /// Why the last call failed.
    const std::string& Failure() const { return failure; }
    /// errno of the write that failed (ENOSPC for a full disk), else 0.
    int WriteErrno() const { return output.Errno(); }
    /// The metadata given that the file does not hold, by name ("EXIF",
    /// "XMP", "IPTC", "ICC profile"), separated by ", "; empty when it holds
    /// all.
    const std::string& LeftOut() const { return leftOut; }

protected:
    RowFileWriter() = default;

    virtual bool Begin() = 0;
    virtual bool Rows(const std::uint8_t* rgb, std::uint32_t count, std::size_t stride) = 0;
    /// The rows of a file with alpha (settings.alpha); `alpha` null for
    /// opaque rows. Only writers of formats that hold alpha are asked.
    virtual bool RowsWithAlpha(const std::uint8_t* rgb, std::size_t stride,
                               const std::uint8_t* alpha, std::size_t alphaStride,
                               std::uint32_t count);
    virtual bool End() = 0;
    /// Records why the writer failed (the first reason stays) and returns
    /// false.
    bool Fail(const std::string& why);
    /// Notes that the metadata called `what` is not in the file.
    void LeaveOut(const char* what);
    /// IPTC records wrapped in the Photoshop resource block that JPEG and
    /// PNG files carry them in.
    static std::string IptcResourceBlock(const std::string& iptc);

    FileOutput output;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    RowFileSettings settings;

private:
    std::string failure;
    std::string leftOut;
    std::uint32_t nextRow = 0;
    bool started = false;
    bool failed = false;
};

} // namespace quillon
