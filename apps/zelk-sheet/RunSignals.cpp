/*
 * Turns SIGINT and SIGTERM into ordinary calls on a watcher thread. The handler only writes a byte
 * to a pipe; the thread blocks on the other end and runs the callback. The pipe and the saved
 * handlers are globals shared by both sides, so the pipe must exist before the handlers are
 * installed, and the old handlers must be back before it is closed.
 */
#include "RunSignals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace CLI {

namespace {

int pipeFds[2] = {-1, -1};
struct sigaction previousInt {};
struct sigaction previousTerm {};

extern "C" void onRunSignal(int signal) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

RunSignals::RunSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = onRunSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
    watcher_ = std::thread([this] {
        char byte = 0;
        while (true) {
            const auto n = ::read(pipeFds[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte == 0) return;  // 0: the destructor's stop byte
            onSignal_();
        }
    });
}

RunSignals::~RunSignals() {
    if (pipeFds[1] < 0) return;
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    const char stop = 0;
    [[maybe_unused]] const auto n = ::write(pipeFds[1], &stop, 1);
    if (watcher_.joinable()) watcher_.join();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

}  // namespace CLI
