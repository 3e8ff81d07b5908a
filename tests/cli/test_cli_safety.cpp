// What must hold against other programs and hard faults: two runs into one
// directory, a kill in the middle of a save, a file that does not fit in
// memory between two that do, and a listing nobody reads any more.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether the program has a file under way in `dir` that has no visible name
// yet: an anonymous file (O_TMPFILE) or a hidden temporary file, open for
// writing. Its claim does not count.
bool SavingInto(pid_t child, const std::string& dir)
{
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    if (!Exists(fds))
        return false;
    for (const std::string& fd : ListDir(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const std::string path(target, std::size_t(n));
        if (path.rfind(dir + "/", 0) == 0 && path.find(".quillon-claim") == std::string::npos)
            return true;
    }
    return false;
}

std::vector<std::string> Visible(const std::vector<std::string>& names)
{
    std::vector<std::string> visible;
    for (const std::string& name : names)
        if (name[0] != '.')
            visible.push_back(name);
    return visible;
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

TEST(CliSafety, KillDuringTheSaveLeavesNothingUnderTheNameAndTheNextRunCleansUp)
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
        if (!SavingInto(child, out))
            return false;
        killed = ::kill(child, SIGKILL) == 0;
        return true;
    };
    const CliResult r = RunCli(run);
    ASSERT_TRUE(killed) << "the save was never seen under way: " << r.out << r.err;
    ASSERT_EQ(r.signal, SIGKILL);

    // Nothing under any name, not even an empty file: only the claim.
    EXPECT_TRUE(Visible(ListDir(out)).empty()) << "something was put under a name";
    EXPECT_TRUE(Exists(out + "/.noise - 2 1.png.quillon-claim"));

    const CliResult next = RunCli({"--factor", "2", "--output-dir", out, small});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(ListDir(out), std::vector<std::string>{"small - 2 1.png"});
}

// A name another program takes while the file is enlarged is left to it; the
// file goes under the next free number, and that is the name printed.
TEST(CliSafety, ANameTakenMeanwhileIsLeftAloneAndTheNextOneIsPrinted)
{
    TempDir dir;
    const std::string out = dir / "out", noise = dir / "noise.png";
    ASSERT_TRUE(SaveImage(MakeNoiseImage(1000, 1000), noise));
    ::mkdir(out.c_str(), 0777);

    CliRun run;
    run.args = {"--factor", "2", "--output-dir", out, noise};
    bool taken = false;
    run.watch = [&](pid_t, const std::string&, const std::string&) {
        if (!Exists(out + "/.noise - 2 1.png.quillon-claim"))
            return false;
        WriteFile(out + "/noise - 2 1.png", "someone else's");
        taken = true;
        return true;
    };
    const CliResult r = RunCli(run);
    ASSERT_TRUE(taken) << "the claim was never seen: " << r.out << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{out + "/noise - 2 2.png"});
    EXPECT_EQ(ReadFile(out + "/noise - 2 1.png"), "someone else's");
    EXPECT_EQ(LoadImage(out + "/noise - 2 2.png").GetSize(), wxSize(2000, 2000));
    std::vector<std::string> names = ListDir(out);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"noise - 2 1.png", "noise - 2 2.png"}));
}

// A file size limit (as quotas and batch systems set) fails the save like a
// full disk: the file's line, nothing left, and the run goes on.
TEST(CliSafety, AFileSizeLimitFailsTheFileInsteadOfEndingTheProgram)
{
    TempDir dir;
    const std::string out = dir / "out", noise = dir / "noise.png", small = dir / "small.png";
    ASSERT_TRUE(SaveImage(MakeNoiseImage(200, 200), noise));
    ASSERT_TRUE(SaveImage(MakeNaturalImage(8, 8), small));
    ::mkdir(out.c_str(), 0777);

    CliRun run;
    run.launcher = {"/usr/bin/prlimit", "--fsize=100000"};
    run.args = {"--factor", "2", "--output-dir", out, noise, small};
    const CliResult r = RunCli(run);
    ASSERT_EQ(r.signal, 0) << "ended by a signal";
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "The file was not processed:\n\n" + noise + " - Saving failed.\n");
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{out + "/small - 2 1.png"});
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

TEST(CliSafety, AListingOrReportThatCannotBeWrittenIsSaidOnceAndEveryFileIsStillWritten)
{
    TempDir dir;
    std::vector<std::string> inputs;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        ASSERT_TRUE(SaveImage(MakeNaturalImage(8, 8), dir / name));
        inputs.push_back(dir / name);
    }
    struct Case {
        const char* what;
        bool stdoutClosed;
        std::vector<std::string> options;
        std::string err;
    } const cases[] = {
        // As with "quillon-cli ... | head -c0", or a log pipe closed early.
        {"standard output a pipe nobody reads", true, {}, "standard output: Broken pipe"},
        {"a report on a full disk",
         false,
         {"--report", "/dev/full"},
         "report '/dev/full': No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        CliRun run;
        run.args = c.options;
        run.args.insert(run.args.end(), {"--output-dir", out.Path()});
        run.args.insert(run.args.end(), inputs.begin(), inputs.end());
        run.stdoutClosed = c.stdoutClosed;
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.signal, 0) << "ended by a signal";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "quillon-cli: " + c.err + "\n");
        EXPECT_EQ(ListDir(out.Path()),
                  (std::vector<std::string>{"a - 2 1.png", "b - 2 1.png", "c - 2 1.png"}));
        for (const auto& name : ListDir(out.Path()))
            EXPECT_TRUE(LoadImage(out / name).IsOk()) << name;
    }

    // A report that cannot even be opened stops the run before any file.
    TempDir out;
    const CliResult r =
        RunCli({"--report", dir / "missing/report.json", "--output-dir", out.Path(), inputs[0]});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "quillon-cli: cannot open the report '" + dir / "missing/report.json" +
                         "': No such file or directory\n");
    EXPECT_TRUE(ListDir(out.Path()).empty());
}
