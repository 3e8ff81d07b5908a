// Ctrl-C, the signals that end a job the same way, and the progress line:
// all need the program running, so they watch it from outside while it works.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <map>
#include <regex>

#include "CliFiles.h"
#include "CliRunner.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

using namespace quillon::test;

namespace {

// The pieces of a terminal output that '\r' separates: each is one drawing.
std::vector<std::string> Drawings(const std::string& err)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = err.find('\r', start);
        pieces.push_back(err.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

} // namespace

TEST(CliInterrupt, StopsTheCurrentFileRemovesItsOutputAndStartsNoOther)
{
    // Ctrl-C, a service manager or batch scheduler ending the job, and a
    // terminal that was closed.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const std::string out = dir / "out";
        const std::string first = dir / "first.png", big = dir / "big.png",
                          after = dir / "after.png";
        ASSERT_TRUE(SaveImage(MakeNaturalImage(4, 4), first));
        // Seconds of work at factor 8, so it is surely still running when
        // the signal comes.
        ASSERT_TRUE(SaveImage(MakeNaturalImage(600, 600), big));
        ASSERT_TRUE(SaveImage(MakeNaturalImage(4, 4), after));

        CliRun run;
        run.args = {"--factor", "8", "--output-dir", out, first, big, after};
        // On a terminal the progress line tells when the big file is under way.
        run.stderrIsTerminal = true;
        bool sent = false;
        run.watch = [&](pid_t child, const std::string& stdoutText, const std::string& stderrText) {
            if (stdoutText.find("first - 8 1.png") == std::string::npos ||
                stderrText.find("File 2 of 3: big.png") == std::string::npos)
                return false;
            sent = ::kill(child, signal) == 0;
            return true;
        };
        const CliResult r = RunCli(run);
        ASSERT_FALSE(r.timedOut);
        ASSERT_TRUE(sent) << r.out << r.err;

        EXPECT_EQ(r.signal, 0) << "ended by the signal instead of stopping";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, out + "/first - 8 1.png\n");
        // No claim and no hidden temporary file is left either.
        EXPECT_EQ(ListDir(out), std::vector<std::string>{"first - 8 1.png"});
        EXPECT_EQ(r.err.find("File 3 of 3"), std::string::npos) << "the next file was started";
        EXPECT_TRUE(r.err.ends_with("The file was not processed:\n\n" + big +
                                    " - Processing interrupted\n"))
            << r.err;
        EXPECT_NE(r.err.find("1 file not started"), std::string::npos) << r.err;
    }
}

TEST(CliInterrupt, WithSeveralJobsEveryRunningFileIsStoppedAndRemovedAndFinishedOnesStay)
{
    TempDir dir;
    const std::string out = dir / "out";
    const std::string first = dir / "first.png", big1 = dir / "big1.png", big2 = dir / "big2.png",
                      after = dir / "after.png";
    ASSERT_TRUE(SaveImage(MakeNaturalImage(4, 4), first));
    ASSERT_TRUE(SaveImage(MakeNaturalImage(600, 600), big1));
    ASSERT_TRUE(SaveImage(MakeNaturalImage(600, 600, 2), big2));
    ASSERT_TRUE(SaveImage(MakeNaturalImage(4, 4), after));

    const std::string report = dir / "report.json";
    CliRun run;
    run.args = {"--jobs",   "2",    "--factor", "8",  "--output-dir", out,
                "--report", report, first,      big1, big2,           after};
    run.stderrIsTerminal = true;
    bool sent = false;
    // Both big files are under way once the line shows them side by side.
    run.watch = [&](pid_t child, const std::string& stdoutText, const std::string& stderrText) {
        if (stdoutText.find("first - 8 1.png") == std::string::npos ||
            stderrText.find("Files 2, 3 of 4: big1.png") == std::string::npos)
            return false;
        sent = ::kill(child, SIGTERM) == 0;
        return true;
    };
    const CliResult r = RunCli(run);
    ASSERT_FALSE(r.timedOut);
    ASSERT_TRUE(sent) << r.out << r.err;

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, out + "/first - 8 1.png\n");
    EXPECT_EQ(ListDir(out), std::vector<std::string>{"first - 8 1.png"});
    EXPECT_EQ(r.err.find("of 4: after.png"), std::string::npos) << "the next file was started";
    // Both, in the order they were given.
    EXPECT_TRUE(r.err.ends_with("Processing the following files failed:\n\n" + big1 +
                                " - Processing interrupted\n" + big2 +
                                " - Processing interrupted\n"))
        << r.err;
    EXPECT_NE(r.err.find("1 file not started"), std::string::npos) << r.err;
    // The report has a line for every input, the one never started too.
    const std::vector<std::string> lines = Lines(ReadFile(report));
    ASSERT_EQ(lines.size(), 4u) << ReadFile(report);
    std::map<std::string, std::string> statuses;
    for (const std::string& line : lines) {
        const auto input = line.find("\"input\":\"") + 9;
        const auto status = line.find("\"status\":\"") + 10;
        statuses[line.substr(input, line.find('"', input) - input)] =
            line.substr(status, line.find('"', status) - status);
    }
    EXPECT_EQ(
        statuses,
        (std::map<std::string, std::string>{
            {first, "written"}, {big1, "cancelled"}, {big2, "cancelled"}, {after, "cancelled"}}));
    EXPECT_EQ(lines.back().find("\"input\":\"" + after + "\""), 1u) << "not last";
}

TEST(CliProgress, OnATerminalTheLineIsRedrawnInPlaceAndErasedBeforeTheOutputLine)
{
    TempDir dir;
    const std::string out = dir / "out";
    ASSERT_TRUE(SaveImage(MakeNaturalImage(3, 3), dir / "first.png"));
    ASSERT_TRUE(SaveImage(MakeNaturalImage(3, 3), dir / "second.png"));

    CliRun run;
    run.args = {"--output-dir", out, dir / "first.png", dir / "second.png"};
    run.stderrIsTerminal = true;
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, out + "/first - 2 1.png\n" + out + "/second - 2 1.png\n");

    // Only the note about the new directory ends with a newline; the
    // progress lines are overdrawn, never scrolled.
    const std::string note = Lines(r.err).at(0) + "\n";
    EXPECT_NE(note.find(out), std::string::npos);
    const std::string progress = r.err.substr(note.size());
    EXPECT_EQ(progress.find('\n'), std::string::npos) << progress;
    const std::regex drawing(
        R"(File ([12]) of 2: (first|second)\.png +([0-9]{1,3})%  [0-9]{2}:[0-9]{2} *)");
    bool sawFirst = false, sawSecond = false;
    for (const std::string& piece : Drawings(progress)) {
        std::smatch match;
        if (std::regex_match(piece, match, drawing)) {
            // Each file is first drawn at 0 %, not where the one before ended.
            if (!(match[1] == "1" ? sawFirst : sawSecond)) {
                EXPECT_EQ(match[3].str(), "0") << piece;
            }
            sawFirst |= match[1] == "1" && match[2] == "first";
            sawSecond |= match[1] == "2" && match[2] == "second";
        } else {
            EXPECT_EQ(piece.find_first_not_of(' '), std::string::npos) << "stray text: " << piece;
        }
    }
    EXPECT_TRUE(sawFirst);
    EXPECT_TRUE(sawSecond);
    // The last drawing was erased.
    const std::vector<std::string> pieces = Drawings(progress);
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces.back(), "");
    EXPECT_EQ(pieces[pieces.size() - 2].find_first_not_of(' '), std::string::npos);
}

TEST(CliProgress, ALongNameIsShortenedToTheTerminalWidth)
{
    TempDir dir;
    const std::string name = "a rather long file name that cannot fit on a narrow terminal.png";
    ASSERT_TRUE(SaveImage(MakeNaturalImage(3, 3), dir / name));
    CliRun run;
    run.args = {"--output-dir", dir.Path(), dir / name};
    run.stderrIsTerminal = true;
    run.terminalColumns = 40;
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.exitCode, 0);
    bool sawName = false;
    for (const std::string& piece : Drawings(r.err)) {
        EXPECT_LT(piece.size(), 40u) << piece; // a wrapped line cannot be redrawn
        sawName |=
            piece.starts_with("File 1 of 1: ...") && piece.find("nal.png  ") != std::string::npos;
    }
    EXPECT_TRUE(sawName) << r.err;
}

TEST(CliProgress, NoProgressLineWhenQuietOrNotOnATerminal)
{
    TempDir dir;
    ASSERT_TRUE(SaveImage(MakeNaturalImage(3, 3), dir / "a.png"));
    struct Case {
        const char* name;
        bool terminal;
        bool quiet;
    } const cases[] = {{"quiet on a terminal", true, true}, {"not a terminal", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir target;
        CliRun run;
        run.args = {"--output-dir", target.Path(), dir / "a.png"};
        if (c.quiet)
            run.args.insert(run.args.begin(), "--quiet");
        run.stderrIsTerminal = c.terminal;
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        // --quiet still lists what was written.
        EXPECT_EQ(r.out, target / "a - 2 1.png" + "\n");
    }
}
