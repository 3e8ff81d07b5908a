#include "engine/ScratchArena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "engine/LargeBuffer.h"

namespace quillon {

namespace {

// Two huge pages: small buffers share a block, large ones get their own.
constexpr std::size_t kBlock = std::size_t(4) << 20;

} // namespace

ScratchArena::~ScratchArena()
{
    for (std::uint8_t* block : blocks)
        std::free(block);
}

void* ScratchArena::do_allocate(std::size_t bytes, std::size_t alignment)
{
    const auto skip = [&](const std::uint8_t* at) {
        return (alignment - std::uintptr_t(at) % alignment) % alignment;
    };
    if (next == nullptr || skip(next) + bytes > left) {
        // A fresh block starts on a huge-page boundary, which suits any
        // alignment asked for here.
        const std::size_t size = std::max(kBlock, bytes);
        blocks.reserve(blocks.size() + 1);
        std::uint8_t* block = AllocateLarge(size);
        if (block == nullptr)
            throw std::bad_alloc();
        blocks.push_back(block);
        next = block;
        left = size;
        held += size;
    }
    const std::size_t offset = skip(next);
    void* memory = next + offset;
    next += offset + bytes;
    left -= offset + bytes;
    given += bytes;
    return memory;
}

} // namespace quillon
