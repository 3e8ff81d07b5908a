/*
 * Turns the argument strings into a ParsedCommandLine in one pass from left to right, and builds
 * the help, version and error texts. Nothing is printed here: callers get strings and an Action
 * telling them what to do. Each argument is a file name, a flag or an option with a value; the two
 * kinds of option are looked up in separate tables and then stored by a chain of name comparisons.
 * Checks that involve several options wait until the pass is over. The first problem met ends the
 * parse through Error, so one message is reported per run.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "cli/NameText.h"

#ifndef QUILLON_VERSION
#error "QUILLON_VERSION must be defined by the build"
#endif

namespace quillon::cli {

namespace {

// A plain decimal number in [min, max]; no sign, no spaces, no suffix.
std::optional<int> ParseNumber(const std::string& text, int min, int max)
{
    // The length limit comes before the conversion: nine digits are at most 999999999, which fits
    // an int, so std::stoi cannot throw for overflow, and the empty check keeps it from throwing
    // for lack of digits. Leading zeros count towards the nine, so "0004" is 4 but "0000000004" is
    // refused.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(text);
    // Both bounds are inclusive.
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// Builds the result from scratch, so options stored before the error are dropped and the caller
// sees defaults beside the message.
ParsedCommandLine Error(std::string message)
{
    ParsedCommandLine result;
    result.action = Action::UsageError;
    result.error = std::move(message);
    return result;
}

} // namespace

// Options and files may be mixed in any order. Values are plainly assigned, so "--factor 2
// --factor 8" gives 8, but each one is checked when met: "--factor 3 --factor 8" still fails.
// Flags can only be switched on, and files add up in order.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    // The action starts as Run and stays so unless help, version or an error replaces it.
    ParsedCommandLine result;
    Options& options = result.options;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg); // "-" alone is a file name too
            continue;
        }
        // Reached only while options are still open, so in "-- --" the second one is a file name.
        // It has to precede the table lookups, which would report it as unknown.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        // Only the first equals sign splits, and only in long options: "--base=a=b" gives the name
        // "--base" and the value "a=b", while "-0=x" stays whole and ends up unknown. "--base="
        // counts as an inline value that is empty, so the next argument is not taken for it.
        const std::size_t equals = arg.find('=');
        const bool hasInlineValue = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
        const std::string name = hasInlineValue ? arg.substr(0, equals) : arg;

        // A new flag needs an entry here and a branch in the chain below; without the branch it
        // would fall through to nulSeparated, the case that "--null" and "-0" share.
        static const char* const kFlags[] = {"--help",      "--version",   "--quiet",
                                             "--recursive", "--skip-done", "--follow-links",
                                             "--null",      "-0"};
        if (std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags)) {
            if (hasInlineValue)
                return Error("option '" + name + "' takes no value");
            // Returning at once leaves later arguments and the final checks out: "--help --bogus"
            // shows the help, "--bogus --help" is an error, and no input file is needed.
            if (name == "--help") {
                result.action = Action::Help;
                return result;
            }
            if (name == "--version") {
                result.action = Action::Version;
                return result;
            }
            (name == "--quiet"          ? options.quiet
             : name == "--recursive"    ? options.recursive
             : name == "--skip-done"    ? options.skipDone
             : name == "--follow-links" ? options.followLinks
                                        : options.nulSeparated) = true;
            continue;
        }

        // As with the flags, a name added here needs its own branch below, or its value would be
        // stored as the report path.
        static const char* const kValued[] = {"--factor",     "--output-dir", "--dpi",
                                              "--format",     "--threads",    "--jobs",
                                              "--files-from", "--base",       "--report"};
        // Checked before a value is looked for, so an unknown option at the end is called unknown
        // rather than said to lack a value.
        if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued))
            return Error("unknown option '" + TerminalText(name) + "'");

        std::string value;
        if (hasInlineValue) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, which lets "--files-from -" work;
            // "--output-dir --quiet" likewise names a directory "--quiet". Advancing i keeps the
            // loop from reading it again.
            value = args[++i];
        } else {
            return Error("option '" + name + "' needs a value");
        }

        if (name == "--factor") {
            const auto factor = ParseNumber(value, 2, 16);
            // A power of two has a single bit set, so clearing its lowest set bit leaves zero: 8 &
            // 7 is 0, but 6 & 5 is 4 and is refused. Zero would pass this test too; the lower
            // bound of 2 keeps it out.
            if (!factor || (*factor & (*factor - 1)) != 0)
                return Error("invalid factor '" + TerminalText(value) +
                             "' for '--factor' (use 2, 4, 8 or 16)");
            options.factor = *factor;
        } else if (name == "--dpi") {
            const auto dpi = ParseNumber(value, 0, 1000000);
            if (!dpi)
                return Error("invalid resolution '" + TerminalText(value) +
                             "' for '--dpi' (use a whole number from 0 to 1000000)");
            options.dpi = *dpi;
        } else if (name == "--format") {
            // The format is written straight into the options; on failure these are discarded, so
            // whatever was left there does not matter.
            if (!ParseOutputFormat(value, options.format))
                return Error("invalid format '" + TerminalText(value) +
                             "' for '--format' (use same, png, jpg, tif or webp)");
        } else if (name == "--threads") {
            // Zero, the default that stands for one thread per processor, cannot be given
            // explicitly; leaving the option out selects it.
            const auto threads = ParseNumber(value, 1, 1024);
            if (!threads)
                return Error("invalid thread count '" + TerminalText(value) +
                             "' for '--threads' (use a whole number from 1 to 1024)");
            options.threads = *threads;
        } else if (name == "--jobs") {
            const auto jobs = ParseNumber(value, 1, 256);
            if (!jobs)
                return Error("invalid number of jobs '" + TerminalText(value) +
                             "' for '--jobs' (use a whole number from 1 to 256)");
            options.jobs = *jobs;
        } else {
            // The four options left all hold a path; this only picks the word for the message.
            const bool folder = name == "--output-dir" || name == "--base";
            // An empty filesFrom, base or report means the option was not given, so accepting
            // "--report=" would silently mean no report.
            if (value.empty())
                return Error("option '" + name + "' needs a " + (folder ? "directory" : "file") +
                             " name");
            (name == "--output-dir"   ? options.outputDir
             : name == "--files-from" ? options.filesFrom
             : name == "--base"       ? options.base
                                      : options.report) = value;
        }
    }

    // This has to wait for the end of the loop, since "-0" may come before "--files-from". The
    // message says '-0' for "--null" as well.
    if (options.nulSeparated && options.filesFrom.empty())
        return Error("option '-0' needs '--files-from'");
    // A list is enough on its own. It is not read here, so one without names still passes.
    if (options.files.empty() && options.filesFrom.empty())
        return Error("no input FILE given");
    return result;
}

std::string UsageText()
{
    // The ranges, defaults and format names are repeated here by hand; change them together with
    // ParseCommandLine and the defaults in Options.
    return "Usage: quillon-cli [OPTION]... FILE|DIR...\n"
           "Enlarge each image FILE by a power of two, keeping edges sharp, and write\n"
           "the result into the output directory under a new name that never replaces\n"
           "an existing file: photo.jpg at factor 4 becomes \"photo - 4 1.jpg\" (then\n"
           "\"photo - 4 2.jpg\", ...), in the input's format unless --format chooses\n"
           "another.\n"
           "A DIR stands for the pictures directly in it, recognised by their contents\n"
           "(hidden files are left out); with --recursive also for those in its\n"
           "sub-folders, each written into the same sub-folder of the output directory.\n"
           "Pictures are read as BMP, PNG, JPEG, TIFF, GIF, PNM, PCX, IFF, ICO, CUR, ANI,\n"
           "TGA, XPM, WebP, HEIC/HEIF and AVIF (of a file of several, the first or\n"
           "primary picture), and written as PNG, JPEG, TIFF or WebP.\n"
           "\n"
           "Options:\n"
           "  --factor N        enlargement factor: 2, 4, 8 or 16 (default 2)\n"
           "  --output-dir DIR  where the results go (default: the current directory);\n"
           "                    created with its parents when missing\n"
           "  --dpi N           print resolution recorded in the results, in dots per\n"
           "                    inch, 0 to 1000000 (default 300)\n"
           "  --format F        the format of every result, and its name's extension:\n"
           "                    same (default: the input's; GIF, IFF, ANI, ICO and CUR\n"
           "                    inputs and names without an extension give PNG, HEIC,\n"
           "                    HEIF and AVIF inputs JPEG of quality 92), png,\n"
           "                    jpg (JPEG of quality 85, 92 from a HEIC, HEIF or AVIF\n"
           "                    input, at most 65500 pixels a side),\n"
           "                    tif (uncompressed TIFF) or webp (WebP of quality 90,\n"
           "                    lossless from a lossless WebP, at most 16383 pixels a\n"
           "                    side)\n"
           "  --threads N       computing threads, 1 to 1024 (default: one per\n"
           "                    processor); the results do not depend on it\n"
           "  --jobs N          files enlarged at the same time, 1 to 256 (default 1);\n"
           "                    they share the computing threads, each needs its own\n"
           "                    memory, and the results do not depend on it\n"
           "  --recursive       take the pictures in the sub-folders of each DIR too\n"
           "  --follow-links    enter links to folders too (each folder only once)\n"
           "  --files-from FILE take more inputs from FILE, one per line (\"-\" reads\n"
           "                    standard input), after those given as arguments\n"
           "  -0, --null        the names in that list end with a NUL byte, as\n"
           "                    'find -print0' writes them, instead of a line break\n"
           "  --base DIR        each input under DIR keeps its sub-folder below DIR in\n"
           "                    the output directory (compared as written, after\n"
           "                    making both absolute); an input elsewhere fails\n"
           "  --skip-done       skip an input that already has a complete result at\n"
           "                    this factor: under its first output name (\"photo -\n"
           "                    4 1.jpg\") or, where that holds something else, under\n"
           "                    a later number before the first free one\n"
           "  --report FILE     add one JSON line per input to FILE (see below)\n"
           "  --quiet           no progress display and no notes; the paths written and\n"
           "                    the failures are still reported\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "  --                end of options: every later argument is a FILE\n"
           "Options take their value as \"--opt value\" or \"--opt=value\".\n"
           "\n"
           "The path of each file written is printed on standard output, one per line,\n"
           "as the files finish. Files that could not be processed are listed on\n"
           "standard error at the end, with the number skipped as already done. A name\n"
           "that holds a control character, a byte that is not UTF-8 text or a\n"
           "backslash is printed with C escapes: \\n, \\t, \\r, \\\\, and \\xHH for any\n"
           "other such byte.\n"
           "\n"
           "Each report line is written whole as its file ends, and holds \"input\",\n"
           "\"output\" (null when there is none), \"status\" (\"written\", \"skipped\",\n"
           "\"failed\" or \"cancelled\"), \"error\" (the file's failure lines, or null),\n"
           "\"seconds\", and the output's \"width\" and \"height\" (or null). A byte of a\n"
           "path that is not UTF-8 text is written as \\udcHH (U+DC00 plus the byte, as\n"
           "Python's \"surrogateescape\" reads it back).\n"
           "\n"
           "Ctrl-C, SIGTERM and SIGHUP stop the files being enlarged (their results are\n"
           "removed) and start no other.\n"
           "\n"
           "Exit status: 0 when every file was written or skipped, 1 when any file\n"
           "failed, the run was interrupted, or the listing or the report could not be\n"
           "written, 2 for a usage error.\n";
}

std::string VersionText()
{
    // The version is joined to its neighbours as adjacent literals, so the build must define the
    // macro as a quoted string; a bare number would not compile.
    return "quillon-cli " QUILLON_VERSION "\n";
}

// The message goes in unchanged, so text taken from arguments has to pass through TerminalText
// beforehand, as ParseCommandLine does, and the message should not end with its own line break.
std::string ErrorLine(const std::string& message)
{
    return "quillon-cli: " + message + "\n";
}

} // namespace quillon::cli
