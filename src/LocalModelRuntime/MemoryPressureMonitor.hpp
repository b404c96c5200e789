#pragma once

// Watches the system's memory pressure on a thread of its own and hands each level to a handler: the
// current level first, then every change. The kernel's pressure-stall trigger on /proc/pressure/memory
// wakes it at once where this process may set one; in any case it looks again every `interval`
// seconds, which is also how it sees pressure ease. Destroying the monitor stops it and waits for a
// handler that is running.

#include <functional>
#include <thread>

#include "LocalModelRuntime/MemoryGovernor.hpp"
#include "Platform/UniqueFd.hpp"

namespace LocalModelRuntime {

class MemoryPressureMonitor {
  public:
    struct Options {
        double interval = 2;
        // Reads the level now; the default reads this process's memory texts.
        std::function<MemoryPressure()> level;
        bool useKernelTrigger = true;
    };
    MemoryPressureMonitor(std::function<void(MemoryPressure)> handler, Options options);
    explicit MemoryPressureMonitor(std::function<void(MemoryPressure)> handler)
        : MemoryPressureMonitor(std::move(handler), Options{}) {}
    ~MemoryPressureMonitor();
    MemoryPressureMonitor(const MemoryPressureMonitor&) = delete;
    MemoryPressureMonitor& operator=(const MemoryPressureMonitor&) = delete;

  private:
    void loop();

    std::function<void(MemoryPressure)> handler_;
    Options options_;
    Platform::UniqueFd trigger_, wake_;
    std::thread thread_;
};

}  // namespace LocalModelRuntime
