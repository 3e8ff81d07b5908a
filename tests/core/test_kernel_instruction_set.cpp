// The kernel's loops exist for the x86-64 baseline and for AVX2; both must
// give the same bytes, on every path a pixel can take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "TestPlanes.h"
#include "core/DoublingPass.h"
#include "core/KernelInstructionSet.h"

using namespace quillon;
using namespace quillon::testing;

namespace {

std::vector<std::uint8_t> Doubled(const SourceImage& src, bool lastPass)
{
    const std::uint32_t n = 2 * std::uint32_t(src.width), a = 2 * std::uint32_t(src.height);
    std::vector<std::uint8_t> out(std::size_t(n) * a);
    DoublingPass pass;
    pass.Run(src.pixels.data(), std::uint32_t(src.width), std::uint32_t(src.height), src.width,
             out.data(), n, a, n, nullptr, 10, 90, lastPass, nullptr);
    return out;
}

// Puts back the set that was in use, so the other tests run as configured.
class KernelInstructionSetTest : public ::testing::Test {
protected:
    void TearDown() override { UseKernelInstructionSet(before); }
    const KernelInstructionSet before = ActiveKernelInstructionSet();
};

} // namespace

TEST_F(KernelInstructionSetTest, BothVersionsGiveTheSameBytes)
{
    if (!UseKernelInstructionSet(KernelInstructionSet::Avx2))
        GTEST_SKIP() << "this processor has no AVX2";
    const SourceImage sources[] = {NaturalImage(301, 211, 5), NoiseImage(160, 97, 6),
                                   FewLevelsImage(67, 130, 7)};
    for (const SourceImage& src : sources) {
        for (const bool lastPass : {false, true}) {
            SCOPED_TRACE(::testing::Message() << src.name << (lastPass ? " last pass" : ""));
            ASSERT_TRUE(UseKernelInstructionSet(KernelInstructionSet::Avx2));
            const std::vector<std::uint8_t> wide = Doubled(src, lastPass);
            ASSERT_TRUE(UseKernelInstructionSet(KernelInstructionSet::Baseline));
            const std::vector<std::uint8_t> baseline = Doubled(src, lastPass);
            ASSERT_TRUE(wide == baseline);
        }
    }
}

// The second run of the kernel's tests must really run the baseline loops.
TEST(KernelInstructionSet, TestRunsCanForceTheBaseline)
{
    const char* choice = std::getenv("QUILLON_TEST_KERNEL");
    if (choice == nullptr || std::strcmp(choice, "baseline") != 0)
        GTEST_SKIP() << "this run uses the processor's choice";
    EXPECT_EQ(ActiveKernelInstructionSet(), KernelInstructionSet::Baseline);
}
