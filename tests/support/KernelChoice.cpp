// QUILLON_TEST_KERNEL=baseline makes a test program run the kernel's
// baseline loops even where the processor has AVX2, so that both versions
// are held to the same expectations.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/KernelInstructionSet.h"

namespace {

struct KernelChoice {
    KernelChoice()
    {
        const char* choice = std::getenv("QUILLON_TEST_KERNEL");
        if (choice == nullptr || *choice == '\0')
            return;
        if (std::strcmp(choice, "baseline") != 0) {
            std::fprintf(stderr, "QUILLON_TEST_KERNEL=%s is not an instruction set here\n", choice);
            std::exit(2);
        }
        // Every processor runs the baseline.
        quillon::UseKernelInstructionSet(quillon::KernelInstructionSet::Baseline);
    }
};

const KernelChoice choice;

} // namespace
