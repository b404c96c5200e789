#pragma once

// The memory facts of this computer read from the kernel's texts: /proc/meminfo, the memory limit and
// use of this process's control group (cgroup v2, else the v1 memory controller), and the pressure-stall figures of /proc/pressure/memory. The
// parsing is split from the reading so that any situation can be given as text. A text that does not
// parse counts as unknown, never as zero memory or as no pressure where pressure was readable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "LocalModelRuntime/MemoryGovernor.hpp"

namespace LocalModelRuntime {

struct MemoryTexts {
    std::string meminfo;        // /proc/meminfo
    // The limit of this process's group: the smallest of its and its ancestors' memory.max (v2) or
    // memory.limit_in_bytes (v1); "max" when unlimited; empty when no group file could be read.
    std::string cgroupMax;
    std::string cgroupCurrent;  // memory.current (v2) or memory.usage_in_bytes (v1)
    std::string pressure;       // /proc/pressure/memory; empty where the kernel has no PSI
};

struct ProcessFootprint {
    std::int64_t current = 0, peak = 0;
};

namespace SystemMemoryProbe {
// The kilobyte figure of one "Key:  N kB" line, in bytes.
std::optional<std::int64_t> meminfoField(std::string_view meminfo, std::string_view key);
// A byte count; nothing for "max" (no limit) or text that is not a number.
std::optional<std::int64_t> cgroupBytes(std::string_view text);
// Physical memory capped by the cgroup limit, available memory by the room left under that limit, and
// the pressure: critical at "full avg10" >= 5 % or less than 5 % of memory available, warning at "some
// avg10" >= 10 % or less than 10 % available, else normal.
MemorySituation situation(const MemoryTexts& texts, std::int64_t appFootprintBytes, std::int64_t helperFootprintBytes);
MemoryPressure pressure(const MemoryTexts& texts);
// The texts of this process's memory, from the kernel's files under `proc` and the cgroup file system
// under `cgroups` (the v1 memory controller at cgroups/memory).
MemoryTexts readTexts(const std::filesystem::path& proc = "/proc", const std::filesystem::path& cgroups = "/sys/fs/cgroup");
MemorySituation read(std::int64_t appFootprintBytes, std::int64_t helperFootprintBytes);
// VmRSS and VmHWM of /proc/<pid>/status; nothing when it cannot be read.
std::optional<ProcessFootprint> footprint(int pid);
std::optional<ProcessFootprint> footprintFromStatus(std::string_view status);
}  // namespace SystemMemoryProbe

}  // namespace LocalModelRuntime
