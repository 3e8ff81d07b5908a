// The command line itself: what is refused as a usage error, and --help and
// --version.
#include <gtest/gtest.h>

#include "CliFiles.h"
#include "CliRunner.h"
#include "support/TestSupport.h"

using namespace quillon::test;

namespace {

struct UsageError {
    const char* name;
    std::vector<std::string> args;
    const char* named; // what the message must quote
};

// Each would be processed if it were accepted, since "a.png" exists.
const UsageError kUsageErrors[] = {
    {"unknown option", {"--speed", "2", "a.png"}, "'--speed'"},
    {"unknown option with value", {"--speed=2", "a.png"}, "'--speed'"},
    {"no threads", {"--threads", "0", "a.png"}, "'0'"},
    {"threads not a number", {"--threads=all", "a.png"}, "'all'"},
    {"threads missing its value", {"a.png", "--threads"}, "'--threads'"},
    {"unknown short option", {"-q", "a.png"}, "'-q'"},
    {"factor missing its value", {"a.png", "--factor"}, "'--factor'"},
    {"dpi missing its value", {"a.png", "--dpi"}, "'--dpi'"},
    {"output dir missing its value", {"a.png", "--output-dir"}, "'--output-dir'"},
    {"empty output dir", {"--output-dir=", "a.png"}, "'--output-dir'"},
    {"factor 3", {"--factor", "3", "a.png"}, "'3'"},
    {"factor 1", {"--factor=1", "a.png"}, "'1'"},
    {"factor 32", {"--factor", "32", "a.png"}, "'32'"},
    {"factor 0", {"--factor", "0", "a.png"}, "'0'"},
    {"factor with suffix", {"--factor", "4x", "a.png"}, "'4x'"},
    {"factor signed", {"--factor", "+4", "a.png"}, "'+4'"},
    {"empty factor", {"--factor=", "a.png"}, "'--factor'"},
    {"negative dpi", {"--dpi", "-1", "a.png"}, "'-1'"},
    {"dpi too large", {"--dpi=1000001", "a.png"}, "'1000001'"},
    {"dpi overflowing an int", {"--dpi", "99999999999", "a.png"}, "'99999999999'"},
    {"fractional dpi", {"--dpi", "1.5", "a.png"}, "'1.5'"},
    {"dpi not a number", {"--dpi", "high", "a.png"}, "'high'"},
    {"flag given a value", {"--quiet=yes", "a.png"}, "'--quiet'"},
    {"no file", {}, "FILE"},
    {"options but no file", {"--factor", "4", "--quiet"}, "FILE"},
    {"nothing after the end of options", {"--dpi", "72", "--"}, "FILE"},
};

} // namespace

TEST(CliUsage, BadArgumentsExitWithStatus2AndOneLineNamingThem)
{
    TempDir dir;
    ASSERT_TRUE(SaveImage(MakeNaturalImage(3, 3), dir / "a.png"));
    for (const UsageError& c : kUsageErrors) {
        SCOPED_TRACE(c.name);
        CliRun run;
        run.args = c.args;
        run.workingDir = dir.Path();
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // Nothing was started: no output next to the input.
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"a.png"});
    }
}

TEST(CliUsage, HelpAndVersionExitWithStatus0AndDoNothingElse)
{
    TempDir dir;
    ASSERT_TRUE(SaveImage(MakeNaturalImage(3, 3), dir / "a.png"));
    const std::string version = ProjectVersion();
    ASSERT_FALSE(version.empty());

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string outStart;
    } const cases[] = {
        {"help", {"--help"}, "Usage: quillon-cli"},
        {"help before a bad option", {"--help", "--factor", "3"}, "Usage: quillon-cli"},
        {"help among files", {"a.png", "--help"}, "Usage: quillon-cli"},
        {"version", {"--version"}, "quillon-cli " + version + "\n"},
        {"version among files", {"a.png", "--version", "a.png"}, "quillon-cli " + version + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliRun run;
        run.args = c.args;
        run.workingDir = dir.Path();
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.compare(0, c.outStart.size(), c.outStart), 0) << r.out;
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"a.png"});
    }

    const CliResult exact = RunCli({"--version"});
    EXPECT_EQ(exact.out, "quillon-cli " + version + "\n");
    // The help names every option a user can give.
    const CliResult help = RunCli({"--help"});
    for (const char* option :
         {"--factor", "--output-dir", "--dpi", "--quiet", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}
