// Running part of a test in a child process forked from it, for cases that
// change the process for good (an address-space cap) or may hang (a blocking
// open): the child reports through its exit code.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>

namespace quillon::test {

/// Runs `body` in a child process and returns its exit code, or minus the
/// signal that ended it. An alarm after `seconds` ends a child that hangs
/// (-SIGALRM). Not under ThreadSanitizer, which does not support fork once
/// threads have run.
inline int InChild(const std::function<int()>& body, unsigned seconds = 120)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    if (pid < 0)
        return -1000;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

/// Caps the address space at what is in use now plus `headroom` bytes (the
/// soft limit only, so it can be lifted again). Not under a sanitizer, whose
/// runtime reserves address space of its own.
inline bool CapAddressSpace(std::size_t headroom)
{
    std::size_t pages = 0;
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages))
        return false;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + headroom;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace quillon::test
