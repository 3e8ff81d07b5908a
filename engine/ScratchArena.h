// Memory for one channel's run in bands: its row windows and the kernels'
// scratch, carved from large blocks offered for huge pages (LargeBuffer.h).
// A channel keeps a few megabytes for the whole run, and on a virtual
// machine every 4 KiB page fault is expensive (docs/performance.md): from
// huge pages they cost a few faults instead of thousands.
//
// Nothing is returned before the arena goes: memory given back (the old
// buffer of a window that had to grow, which is rare) simply stays unused.
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

namespace quillon {

class ScratchArena : public std::pmr::memory_resource {
public:
    ScratchArena() = default;
    ~ScratchArena() override;
    ScratchArena(const ScratchArena&) = delete;
    ScratchArena& operator=(const ScratchArena&) = delete;

    /// Bytes handed out so far, and bytes of the blocks they came from.
    std::size_t BytesGiven() const { return given; }
    std::size_t BytesHeld() const { return held; }

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
    {
        return this == &other;
    }

    std::vector<std::uint8_t*> blocks;
    std::uint8_t* next = nullptr;
    std::size_t left = 0;
    std::size_t given = 0;
    std::size_t held = 0;
};

} // namespace quillon
