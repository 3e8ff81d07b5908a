// What must hold against other programs and hard faults: two runs into one
// directory, a kill in the middle of a save, and a file that does not fit in
// memory between two that do.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "CliFiles.h"
#include "CliRunner.h"
#include "support/ImageFiles.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace quillon::test;

namespace {

bool HasTemporary(const std::string& dir)
{
    if (!Exists(dir))
        return false; // the program has not made it yet
    const auto names = ListDir(dir);
    return std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n.find(".quillon-") != std::string::npos;
    });
}

} // namespace

TEST(CliSafety, TwoRunsIntoOneDirectoryNeverShareANameAndWriteEveryFileWhole)
{
    TempDir dir;
    const std::string out = dir / "out";
    std::vector<std::string> inputs;
    // Five inputs of one name from different folders, so every file of both
    // runs competes for the same names.
    for (int i = 0; i < 5; ++i) {
        const std::string folder = dir / ("in" + std::to_string(i));
        ::mkdir(folder.c_str(), 0777);
        inputs.push_back(folder + "/x.png");
        ASSERT_TRUE(SaveImage(MakeNaturalImage(40 + i, 30), inputs.back()));
    }
    ::mkdir(out.c_str(), 0777);

    CliRun run;
    run.args = {"--factor", "2", "--output-dir", out};
    run.args.insert(run.args.end(), inputs.begin(), inputs.end());
    CliResult first, second;
    std::thread other([&] { second = RunCli(run); });
    first = RunCli(run);
    other.join();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(second.exitCode, 0) << second.err;

    std::vector<std::string> printed = Lines(first.out);
    const auto more = Lines(second.out);
    printed.insert(printed.end(), more.begin(), more.end());
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(std::adjacent_find(printed.begin(), printed.end()), printed.end())
        << "two runs reported the same output";

    std::vector<std::string> names = ListDir(out);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (int k = 1; k <= 10; ++k)
        expected.push_back("x - 2 " + std::to_string(k) + ".png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const auto& name : names)
        EXPECT_TRUE(LoadImage(out + "/" + name).IsOk()) << name << " is not a whole image";
}

TEST(CliSafety, KillDuringTheSaveLeavesNoPartialImageAndTheNextRunCleansUp)
{
    TempDir dir;
    const std::string out = dir / "out", noise = dir / "noise.png", small = dir / "small.png";
    // Noise makes a PNG that takes long enough to write to be caught mid-save.
    ASSERT_TRUE(SaveImage(MakeNoiseImage(1500, 1500), noise));
    ASSERT_TRUE(SaveImage(MakeNaturalImage(8, 8), small));

    CliRun run;
    run.args = {"--factor", "2", "--output-dir", out, noise};
    bool killed = false;
    run.watch = [&](pid_t child, const std::string&, const std::string&) {
        if (!HasTemporary(out))
            return false;
        killed = ::kill(child, SIGKILL) == 0;
        return true;
    };
    const CliResult r = RunCli(run);
    ASSERT_TRUE(killed) << "the save was never seen under way: " << r.out << r.err;
    ASSERT_EQ(r.signal, SIGKILL);

    // The claim is empty or gone; the partial image is only in the temporary.
    const long long claim = FileSize(out + "/noise - 2 1.png");
    EXPECT_LE(claim, 0) << "the output name holds a partial image";
    EXPECT_TRUE(HasTemporary(out));

    const CliResult next = RunCli({"--factor", "2", "--output-dir", out, small});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(ListDir(out), std::vector<std::string>{"small - 2 1.png"});
}

TEST(CliSafety, FileThatDoesNotFitInMemoryFailsAndTheNextStillRuns)
{
    if (kAnySanitizer)
        GTEST_SKIP() << "a sanitizer's runtime reserves address space of its own";
    TempDir dir;
    const std::string out = dir / "out", big = dir / "big.bmp", small = dir / "small.png";
    // 3000 x 3000 at factor 8 is a BMP of 1.7 GB, which the toolkit writes
    // from one image held whole; the program itself runs in a few hundred
    // megabytes.
    ASSERT_TRUE(SaveImage(MakeNaturalImage(3000, 3000), big));
    ASSERT_TRUE(SaveImage(MakeNaturalImage(16, 16), small));

    CliRun run;
    run.args = {"--factor", "8", "--output-dir", out, big, small};
    run.addressSpaceLimit = std::uint64_t(1000) << 20;
    const CliResult r = RunCli(run);
    ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{out + "/small - 8 1.png"});
    EXPECT_NE(r.err.find(big + " - Out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(ListDir(out), std::vector<std::string>{"small - 8 1.png"})
        << "the failed file left something";
}
