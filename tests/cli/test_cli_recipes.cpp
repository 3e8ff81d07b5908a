// The recipes for whole archives, run as the README gives them (local slots
// standing in for the hosts) over 200 small pictures into one shared output
// folder; and scripts/run.sh on a machine without a display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "CliFiles.h"
#include "CliRunner.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

using namespace quillon::test;

namespace {

const std::string kSource = QUILLON_SOURCE_DIR;

// The shell commands of the README's block after "<!-- recipe: NAME -->".
std::string Recipe(const std::string& name)
{
    const std::string readme = ReadFile(kSource + "/README.md");
    const auto marker = readme.find("<!-- recipe: " + name + " -->");
    EXPECT_NE(marker, std::string::npos) << name;
    const auto start = readme.find("```sh\n", marker) + 6;
    return readme.substr(start, readme.find("```", start) - start);
}

// Every `from` in `text` replaced by `to`; there must be one.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    EXPECT_NE(text.find(from), std::string::npos) << from;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Runs `script` with bash in `dir`, the CLI under test first on the PATH.
CliResult RunScript(const std::string& script, const std::string& dir,
                    std::vector<std::string> environment = {})
{
    const std::string cli = QUILLON_CLI;
    CliRun run;
    run.program = "/bin/bash";
    run.args = {"-euo", "pipefail", "-c", script};
    run.workingDir = dir;
    environment.push_back("PATH=" + cli.substr(0, cli.rfind('/')) + ":" + std::getenv("PATH"));
    run.environment = environment;
    run.deadlineSeconds = 60;
    return RunCli(run);
}

constexpr int kFolders = 4, kPerFolder = 50;

std::string PictureName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "p%03d", i);
    return name;
}

// 200 pictures of 16 x 16 in four folders, each folder with the same names,
// and files the recipes' find leaves out.
void MakeArchive(const std::string& photos)
{
    ::mkdir(photos.c_str(), 0777);
    TempDir scratch;
    ASSERT_TRUE(SaveImage(MakeNaturalImage(16, 16), scratch / "p.png"));
    const std::string bytes = ReadFile(scratch / "p.png");
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = photos + "/" + char('a' + f);
        ::mkdir(folder.c_str(), 0777);
        for (int i = 0; i < kPerFolder; ++i)
            WriteFile(folder + "/" + PictureName(i) + ".png", bytes);
        WriteFile(folder + "/notes.txt", "not a picture");
    }
}

// Each picture has exactly one complete output, in its own sub-folder, and
// nothing else is there but `foreign`, untouched.
void ExpectOneOutputEach(const std::string& big, const std::string& foreign,
                         const std::string& foreignBytes)
{
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = big + "/" + char('a' + f);
        std::set<std::string> expected;
        for (int i = 0; i < kPerFolder; ++i)
            expected.insert(PictureName(i) + " - 2 " + (f == 0 && i == 0 ? "2" : "1") + ".png");
        if (f == 0)
            expected.insert("p000 - 2 1.png"); // the foreign file
        const std::vector<std::string> found = ListDir(folder);
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected) << folder;
        for (const std::string& name : found) {
            if (folder + "/" + name == foreign)
                continue;
            EXPECT_EQ(LoadImage(folder + "/" + name).GetSize(), wxSize(32, 32))
                << folder << "/" << name;
        }
    }
    EXPECT_EQ(ReadFile(foreign), foreignBytes);
}

} // namespace

TEST(CliRecipes, GnuParallelOnOneHostAndOnSeveralGivesEachPictureOneCompleteOutput)
{
    struct Case {
        const char* recipe;
        std::vector<std::pair<std::string, std::string>> changes;
    } const cases[] = {
        {"parallel", {}},
        // Four local slots for the hosts; the test's folder for the shared one.
        {"parallel-hosts", {{"--sshlogin alpha,beta,:", "--sshlogin 4/:"}, {"/shared", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipe);
        TempDir dir;
        MakeArchive(dir / "photos");
        // Someone else's file under the first picture's first output name.
        ::mkdir((dir / "big").c_str(), 0777);
        ::mkdir((dir / "big/a").c_str(), 0777);
        const std::string foreign = dir / "big/a/p000 - 2 1.png";
        WriteFile(foreign, "someone else's");
        std::string script = Recipe(c.recipe);
        for (const auto& [from, to] : c.changes)
            script = Replaced(script, from, to.empty() ? dir.Path() : to);

        const CliResult first = RunScript(script, dir.Path());
        ASSERT_FALSE(first.timedOut);
        EXPECT_EQ(first.exitCode, 0) << first.err;
        std::vector<std::string> printed = Lines(first.out);
        EXPECT_EQ(printed.size(), std::size_t(kFolders * kPerFolder));
        std::sort(printed.begin(), printed.end());
        EXPECT_EQ(std::adjacent_find(printed.begin(), printed.end()), printed.end());
        ExpectOneOutputEach(dir / "big", foreign, "someone else's");

        // Run again, everything is done: nothing is written.
        const CliResult second = RunScript(script, dir.Path());
        EXPECT_EQ(second.exitCode, 0) << second.err;
        EXPECT_EQ(second.out, "");
        ExpectOneOutputEach(dir / "big", foreign, "someone else's");
    }
}

TEST(CliRecipes, JobArrayTasksRunAtOnceShareOutTheListWithoutOverlap)
{
    TempDir dir;
    MakeArchive(dir / "photos");
    ::mkdir((dir / "big").c_str(), 0777);
    ::mkdir((dir / "big/a").c_str(), 0777);
    const std::string foreign = dir / "big/a/p000 - 2 1.png";
    WriteFile(foreign, "someone else's");
    const std::string tasks = Replaced(Recipe("array-tasks"), "scripts/array-task.sh",
                                       kSource + "/scripts/array-task.sh");
    const CliResult r = RunScript(
        "find photos -type f \\( -iname '*.jpg' -o -iname '*.png' -o -iname '*.tif' \\) -print0 "
        ">photos.list\n" +
            tasks,
        dir.Path());
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), std::size_t(kFolders * kPerFolder));
    ExpectOneOutputEach(dir / "big", foreign, "someone else's");

    // Under Slurm the task comes from the environment; a task run again
    // finds its share done.
    const CliResult again = RunScript(kSource + "/scripts/array-task.sh photos.list 4 -- " +
                                          "--skip-done --base photos --output-dir big",
                                      dir.Path(), {"SLURM_ARRAY_TASK_ID=2"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "quillon-cli: 50 skipped, already done\n");
}

TEST(RunScript, WithoutADisplayTheSampleIsEnlargedAndTheReasonGiven)
{
    // It builds into the source tree's build/, which only that build's own
    // test may do.
    if (std::string(QUILLON_CLI) != kSource + "/build/cli/quillon-cli")
        GTEST_SKIP() << "run.sh builds build/, not this test's build";
    TempDir dir;
    const std::string out = dir / "sample out";
    CliRun run;
    run.program = "/bin/bash";
    run.args = {kSource + "/scripts/run.sh"};
    run.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QUILLON_OUT=" + out};
    run.deadlineSeconds = 600; // builds whatever is out of date first
    const CliResult r = RunCli(run);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No display"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(out + "/sample - 4 1.png"), std::string::npos) << r.out;
    EXPECT_EQ(LoadImage(out + "/sample - 4 1.png").GetSize(), wxSize(1280, 960));
}
