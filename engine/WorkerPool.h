// A fixed set of threads that run blocks of rows for every channel of every
// image. The three channel threads of an image only orchestrate: they hand
// their sweeps and sharpenings to the pool and wait, so the number of threads
// computing at any moment is the pool's size, whatever the number of
// channels. Sized to the machine unless a limit is set; the bytes produced
// never depend on the size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/RowScheduler.h"

namespace quillon {

class WorkerPool : public RowScheduler {
public:
    /// The pool every engine uses.
    static WorkerPool& Shared();

    /// Sets the number of threads: 0 means one per processor. Takes effect
    /// at once; call it while no enlargement is running.
    static void SetThreadLimit(unsigned threads);
    /// The number of threads the pool runs now.
    unsigned ThreadCount();

    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Runs work over blocks of at most `grain` items on the pool's threads
    /// and waits for them. Called from any thread but the pool's own.
    void ForEachBlock(std::int64_t count, std::int64_t grain,
                      const std::function<void(std::int64_t, std::int64_t)>& work) override;

private:
    struct Job;
    struct Task {
        Job* job;
        std::int64_t begin;
        std::int64_t end;
    };

    void Start(unsigned threads);
    void Stop();
    void Loop();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::vector<std::thread> threads;
    bool stopping = false;
    // A forked child has none of the pool's threads; it runs blocks itself.
    int ownerProcess = 0;
};

} // namespace quillon
