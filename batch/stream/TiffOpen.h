// A TIFF opened for reading the way every reader of ours opens one: on a
// descriptor, libtiff's errors and warnings kept quiet (the caller says what
// went wrong), and read, never mapped, since a file cut short meanwhile
// would turn a mapping into a crash.
#pragma once

#include <cstdint>

#include <tiffio.h>

namespace quillon {

/// Opens the TIFF on `fd` for reading, each allocation libtiff makes capped
/// at `maxAllocation` bytes (0: libtiff's own limit). On success libtiff
/// owns the descriptor and TIFFClose closes it; on failure it stays the
/// caller's. Null on failure.
TIFF* OpenTiffQuietly(int fd, const char* name, std::uint64_t maxAllocation = 0);

} // namespace quillon
