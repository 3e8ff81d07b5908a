// Memory for planes and images of many megabytes.
//
// Such buffers are touched page by page as they are first written, and on a
// virtual machine every page fault is expensive (docs/performance.md). Large
// buffers are therefore aligned to 2 MiB and offered to the kernel for huge
// pages, which cuts the faults by a factor of 512 where the kernel allows it. The memory
// comes from malloc's family and is released with std::free, so the toolkit's
// image type can take ownership of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

/// Returns `bytes` of uninitialised memory, or null when it cannot be had.
std::uint8_t* AllocateLarge(std::size_t bytes);

} // namespace quillon
