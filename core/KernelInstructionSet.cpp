#include "KernelInstructionSet.h"

#include <atomic>

namespace quillon {

namespace {

bool ProcessorRunsAvx2()
{
#if QUILLON_KERNEL_HAS_AVX2
    // Also false where the system does not save the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// -1 until first asked. Threads that race to decide decide the same.
std::atomic<int> chosen{-1};

} // namespace

KernelInstructionSet ActiveKernelInstructionSet()
{
    int set = chosen.load(std::memory_order_relaxed);
    if (set < 0) {
        // AVX2 where the processor has it; docs/performance.md has the figures.
        const bool avx2 = ProcessorRunsAvx2();
        set = int(avx2 ? KernelInstructionSet::Avx2 : KernelInstructionSet::Baseline);
        chosen.store(set, std::memory_order_relaxed);
    }
    return KernelInstructionSet(set);
}

bool UseKernelInstructionSet(KernelInstructionSet set)
{
    if (set == KernelInstructionSet::Avx2 && !ProcessorRunsAvx2())
        return false;
    chosen.store(int(set), std::memory_order_relaxed);
    return true;
}

} // namespace quillon
