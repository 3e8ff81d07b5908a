/*
 * Builds libtiff options with silent handlers and an optional allocation cap, opens the descriptor
 * with them, and frees them whether or not the open succeeded.
 */
#include "batch/stream/TiffOpen.h"

#include <cstdarg>

namespace quillon {

namespace {

int Quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1; // handled: nothing is printed
}

} // namespace

TIFF* OpenTiffQuietly(int fd, const char* name, std::uint64_t maxAllocation)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    if (maxAllocation != 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(maxAllocation));
    // The "m" in the mode turns memory mapping off.
    TIFF* tiff = TIFFFdOpenExt(fd, name, "rm", options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

} // namespace quillon
