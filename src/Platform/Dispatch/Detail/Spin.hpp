#pragma once

// A bounded busy wait, for hand-offs between two threads that usually complete within microseconds: polling
// for that long costs less than putting a thread to sleep and waking it, which on a virtual machine can take
// a few hundred microseconds per wake-up.

#include <chrono>

namespace Platform::Detail {

// Tells the processor that this is a spin loop (fewer pipeline flushes, the core's sibling gets the slot).
inline void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls `ready` until it answers true or `budget` has passed; answers its last answer. The clock is read
// once every 64 polls, so a poll must be cheap (an atomic load).
template <class Ready>
bool spinUntil(Ready&& ready, std::chrono::nanoseconds budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
        cpuRelax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return ready();
    }
}

}  // namespace Platform::Detail
