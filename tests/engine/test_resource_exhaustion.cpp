// The engine and the channel worker when the system refuses threads or
// memory. Each case runs in a child process forked from the test, because it
// caps the child's address space (and may use up its heap) for good; the
// child reports through its exit code.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "EngineTestHelpers.h"
#include "engine/ChannelWorker.h"
#include "engine/EnlargementEngine.h"
#include "support/Sanitizers.h"

using namespace quillon;

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;
// Thread stack size in the children; see UseLargeThreadStacks.
constexpr std::size_t kStackSize = 64 * kMiB;

enum Outcome : int {
    kPassed = 0,
    kSetupFailed = 10,
    kCannotCap,
    kCapIneffective,
    kRunSucceeded,
    kFlagNotSet,
    kPreviewShown,
    kOutputWritten,
    kWorkerResult,
};

std::string Describe(int code)
{
    switch (code) {
    case kPassed:
        return "passed";
    case kSetupFailed:
        return "Setup failed before the limits were set";
    case kCannotCap:
        return "could not set the thread stack size or the address-space limit";
    case kCapIneffective:
        return "the limit did not have the intended effect";
    case kRunSucceeded:
        return "Run returned true";
    case kFlagNotSet:
        return "the cancel flag was not set";
    case kPreviewShown:
        return "ShowPreview was called";
    case kOutputWritten:
        return "the output was written";
    case kWorkerResult:
        return "Entry did not return 0";
    }
    if (code < 0)
        return "the child was killed by signal " + std::to_string(-code);
    return "unknown exit code " + std::to_string(code);
}

// Runs `body` in a child process and returns its exit code, or minus the
// signal that ended it. An alarm ends a child that hangs.
int InChild(int (*body)())
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        _exit(body());
    }
    EXPECT_GT(pid, 0) << "fork failed";
    if (pid < 0)
        return -1000;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return -1000;
}

// Large thread stacks make the limits sharp: the headroom the run needs for
// its small allocations stays far below one stack, and the C library's cache
// of the 8 MiB stacks that earlier tests' threads left behind, which a new
// thread would reuse without mapping anything, cannot serve them, so every
// thread started after this maps a new stack.
bool UseLargeThreadStacks()
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    const bool ok =
        pthread_attr_setstacksize(&attr, kStackSize) == 0 && pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

// Limits the address space to its current size plus `headroom` bytes.
bool CapAddressSpace(std::size_t headroom)
{
    std::size_t pages = 0;
    {
        std::ifstream statm("/proc/self/statm");
        if (!(statm >> pages))
            return false;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// How many threads (at most `most`) can be alive at once right now. They are
// all ended again before this returns.
int ThreadsThatStart(int most)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<std::thread> threads;
    threads.reserve(most);
    for (int i = 0; i < most; ++i) {
        try {
            threads.emplace_back([&] {
                std::unique_lock<std::mutex> lock(mutex);
                released.wait(lock, [&] { return release; });
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    for (std::thread& t : threads)
        t.join();
    return int(threads.size());
}

// Takes everything malloc can still hand out: large pieces first, then every
// small size, since freed small chunks are kept apart per size.
void* volatile heldChunks = nullptr;
void ExhaustHeap()
{
    auto take = [](std::size_t size) {
        while (void* p = std::malloc(size)) {
            *static_cast<void**>(p) = heldChunks;
            heldChunks = p;
        }
    };
    for (std::size_t size : {kMiB, 64 * std::size_t(1024), std::size_t(4096), std::size_t(256)})
        take(size);
    for (std::size_t size = 8; size <= 2048; size += 8)
        take(size);
}

bool HeapIsExhausted()
{
    // The sample rows of a block of rows of an 18-column plane (16 rows of
    // 16 records of 16 entries), and a small object.
    for (std::size_t size : {std::size_t(16) * 16 * 16 * 4, std::size_t(48)}) {
        if (void* p = std::malloc(size)) {
            std::free(p);
            return false;
        }
    }
    return true;
}

// Anything later thrown under exhausted memory finds the exception machinery
// already set up.
void WarmUpExceptions()
{
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
}

bool OutputIsBlack(const wxImage& image)
{
    const unsigned char* p = image.GetData();
    const std::size_t count = std::size_t(image.GetWidth()) * image.GetHeight() * 3;
    for (std::size_t i = 0; i < count; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// A panel that records without allocating, for runs with no heap left.
class CountingPanel : public EnginePanel {
public:
    void SetFileProgress(int) override {}
    bool PreviewEnabled() const override { return false; }
    void ShowPreview(const wxImage&) override { ++previews; }
    int previews = 0;
};

// Sets up an engine for a small picture, lets exactly `threads` channel
// threads start (0 or 1 of the 3), and runs it.
int RunWithThreadsAvailable(int threads)
{
    wxImage source = test::MakeRandomImage(9, 8, 4);
    wxImage output(36, 32, true);
    CancelFlag cancel{0};
    test::RecordingPanel panel;
    EnlargementEngine engine;
    if (!engine.Setup({&source, &output, 2, &cancel, &panel}))
        return kSetupFailed;

    // Room for `threads` stacks and the small allocations of the run.
    if (!UseLargeThreadStacks() || !CapAddressSpace(threads * kStackSize + 16 * kMiB))
        return kCannotCap;
    if (ThreadsThatStart(threads + 1) != threads)
        return kCapIneffective;

    if (engine.Run())
        return kRunSucceeded;
    if (cancel.load() == 0)
        return kFlagNotSet;
    if (panel.PreviewCount() != 0)
        return kPreviewShown;
    if (!OutputIsBlack(output))
        return kOutputWritten;
    return kPassed;
}

int NoChannelThreadStarts()
{
    return RunWithThreadsAvailable(0);
}
int OnlyTheFirstChannelThreadStarts()
{
    return RunWithThreadsAvailable(1);
}

int NoMemoryForTheWorkers()
{
    wxImage source = test::MakeRandomImage(9, 8, 5);
    wxImage output(18, 16, true);
    CancelFlag cancel{0};
    CountingPanel panel;
    EnlargementEngine engine;
    if (!engine.Setup({&source, &output, 1, &cancel, &panel}))
        return kSetupFailed;

    WarmUpExceptions();
    if (!CapAddressSpace(kMiB))
        return kCannotCap;
    ExhaustHeap();
    if (!HeapIsExhausted())
        return kCapIneffective;

    if (engine.Run())
        return kRunSucceeded;
    if (cancel.load() == 0)
        return kFlagNotSet;
    if (panel.previews != 0)
        return kPreviewShown;
    if (!OutputIsBlack(output))
        return kOutputWritten;
    return kPassed;
}

int NoMemoryForTheDoublingPass()
{
    test::WorkerPlanes planes(test::RandomBytes(9 * 9, 6), 9, 9, 2);
    CancelFlag cancel{0};
    ChannelWorker worker(&planes.workSlot, &planes.resultSlot, 2, &cancel, nullptr);

    WarmUpExceptions();
    if (!CapAddressSpace(kMiB))
        return kCannotCap;
    ExhaustHeap();
    if (!HeapIsExhausted())
        return kCapIneffective;

    if (worker.Entry() != 0)
        return kWorkerResult;
    if (cancel.load() != 1)
        return kFlagNotSet;
    return kPassed;
}

void ExpectChildPassed(int (*body)())
{
    // ThreadSanitizer does not support fork once threads have run, and its
    // own runtime allocates and fails under the address-space cap, so the
    // child would test TSan instead of the engine.
    if (test::kThreadSanitizer)
        GTEST_SKIP() << "fork after threads and address-space caps are unsupported under TSan";
    const int result = InChild(body);
    if (result == kCapIneffective)
        GTEST_SKIP() << "this system does not enforce the address-space limit the "
                        "way the case needs";
    EXPECT_EQ(result, kPassed) << Describe(result);
}

} // namespace

TEST(EngineWithoutResources, RunFailsWhenNoChannelThreadCanStart)
{
    ExpectChildPassed(NoChannelThreadStarts);
}

TEST(EngineWithoutResources, RunFailsWhenOnlyTheFirstChannelThreadStarts)
{
    // The red channel runs until the flag stops it; Run waits for it.
    ExpectChildPassed(OnlyTheFirstChannelThreadStarts);
}

// AddressSanitizer's allocator keeps its own reserves and quarantine, so an
// exhausted heap cannot be arranged under it.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITHOUT_REAL_HEAP() GTEST_SKIP() << "heap exhaustion cannot be arranged under ASan"
#else
#define SKIP_WITHOUT_REAL_HEAP() (void)0
#endif

TEST(EngineWithoutResources, RunFailsWhenTheWorkersCannotBeAllocated)
{
    SKIP_WITHOUT_REAL_HEAP();
    ExpectChildPassed(NoMemoryForTheWorkers);
}

TEST(EngineWithoutResources, WorkerOutOfMemoryRaisesTheCancelFlag)
{
    SKIP_WITHOUT_REAL_HEAP();
    ExpectChildPassed(NoMemoryForTheDoublingPass);
}
