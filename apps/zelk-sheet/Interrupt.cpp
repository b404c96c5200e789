/*
 * Turns SIGINT and SIGTERM into a flag that long work polls, with one handler installed for the
 * object's lifetime and the previous actions put back afterwards.
 */
#include "Interrupt.hpp"

#include <atomic>
#include <csignal>

namespace CLI {

namespace {

std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

struct sigaction previousInt {};
struct sigaction previousTerm {};

extern "C" void onInterrupt(int signal) {
    if (pending.exchange(true)) {
        // Asked twice: give up waiting for the clean stop.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raised one arrives on return
        // and meets the default action.
        std::raise(signal);
    }
}

}  // namespace

InterruptRequest::InterruptRequest() {
    pending = false;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

InterruptRequest::~InterruptRequest() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

bool InterruptRequest::requested() { return pending.load(std::memory_order_relaxed); }

}  // namespace CLI
