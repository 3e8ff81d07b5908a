// The instruction set the doubling kernel's hot loops run with.
//
// The refinement rows and the weight solver are compiled twice: for the
// x86-64 baseline and for AVX2 (three-operand encodings, blends instead of
// mask arithmetic). AVX2 is chosen where the processor has it;
// docs/performance.md has the figures. Both give the same bytes: the loops
// use only element-wise IEEE operations, and no multiply-add is ever fused
// (the target adds no FMA, and contraction is off for the whole build), so a
// wider instruction set changes speed alone.
#pragma once

namespace quillon {

enum class KernelInstructionSet { Baseline, Avx2 };

/// The set in use: AVX2 where the processor and the system support it.
KernelInstructionSet ActiveKernelInstructionSet();

/// Makes the kernel use `set` from now on, if this processor can run it;
/// returns whether it can. Tests use it to run both versions of the loops.
bool UseKernelInstructionSet(KernelInstructionSet set);

} // namespace quillon

#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLON_KERNEL_HAS_AVX2 1
#define QUILLON_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define QUILLON_KERNEL_HAS_AVX2 0
#define QUILLON_TARGET_AVX2
#endif
