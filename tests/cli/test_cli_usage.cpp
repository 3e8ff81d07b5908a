// The command line itself, parsed in this process: what each list of
// arguments becomes, or the usage error it is; the help and version texts;
// and, from the real program, the exit status and output of a usage error,
// --help and --version.
#include <gtest/gtest.h>

#include "CliFiles.h"
#include "CliRunner.h"
#include "cli/CommandLine.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

namespace quillon::cli {
namespace {

using Args = std::vector<std::string>;

// Every field, so a failure shows what differs.
std::string Describe(const ParsedCommandLine& parsed)
{
    // Only Run leaves the switch; the other three actions return early, so options filled in
    // before a --help or an error never reach the text. For {"a.png", "--help"} the result is
    // plain "help", with no trace of the file.
    switch (parsed.action) {
    case Action::Help:
        return "help";
    case Action::Version:
        return "version";
    case Action::UsageError:
        return "usage error: " + parsed.error;
    case Action::Run:
        break;
    }
    // These four fields are written for every run, so each accepted row also pins the defaults it
    // did not set: factor 2, directory '.', dpi 300, threads 0. Threads 0 can only mean that the
    // option was absent, since the usage-error table has '--threads 0' refused.
    const Options& o = parsed.options;
    std::string text = "run: factor " + std::to_string(o.factor) + ", directory '" + o.outputDir +
                       "', dpi " + std::to_string(o.dpi) + ", threads " +
                       std::to_string(o.threads) + (o.quiet ? ", quiet" : "");
    // The format and what archives need, only when asked for.
    if (o.format != OutputFormat::Same)
        text += std::string(", format ") + OutputFormatWord(o.format);
    // One job is the default and stays unwritten, so a row that passed '--jobs 1' would read the
    // same as one without the option. The accepted row uses 3 for that reason: the value has to
    // show.
    if (o.jobs != 1)
        text += ", jobs " + std::to_string(o.jobs);
    // The order of the words is fixed here and does not follow the arguments, so expected texts
    // must list recursive, following links and skipping done in this order. Each flag is written
    // by itself, so one that switched on another would show.
    text += std::string(o.recursive ? ", recursive" : "") +
            (o.followLinks ? ", following links" : "") + (o.skipDone ? ", skipping done" : "");
    // The NUL-ended mark is written only together with a list. A run with nulSeparated set and no
    // list would look like an ordinary one here; the row {"-0", "a.png"} in the usage errors
    // covers that combination instead.
    if (!o.filesFrom.empty())
        text += ", list '" + o.filesFrom + "'" + (o.nulSeparated ? " of NUL-ended names" : "");
    if (!o.base.empty())
        text += ", base '" + o.base + "'";
    if (!o.report.empty())
        text += ", report '" + o.report + "'";
    // Written even when no file follows, so a run fed only by a list ends in a bare ", files", as
    // in the row with '--files-from - -0'.
    text += ", files";
    // Quotes around each name keep the boundaries visible: one file 'a b' cannot be mistaken for
    // two. The order is the one the parser stored, so a reordering fails as well.
    for (const std::string& file : o.files)
        text += " '" + file + "'";
    return text;
}

// One row of either table. In kAccepted, parsed is the whole text from Describe; in kUsageErrors
// it is the message alone, and the test puts "usage error: " in front. A row moved from one table
// to the other needs its text changed to match.
struct Case {
    const char* name;
    Args args;
    std::string parsed; // as Describe gives it
};

// The numeric rows sit on the limits: dpi 0 and 1000000, threads 1 and 1024; the values just
// outside (-1, 1000001, 0 and 1025) are in kUsageErrors, so a changed limit needs edits in both
// tables. '--output-dir=x=y' giving 'x=y' shows that only the first '=' separates name from value.
// In {"--help", "--factor", "3"} the factor is invalid, yet the result is "help", because parsing
// ends at --help before the factor is looked at.
const Case kAccepted[] = {
    {"defaults", {"a.png"}, "run: factor 2, directory '.', dpi 300, threads 0, files 'a.png'"},
    {"each option as two arguments",
     {"--factor", "16", "--output-dir", "out dir", "--dpi", "0", "--threads", "1024", "--quiet",
      "a.png", "b.png"},
     "run: factor 16, directory 'out dir', dpi 0, threads 1024, quiet, files 'a.png' 'b.png'"},
    {"each option with its value after '='",
     {"--factor=8", "--output-dir=x=y", "--dpi=1000000", "--threads=1", "a.png"},
     "run: factor 8, directory 'x=y', dpi 1000000, threads 1, files 'a.png'"},
    {"options among and after the files",
     {"a.png", "--factor", "4", "b.png", "--quiet"},
     "run: factor 4, directory '.', dpi 300, threads 0, quiet, files 'a.png' 'b.png'"},
    {"a later option overrides an earlier one",
     {"--factor", "4", "--dpi=72", "a.png", "--factor=8", "--dpi", "96"},
     "run: factor 8, directory '.', dpi 96, threads 0, files 'a.png'"},
    {"leading zeros",
     {"--dpi", "0072", "a.png"},
     "run: factor 2, directory '.', dpi 72, threads 0, files 'a.png'"},
    {"a value is taken as it is, even one like an option",
     {"--output-dir", "--quiet", "a.png"},
     "run: factor 2, directory '--quiet', dpi 300, threads 0, files 'a.png'"},
    {"'--' ends the options, once",
     {"--", "--factor", "--", "-q"},
     "run: factor 2, directory '.', dpi 300, threads 0, files '--factor' '--' '-q'"},
    {"a lone dash is a file",
     {"-", "a.png"},
     "run: factor 2, directory '.', dpi 300, threads 0, files '-' 'a.png'"},
    {"what an archive needs",
     {"--recursive", "--follow-links", "--skip-done", "--jobs", "3", "--base", "photos",
      "--report=r.json", "photos"},
     "run: factor 2, directory '.', dpi 300, threads 0, jobs 3, recursive, following links, "
     "skipping done, base 'photos', report 'r.json', files 'photos'"},
    {"a list on standard input with NUL-ended names, and no file",
     {"--files-from", "-", "-0"},
     "run: factor 2, directory '.', dpi 300, threads 0, list '-' of NUL-ended names, files"},
    {"a list of lines after the files",
     {"a.png", "--files-from=list.txt", "--null"},
     "run: factor 2, directory '.', dpi 300, threads 0, list 'list.txt' of NUL-ended names, "
     "files 'a.png'"},
    {"PNG",
     {"--format", "png", "a.png"},
     "run: factor 2, directory '.', dpi 300, threads 0, format png, files 'a.png'"},
    {"JPEG",
     {"--format=jpg", "a.png"},
     "run: factor 2, directory '.', dpi 300, threads 0, format jpg, files 'a.png'"},
    {"TIFF",
     {"--format", "tif", "a.png"},
     "run: factor 2, directory '.', dpi 300, threads 0, format tif, files 'a.png'"},
    {"WebP",
     {"--format", "webp", "a.png"},
     "run: factor 2, directory '.', dpi 300, threads 0, format webp, files 'a.png'"},
    {"the formats' long names, in any case",
     {"--format", "JPEG", "a.png", "--format=Tiff"},
     "run: factor 2, directory '.', dpi 300, threads 0, format tif, files 'a.png'"},
    {"a later 'same' undoes a chosen format",
     {"--format", "jpeg", "--format=same", "a.png"},
     "run: factor 2, directory '.', dpi 300, threads 0, files 'a.png'"},
    {"--help acts as soon as it is met", {"--help", "--factor", "3"}, "help"},
    {"--help among files", {"a.png", "--help"}, "help"},
    {"--version", {"--version"}, "version"},
    {"--version before --help", {"a.png", "--version", "--help"}, "version"},
};

// Each would be processed if it were accepted.
const Case kUsageErrors[] = {
    {"unknown option", {"--speed", "2", "a.png"}, "unknown option '--speed'"},
    {"unknown option with a value", {"--speed=2", "a.png"}, "unknown option '--speed'"},
    {"unknown short option", {"-q", "a.png"}, "unknown option '-q'"},
    {"a short option takes no '=' value", {"-q=1", "a.png"}, "unknown option '-q=1'"},
    {"flag given a value", {"--quiet=yes", "a.png"}, "option '--quiet' takes no value"},
    {"help given a value", {"--help=1"}, "option '--help' takes no value"},
    {"factor missing its value", {"a.png", "--factor"}, "option '--factor' needs a value"},
    {"dpi missing its value", {"a.png", "--dpi"}, "option '--dpi' needs a value"},
    {"threads missing its value", {"a.png", "--threads"}, "option '--threads' needs a value"},
    {"output dir missing its value",
     {"a.png", "--output-dir"},
     "option '--output-dir' needs a value"},
    {"empty output dir",
     {"--output-dir=", "a.png"},
     "option '--output-dir' needs a directory name"},
    {"factor 3",
     {"--factor", "3", "a.png"},
     "invalid factor '3' for '--factor' (use 2, 4, 8 or 16)"},
    {"factor 1", {"--factor=1", "a.png"}, "invalid factor '1' for '--factor' (use 2, 4, 8 or 16)"},
    {"factor 32",
     {"--factor", "32", "a.png"},
     "invalid factor '32' for '--factor' (use 2, 4, 8 or 16)"},
    {"factor 0",
     {"--factor", "0", "a.png"},
     "invalid factor '0' for '--factor' (use 2, 4, 8 or 16)"},
    {"factor with a suffix",
     {"--factor", "4x", "a.png"},
     "invalid factor '4x' for '--factor' (use 2, 4, 8 or 16)"},
    {"factor with a sign",
     {"--factor", "+4", "a.png"},
     "invalid factor '+4' for '--factor' (use 2, 4, 8 or 16)"},
    {"empty factor",
     {"--factor=", "a.png"},
     "invalid factor '' for '--factor' (use 2, 4, 8 or 16)"},
    {"negative dpi",
     {"--dpi", "-1", "a.png"},
     "invalid resolution '-1' for '--dpi' (use a whole number from 0 to 1000000)"},
    {"dpi too large",
     {"--dpi=1000001", "a.png"},
     "invalid resolution '1000001' for '--dpi' (use a whole number from 0 to 1000000)"},
    {"dpi overflowing an int",
     {"--dpi", "99999999999", "a.png"},
     "invalid resolution '99999999999' for '--dpi' (use a whole number from 0 to 1000000)"},
    {"fractional dpi",
     {"--dpi", "1.5", "a.png"},
     "invalid resolution '1.5' for '--dpi' (use a whole number from 0 to 1000000)"},
    {"dpi not a number",
     {"--dpi", "high", "a.png"},
     "invalid resolution 'high' for '--dpi' (use a whole number from 0 to 1000000)"},
    {"no threads",
     {"--threads", "0", "a.png"},
     "invalid thread count '0' for '--threads' (use a whole number from 1 to 1024)"},
    {"threads not a number",
     {"--threads=all", "a.png"},
     "invalid thread count 'all' for '--threads' (use a whole number from 1 to 1024)"},
    {"too many threads",
     {"--threads", "1025", "a.png"},
     "invalid thread count '1025' for '--threads' (use a whole number from 1 to 1024)"},
    {"no jobs",
     {"--jobs", "0", "a.png"},
     "invalid number of jobs '0' for '--jobs' (use a whole number from 1 to 256)"},
    {"too many jobs",
     {"--jobs=257", "a.png"},
     "invalid number of jobs '257' for '--jobs' (use a whole number from 1 to 256)"},
    {"jobs missing its value", {"a.png", "--jobs"}, "option '--jobs' needs a value"},
    {"format missing its value", {"a.png", "--format"}, "option '--format' needs a value"},
    {"a format that is not written",
     {"--format", "gif", "a.png"},
     "invalid format 'gif' for '--format' (use same, png, jpg, tif or webp)"},
    {"empty format",
     {"--format=", "a.png"},
     "invalid format '' for '--format' (use same, png, jpg, tif or webp)"},
    {"a format with an extension's dot",
     {"--format", ".png", "a.png"},
     "invalid format '.png' for '--format' (use same, png, jpg, tif or webp)"},
    {"flag of an archive given a value",
     {"--recursive=yes", "a.png"},
     "option '--recursive' takes no value"},
    {"NUL-ended names without a list", {"-0", "a.png"}, "option '-0' needs '--files-from'"},
    {"empty list name", {"--files-from=", "a.png"}, "option '--files-from' needs a file name"},
    {"empty base", {"--base=", "a.png"}, "option '--base' needs a directory name"},
    {"empty report name", {"--report=", "a.png"}, "option '--report' needs a file name"},
    {"a line break in an unknown option is shown escaped",
     {"--bad\noption", "a.png"},
     "unknown option '--bad\\noption'"},
    {"no file", {}, "no input FILE given"},
    {"options but no file", {"--factor", "4", "--quiet"}, "no input FILE given"},
    {"nothing after the end of options", {"--dpi", "72", "--"}, "no input FILE given"},
};

// Comparing the full description, not just the option a row is about, also catches an option that
// disturbs another field. The argument lists start with the first real argument; the program's own
// name is not among them.
TEST(CommandLine, EachArgumentListIsParsedToItsOptionsOrAction)
{
    for (const Case& c : kAccepted) {
        // All rows share one EXPECT line, so the trace is what tells which row failed. As EXPECT
        // does not end the test, a single run reports every failing row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(ParseCommandLine(c.args)), c.parsed);
    }
}

// The messages are compared word for word, so rewording one in the parser means changing its rows
// here. A bad list that is wrongly accepted fails too, since Describe then begins with "run: ". In
// the line-break row the argument holds a real newline, while the expected message holds a
// backslash and an 'n', which keeps the error on one line.
TEST(CommandLine, BadArgumentsAreAUsageErrorNamingThem)
{
    for (const Case& c : kUsageErrors) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(ParseCommandLine(c.args)), "usage error: " + c.parsed);
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionTheProjects)
{
    const std::string help = UsageText();
    // Searching backwards from position 0 can match only at position 0, so this checks how the
    // help begins; the same words further down give npos and fail.
    EXPECT_EQ(help.rfind("Usage: quillon-cli", 0), 0u) << help;
    // Two spaces before and one after tie each match to an entry of the option list, not to a
    // mention inside a sentence or to a longer name. Without them "--" would be found in every
    // long option. "-0," carries its comma because its entry goes on with the long form, which is
    // checked separately below.
    for (const char* option :
         {"--factor", "--output-dir", "--dpi", "--format", "--threads", "--jobs", "--recursive",
          "--follow-links", "--files-from", "-0,", "--base", "--skip-done", "--report", "--quiet",
          "--help", "--version", "--"})
        EXPECT_NE(help.find("  " + std::string(option) + " "), std::string::npos) << option;
    EXPECT_NE(help.find("-0, --null "), std::string::npos);
    const std::string version = test::ProjectVersion();
    // An empty version must stop the test here: the comparison below would otherwise accept a
    // program that prints its name and no version at all.
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(VersionText(), "quillon-cli " + version + "\n");
}

// The parser tests above cannot see the exit status or which stream a text goes to, so this one
// starts the program itself. Three rows are enough, one for each outcome that ends before any
// work.
TEST(CliUsage, TheProgramExitsWith2ForAUsageErrorAnd0ForHelpOrVersionDoingNothingElse)
{
    test::TempDir dir;
    // The input is a real image, so only the arguments keep the program from working on it, and
    // the check for new files means something. It has to be an ASSERT, as the runs prove nothing
    // without the file.
    ASSERT_TRUE(test::SaveImage(test::MakeNaturalImage(3, 3), dir / "a.png"));
    // Both streams are given for each run, so help printed to the error stream, or an error
    // printed to standard output, fails. The error line is the parser's message with "quillon-cli:
    // " before it and the hint about --help after it. Help and version are expected to equal what
    // UsageText and VersionText return in this process.
    struct Run {
        const char* name;
        Args args;
        int exitCode;
        std::string out, err;
    } const runs[] = {
        {"usage error",
         {"--factor", "3", "a.png"},
         2,
         "",
         "quillon-cli: invalid factor '3' for '--factor' (use 2, 4, 8 or 16) (try 'quillon-cli "
         "--help')\n"},
        {"help", {"a.png", "--help"}, 0, UsageText(), ""},
        {"version", {"--version"}, 0, VersionText(), ""},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        test::CliRun run;
        run.args = r.args;
        // The relative name 'a.png' is found from here, and the default output directory '.' is
        // this one too, so any image written by mistake would turn up in the listing below. The
        // three runs share the directory; each must leave it unchanged for the next.
        run.workingDir = dir.Path();
        const test::CliResult result = test::RunCli(run);
        EXPECT_EQ(result.exitCode, r.exitCode);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err, r.err);
        // Nothing was started: no output next to the input.
        EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"a.png"});
    }
}

} // namespace
} // namespace quillon::cli
