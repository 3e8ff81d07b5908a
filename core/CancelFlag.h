// The cooperative cancel flag shared by every thread working on one file.
//
// One byte, nonzero means stop. It is written by the thread that cancels
// (the user's cancel, a failing worker, the per-file job) and polled by every
// long loop; a relaxed load is enough, since a late sighting only delays the
// stop by one pixel or one loop step.
#pragma once

#include <atomic>

namespace quillon {

using CancelFlag = std::atomic<unsigned char>;

inline bool IsCancelled(const CancelFlag* flag)
{
    return flag != nullptr && flag->load(std::memory_order_relaxed) != 0;
}

inline void RaiseCancel(CancelFlag* flag)
{
    if (flag != nullptr)
        flag->store(1, std::memory_order_relaxed);
}

} // namespace quillon
