// The enlarged bytes must not depend on the processor. The kernel picks its
// loops by instruction set, and the C library picks its own routines; on an
// emulated processor without AVX the whole program takes the baseline paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "CliRunner.h"
#include "support/ImageFiles.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace quillon::test;

TEST(CliProcessors, AProcessorWithoutAvxWritesTheSameBytes)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the emulated processor is an x86-64 one";
#endif
    if (kAnySanitizer)
        GTEST_SKIP() << "the emulator cannot host a sanitizer's runtime";
    const std::string emulator = "/usr/bin/qemu-x86_64";
    ASSERT_EQ(::access(emulator.c_str(), X_OK), 0)
        << emulator << " is missing: scripts/install-deps.sh installs qemu-user";

    TempDir dir;
    const std::string input = dir / "scene.ppm";
    const std::string native = dir / "native";
    const std::string emulated = dir / "emulated";
    ASSERT_EQ(::mkdir(native.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(emulated.c_str(), 0777), 0);
    // Wide enough for the kernel's groups of eight and its window runs, and
    // three passes, the last with its own rule.
    ASSERT_TRUE(SaveImage(MakeNaturalImage(96, 64, 7), input));

    const CliResult here = RunCli({"--quiet", "--factor", "8", "--output-dir", native, input});
    ASSERT_EQ(here.exitCode, 0) << here.err;
    CliRun older;
    older.launcher = {emulator, "-cpu", "Nehalem"};
    older.args = {"--quiet", "--factor", "8", "--output-dir", emulated, input};
    const CliResult there = RunCli(older);
    ASSERT_EQ(there.exitCode, 0) << there.err;

    const std::string name = "/scene - 8 1.ppm";
    const std::string expected = ReadFile(native + name);
    ASSERT_EQ(expected.size(), std::size_t(3 * 768 * 512) + 15); // after "P6\n768 512\n255\n"
    EXPECT_TRUE(ReadFile(emulated + name) == expected);
}
