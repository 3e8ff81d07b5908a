#include "cli/CommandLine.h"

#include <algorithm>
#include <optional>

#ifndef QUILLON_VERSION
#error "QUILLON_VERSION must be defined by the build"
#endif

namespace quillon::cli {

namespace {

// A plain decimal number in [min, max]; no sign, no spaces, no suffix.
std::optional<int> ParseNumber(const std::string& text, int min, int max)
{
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(text);
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

ParsedCommandLine Error(std::string message)
{
    ParsedCommandLine result;
    result.action = Action::UsageError;
    result.error = std::move(message);
    return result;
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine result;
    Options& options = result.options;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg); // "-" alone is a file name too
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        const std::size_t equals = arg.find('=');
        const bool hasInlineValue = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
        const std::string name = hasInlineValue ? arg.substr(0, equals) : arg;

        if (name == "--help" || name == "--version" || name == "--quiet") {
            if (hasInlineValue)
                return Error("option '" + name + "' takes no value");
            if (name == "--help") {
                result.action = Action::Help;
                return result;
            }
            if (name == "--version") {
                result.action = Action::Version;
                return result;
            }
            options.quiet = true;
            continue;
        }

        if (name != "--factor" && name != "--output-dir" && name != "--dpi" && name != "--threads")
            return Error("unknown option '" + name + "'");

        std::string value;
        if (hasInlineValue) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return Error("option '" + name + "' needs a value");
        }

        if (name == "--factor") {
            const auto factor = ParseNumber(value, 2, 16);
            if (!factor || (*factor & (*factor - 1)) != 0)
                return Error("invalid factor '" + value + "' for '--factor' (use 2, 4, 8 or 16)");
            options.factor = *factor;
        } else if (name == "--dpi") {
            const auto dpi = ParseNumber(value, 0, 1000000);
            if (!dpi)
                return Error("invalid resolution '" + value +
                             "' for '--dpi' (use a whole number from 0 to 1000000)");
            options.dpi = *dpi;
        } else if (name == "--threads") {
            const auto threads = ParseNumber(value, 1, 1024);
            if (!threads)
                return Error("invalid thread count '" + value +
                             "' for '--threads' (use a whole number from 1 to 1024)");
            options.threads = *threads;
        } else {
            if (value.empty())
                return Error("option '--output-dir' needs a directory name");
            options.outputDir = value;
        }
    }

    if (options.files.empty())
        return Error("no input FILE given");
    return result;
}

std::string UsageText()
{
    return "Usage: quillon-cli [OPTION]... FILE...\n"
           "Enlarge each image FILE by a power of two, keeping edges sharp, and write\n"
           "the result into the output directory under a new name that never replaces\n"
           "an existing file: photo.jpg at factor 4 becomes \"photo - 4 1.jpg\" (then\n"
           "\"photo - 4 2.jpg\", ...). GIF inputs are written as PNG.\n"
           "\n"
           "Options:\n"
           "  --factor N        enlargement factor: 2, 4, 8 or 16 (default 2)\n"
           "  --output-dir DIR  where the results go (default: the current directory);\n"
           "                    created with its parents when missing\n"
           "  --dpi N           print resolution recorded in the results, in dots per\n"
           "                    inch, 0 to 1000000 (default 300)\n"
           "  --threads N       computing threads, 1 to 1024 (default: one per\n"
           "                    processor); the results do not depend on it\n"
           "  --quiet           no progress display and no notes; the paths written and\n"
           "                    the failures are still reported\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "  --                end of options: every later argument is a FILE\n"
           "Options take their value as \"--opt value\" or \"--opt=value\".\n"
           "\n"
           "The path of each file written is printed on standard output, one per line.\n"
           "Files that could not be processed are listed on standard error at the end.\n"
           "Ctrl-C stops the current file (its result is removed) and starts no other.\n"
           "\n"
           "Exit status: 0 when every file was written, 1 when any file failed or the\n"
           "run was interrupted, 2 for a usage error.\n";
}

std::string VersionText()
{
    return "quillon-cli " QUILLON_VERSION "\n";
}

std::string ErrorLine(const std::string& message)
{
    return "quillon-cli: " + message + "\n";
}

} // namespace quillon::cli
