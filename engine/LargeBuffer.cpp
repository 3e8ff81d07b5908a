#include "engine/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace quillon {

std::uint8_t* AllocateLarge(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (bytes < 2 * kHugePage)
        return static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
    void* memory = nullptr;
    if (posix_memalign(&memory, kHugePage, bytes) != 0)
        return nullptr;
    // Only advice: without huge pages the buffer works the same.
    madvise(memory, bytes, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(memory);
}

} // namespace quillon
