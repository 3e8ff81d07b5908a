#include "batch/stream/TiffAlpha.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>

namespace quillon {

namespace {

int Quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

} // namespace

bool TiffAlphaIsUnassociated(const std::string& path)
{
    // A FIFO or a device put in the file's place is not waited for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        ::close(fd);
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    // Only the first directory is read, and not through a mapping of the
    // file, which a file cut short meanwhile would turn into a crash. Once
    // open, libtiff closes the descriptor.
    TIFF* tiff = TIFFFdOpenExt(fd, "input", "rm", options);
    TIFFOpenOptionsFree(options);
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
