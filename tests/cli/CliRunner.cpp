/*
 * Starts a program with its output on pipes or a pseudo-terminal, gathers both streams while it
 * runs, then turns its wait status into an exit code or a signal. The work has a fixed order:
 * descriptors, arguments and environment are made ready first, then the process forks, the child
 * wires up its standard streams and executes, and the parent closes the child's ends and polls its
 * own. A descriptor variable holding -1 means "not open" throughout, which the closing helper, the
 * poll loop and the loop's end condition all rely on.
 */
#include "CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/Sanitizers.h"

namespace quillon::test {

namespace {

// Resetting to -1 makes a second call harmless, so the final closes in RunCli need not know which
// streams already ended.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reads what is there; false at the end of the stream (a closed pipe, or
// EIO once no process holds the terminal's other side).
bool Drain(int fd, std::string& into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Empty for now but still open: this is how a non-blocking descriptor ends the loop
        // without ending the stream. On a blocking one the read would stall here instead.
        if (n < 0 && errno == EAGAIN)
            return true;
        return false;
    }
}

} // namespace

CliResult RunCli(const std::vector<std::string>& args)
{
    CliRun run;
    run.args = args;
    return RunCli(run);
}

CliResult RunCli(const CliRun& run)
{
    int outPipe[2], errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    int terminal = -1, terminalChild = -1;
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // With the only reading end gone before the fork, the child's first write to standard output
    // meets a broken pipe. The descriptor is then -1, so the poll loop waits for standard error
    // alone.
    if (run.stdoutClosed)
        CloseFd(outPipe[0]);
    if (!run.input.empty()) {
        // Written whole before the program starts: the pipe holds 64 KiB.
        if (run.input.size() > 65536 || ::pipe2(inPipe, O_CLOEXEC) != 0 ||
            ::write(inPipe[1], run.input.data(), run.input.size()) != ssize_t(run.input.size()))
            throw std::runtime_error("cannot hand the input over");
        // Closing the writing end now lets the program see the end of its input after the last
        // byte.
        CloseFd(inPipe[1]);
    }
    if (run.stderrIsTerminal) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
            throw std::runtime_error("no pseudo-terminal");
        // Opened before the fork, so that the child only has to duplicate it. O_NOCTTY keeps the
        // terminal from becoming the test process's controlling one.
        terminalChild = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminalChild < 0)
            throw std::runtime_error("cannot open the pseudo-terminal");
        termios mode;
        ::tcgetattr(terminalChild, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(terminalChild, TCSANOW, &mode);
        if (run.terminalColumns > 0) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = static_cast<unsigned short>(run.terminalColumns);
            ::ioctl(terminal, TIOCSWINSZ, &size);
        }
        errPipe[0] = terminal;
        errPipe[1] = terminalChild;
    } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    std::vector<std::string> argStrings = run.launcher;
    argStrings.push_back(run.program.empty() ? QUILLON_CLI : run.program);
    argStrings.insert(argStrings.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings themselves, so argStrings must not grow or change from
    // here until execve. The same holds for envStrings below.
    for (std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        // Compares whole names, so a change to "LANG" leaves "LANGUAGE" alone. Inherited entries
        // that are named are dropped here whether they are to be set or removed; the loop below
        // adds back only those with a '='.
        for (const std::string& change : run.environment)
            changed |= change.substr(0, change.find('=')) == name;
        if (!changed)
            envStrings.push_back(entry);
    }
    for (const std::string& change : run.environment)
        if (change.find('=') != std::string::npos)
            envStrings.push_back(change);
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char* workingDir = run.workingDir.empty() ? nullptr : run.workingDir.c_str();

    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(run.addressSpaceLimit);
    if (run.addressSpaceLimit != 0) {
        rlimit current{};
        ::getrlimit(RLIMIT_AS, &current);
        limit.rlim_max = current.rlim_max; // a soft cap leaves the hard one alone
    }

    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // A blocked signal mask and ignored signals both survive execve, so they are reset for the
        // program to react to signals in the default way, however the tests were started.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            ::signal(signal, SIG_DFL);
        const int in = inPipe[0] >= 0 ? inPipe[0] : ::open("/dev/null", O_RDONLY);
        // The copies made by dup2 lack the close-on-exec flag, so the program keeps 0, 1 and 2
        // while the original descriptors vanish at execve. Exit code 126 marks a failed set-up,
        // 127 a failed execve.
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0)
            ::_exit(126);
        if (workingDir != nullptr && ::chdir(workingDir) != 0)
            ::_exit(126);
        if (limit.rlim_cur != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    // The parent must let go of the child's ends: while it held a writing end itself, reading
    // would never reach the end of the stream.
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    CloseFd(inPipe[0]);
    int outFd = outPipe[0], errFd = errPipe[0];
    ::fcntl(outFd, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd, F_SETFL, O_NONBLOCK);

    CliResult result;
    bool watching = static_cast<bool>(run.watch);
    // The sanitizers' builds of the program run several times slower, and
    // much more so on a slow machine; the net must not catch a working run.
    const int seconds = run.deadlineSeconds * (kAnySanitizer ? 5 : 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (outFd >= 0 || errFd >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            result.timedOut = true;
            break;
        }
        // poll skips entries whose descriptor is negative, so a finished stream can stay in the
        // array. The 100 ms limit brings a silent child back to the deadline check.
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        if (outFd >= 0 && fds[0].revents != 0 && !Drain(outFd, result.out))
            CloseFd(outFd);
        if (errFd >= 0 && fds[1].revents != 0 && !Drain(errFd, result.err))
            CloseFd(errFd);
        // Also reached when poll merely timed out, so the callback may see the same text again; it
        // gets all output so far, not just the new part.
        if (watching && run.watch(child, result.out, result.err))
            watching = false;
    }
    CloseFd(outFd);
    CloseFd(errFd);

    int status = 0;
    // Reaps the child, after a kill too; a timed-out run therefore reports SIGKILL as its signal
    // and keeps exitCode at -1.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace quillon::test
