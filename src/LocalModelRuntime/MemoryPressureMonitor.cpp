/*
 * Runs one background thread that reads the pressure level, calls the handler when it differs from
 * the last level delivered, then sleeps in poll. The timeout, the kernel trigger or the
 * destructor's write to the eventfd ends that sleep. The handler runs on this thread, so a slow
 * one delays the next reading.
 */
#include "LocalModelRuntime/MemoryPressureMonitor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "LocalModelRuntime/SystemMemoryProbe.hpp"

namespace LocalModelRuntime {

namespace {

// 200 ms of partial stall within 2 s: the smallest window the kernel lets an unprivileged process use.
constexpr const char* triggerSpec = "some 200000 2000000";

Platform::UniqueFd openTrigger() {
    Platform::UniqueFd fd(::open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fd;
    // The terminating zero is written with the text. When the kernel refuses the trigger, the
    // empty descriptor leaves the monitor on its timer alone.
    if (::write(fd.get(), triggerSpec, std::strlen(triggerSpec) + 1) < 0) fd.reset();
    return fd;
}

}  // namespace

MemoryPressureMonitor::MemoryPressureMonitor(std::function<void(MemoryPressure)> handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!options_.level) options_.level = [] { return SystemMemoryProbe::pressure(SystemMemoryProbe::readTexts()); };
    if (options_.useKernelTrigger) trigger_ = openTrigger();
    // Started last, because loop() uses options_, wake_ and trigger_ at once.
    thread_ = std::thread([this] { loop(); });
}

MemoryPressureMonitor::~MemoryPressureMonitor() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

void MemoryPressureMonitor::loop() {
    std::optional<MemoryPressure> delivered;
    const int timeout = static_cast<int>(options_.interval * 1000);
    for (;;) {
        const MemoryPressure now = options_.level();
        // An empty `delivered` equals no level, so the first reading is handed over whatever it
        // is.
        if (now != delivered) {
            handler_(now);
            delivered = now;
        }
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {trigger_.get(), POLLPRI, 0}};
        const nfds_t count = trigger_ ? 2 : 1;
        const int ready = ::poll(fds, count, timeout);
        if (ready > 0 && (fds[0].revents & POLLIN)) return;
        // A trigger that reports an error (its file went away) is dropped; the timer remains.
        if (count == 2 && (fds[1].revents & (POLLERR | POLLNVAL))) trigger_.reset();
    }
}

}  // namespace LocalModelRuntime
