#pragma once

#include <csignal>
#include <sys/resource.h>

namespace quillon::test {

// Caps the size of files this process writes, as a full disk would; writes
// beyond it fail with EFBIG instead of killing the process.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit cap = old;
        cap.rlim_cur = bytes;
        ok = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
    }
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
    }
    bool ok = false;

private:
    rlimit old{};
    sighandler_t oldHandler;
};

} // namespace quillon::test
