// How a TIFF file stores its alpha. The toolkit's TIFF reader goes through
// libtiff's RGBA interface, which hands the colour of a picture whose alpha
// is tagged unassociated (the colour stored as it is, as most programs
// write RGBA TIFFs) multiplied by that alpha; batch/StraightAlpha.h divides
// it again for the job, the list's icons and the preview.
#pragma once

#include <string>

namespace quillon {

/// Whether the TIFF file at `path` (file-system bytes) has an extra sample
/// tagged as unassociated alpha in its first directory. False for a file
/// that cannot be read as a TIFF, is not a regular file, or stores its alpha
/// otherwise (associated, or of unspecified meaning, as the toolkit writes
/// it). Says nothing either way.
bool TiffAlphaIsUnassociated(const std::string& path);

} // namespace quillon
