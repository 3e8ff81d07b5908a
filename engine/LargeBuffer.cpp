#include "engine/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace quillon {

std::uint8_t* AllocateLarge(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    // From one huge page up: in 4 KiB pages, a plane just under 4 MiB
    // (2,560 x 1,600) takes a thousand faults.
    if (bytes < kHugePage)
        return static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
    // Whole huge pages: a tail of 4 KiB pages would cost up to 511 faults.
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (whole < bytes)
        return nullptr;
    void* memory = nullptr;
    if (posix_memalign(&memory, kHugePage, whole) != 0)
        return nullptr;
    // Only advice: without huge pages the buffer works the same.
    madvise(memory, whole, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(memory);
}

} // namespace quillon
