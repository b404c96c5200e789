#include "Platform/Process/QuickExit.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>

namespace Platform {

namespace {

// The process that ends after this one. It shares this process's memory (and so its stack, which is
// this one's too), makes no call that could touch the C library's state, and waits, with every other
// descriptor closed, for the pipe whose writing end only this process holds to close: that happens when
// every thread of this process has let go of the memory, so the last reference, and the unmapping, are
// its own.
alignas(64) char teardownStack[16 * 1024];

int endAfterParent(void* argument) {
    const auto fd = static_cast<unsigned>(reinterpret_cast<std::intptr_t>(argument));
    if ((fd > 0 && ::syscall(SYS_close_range, 0u, fd - 1, 0u) != 0) || ::syscall(SYS_close_range, fd + 1, ~0u, 0u) != 0)
        for (unsigned other = 0; other < 65'536; ++other)  // a kernel without close_range
            if (other != fd) ::syscall(SYS_close, other);
    char byte;
    while (::syscall(SYS_read, fd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::syscall(SYS_exit, 0);
    return 0;
}

void handOverTeardown() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const int flags = CLONE_VM | SIGCHLD;
    if (::clone(endAfterParent, teardownStack + sizeof teardownStack, flags,
                reinterpret_cast<void*>(static_cast<std::intptr_t>(fds[0]))) < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    ::close(fds[0]);  // the writing end stays open until this process ends
}

}  // namespace

void exitNow(int status, long long handOverFrom) {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0 && static_cast<long long>(usage.ru_maxrss) * 1024 >= handOverFrom)
        handOverTeardown();
    std::_Exit(status);
}

}  // namespace Platform
