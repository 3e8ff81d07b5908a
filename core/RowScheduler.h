// How a sweep's rows are spread over threads. The core has no threads of its
// own: the engine hands it a scheduler backed by its worker pool. Every block
// of rows is independent (a sweep never reads what it writes), so the result
// does not depend on how the rows are split or in which order blocks run.
#pragma once

#include <cstdint>
#include <functional>

namespace quillon {

class RowScheduler {
public:
    /// Calls work(begin, end) for consecutive blocks covering [0, count),
    /// possibly on several threads at once, and returns when all are done.
    /// An exception thrown by a block is passed on to the caller.
    virtual void ForEachBlock(std::int64_t count, std::int64_t grain,
                              const std::function<void(std::int64_t, std::int64_t)>& work) = 0;

protected:
    ~RowScheduler() = default;
};

} // namespace quillon
