#include "batch/stream/TiffAlpha.h"

#include <unistd.h>

#include "batch/input/InputCheck.h"
#include "batch/stream/TiffOpen.h"

namespace quillon {

bool TiffAlphaIsUnassociated(const std::string& path)
{
    // A FIFO or a device put in the file's place is not waited for.
    const int fd = OpenRegularFile(path.c_str());
    if (fd < 0)
        return false;
    // Only the first directory is read.
    TIFF* tiff = OpenTiffQuietly(fd, "input");
    if (tiff == nullptr) {
        ::close(fd);
        return false;
    }
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    // The first extra sample is the one libtiff's RGBA interface takes.
    const bool unassociated = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 &&
                              count > 0 && kinds[0] == EXTRASAMPLE_UNASSALPHA;
    TIFFClose(tiff);
    return unassociated;
}

} // namespace quillon
