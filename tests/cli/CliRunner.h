// Runs the built quillon-cli as a child process, without a shell (test paths
// hold spaces and percent signs), and collects what it printed and how it
// ended.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillon::test {

struct CliResult {
    int exitCode = -1; // -1 when the program did not exit normally
    int signal = 0;    // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct CliRun {
    std::vector<std::string> args; // after the program name
    // The program to run instead of the CLI, by absolute path (a shell for a
    // recipe, say); empty runs the CLI.
    std::string program;
    // A program that runs the CLI, with its own arguments, the first an
    // absolute path (an emulator, say); empty runs the CLI itself.
    std::vector<std::string> launcher;
    std::string workingDir; // empty: the test's own
    // Changes to the environment: "NAME=VALUE" sets a variable, "NAME"
    // alone removes it.
    std::vector<std::string> environment;
    // What the program reads on standard input (at most 64 KiB); empty
    // gives it /dev/null.
    std::string input;
    // Standard output is a pipe whose reader has already gone.
    bool stdoutClosed = false;
    // Standard error goes to a pseudo-terminal (in raw mode, so the bytes
    // arrive as written) instead of a pipe.
    bool stderrIsTerminal = false;
    int terminalColumns = 0; // the terminal's width; 0 leaves it unset
    // Called with the output so far whenever more arrived; may signal the
    // child. Returns true once it has done what it waited for.
    std::function<bool(pid_t child, const std::string& out, const std::string& err)> watch;
    // The child's address space is capped at this many bytes (0: no cap), to
    // see what running out of memory does.
    std::uint64_t addressSpaceLimit = 0;
    // A hung child is killed after this long (five times as long in the
    // sanitizers' builds); a safety net, not a measure.
    int deadlineSeconds = 120;
};

CliResult RunCli(const CliRun& run);
CliResult RunCli(const std::vector<std::string>& args);

} // namespace quillon::test
