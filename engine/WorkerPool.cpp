#include "engine/WorkerPool.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace quillon {

struct WorkerPool::Job {
    const std::function<void(std::int64_t, std::int64_t)>* work;
    std::int64_t remaining = 0;
    std::exception_ptr error;
    std::condition_variable done;
};

WorkerPool& WorkerPool::Shared()
{
    static WorkerPool pool;
    // A child forked while a pool thread held the lock would inherit it
    // locked with no thread to unlock it: the fork waits for the lock and
    // both sides let go of it.
    static const bool guarded = [] {
        ::pthread_atfork([] { pool.mutex.lock(); }, [] { pool.mutex.unlock(); },
                         [] { pool.mutex.unlock(); });
        return true;
    }();
    (void)guarded;
    return pool;
}

namespace {

// The processors this process may run on (a CPU set or taskset may allow
// fewer than the machine has): more threads would only take turns.
unsigned ProcessorsToRunOn()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0)
            return unsigned(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

void WorkerPool::SetThreadLimit(unsigned threads)
{
    WorkerPool& pool = Shared();
    pool.Stop();
    pool.Start(threads);
}

unsigned WorkerPool::ThreadCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return unsigned(threads.size());
}

WorkerPool::WorkerPool(unsigned count)
{
    Start(count);
}

WorkerPool::~WorkerPool()
{
    Stop();
}

void WorkerPool::Start(unsigned count)
{
    if (count == 0)
        count = ProcessorsToRunOn();
    std::lock_guard<std::mutex> lock(mutex);
    stopping = false;
    ownerProcess = int(getpid());
    // A thread the system refuses leaves a smaller pool; none at all makes
    // every caller run its blocks itself.
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads.emplace_back([this] { Loop(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

void WorkerPool::Stop()
{
    std::vector<std::thread> leaving;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        leaving.swap(threads);
    }
    wake.notify_all();
    for (std::thread& thread : leaving)
        thread.join();
}

void WorkerPool::Loop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !tasks.empty(); });
        if (tasks.empty())
            return; // stopping, and nothing left to do
        const Task task = tasks.front();
        tasks.pop_front();
        lock.unlock();

        std::exception_ptr error;
        try {
            (*task.job->work)(task.begin, task.end);
        } catch (...) {
            error = std::current_exception();
        }

        lock.lock();
        if (error && !task.job->error)
            task.job->error = error;
        if (--task.job->remaining == 0)
            task.job->done.notify_all();
    }
}

void WorkerPool::ForEachBlock(std::int64_t count, std::int64_t grain,
                              const std::function<void(std::int64_t, std::int64_t)>& work)
{
    if (count <= 0)
        return;
    if (grain < 1)
        grain = 1;

    Job job;
    job.work = &work;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (threads.empty() || ownerProcess != int(getpid())) {
            lock.unlock();
            work(0, count);
            return;
        }
        try {
            for (std::int64_t begin = 0; begin < count; begin += grain) {
                tasks.push_back({&job, begin, std::min(count, begin + grain)});
                ++job.remaining;
            }
        } catch (...) {
            // Out of memory for the queue: none of the job's blocks may
            // outlive it.
            for (; job.remaining > 0; --job.remaining)
                tasks.pop_back();
            throw;
        }
    }
    wake.notify_all();

    std::unique_lock<std::mutex> lock(mutex);
    job.done.wait(lock, [&job] { return job.remaining == 0; });
    if (job.error)
        std::rethrow_exception(job.error);
}

} // namespace quillon
