#pragma once

// This computer as far as local models care: processor, memory, cores and system, read once, and the
// verdict on whether the helper's CPU backend can run models here. The parsing takes the kernel's and
// the distribution's texts so that any computer can be described in a test.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LocalModelRuntime {

struct LocalSupport {
    bool isSupported = false;
    std::string reason;  // why not, or a one-line description of the computer
    std::optional<std::string> warning;
    bool operator==(const LocalSupport&) const = default;
};

struct LocalHardware {
    std::string chip = "unknown processor";    // /proc/cpuinfo "model name"
    std::string architecture = "x86_64";       // of the machine: "x86_64", "arm64" or what uname says
    std::string processArchitecture = "x86_64";
    bool isTranslated = false;                 // never on Linux
    std::string modelIdentifier = "unknown";   // the DMI product name
    std::int64_t physicalMemoryBytes = 0;
    int cpuCores = 0;                          // usable by this process (its affinity mask)
    std::optional<int> performanceCores, efficiencyCores;
    std::string osVersion;                     // "<distribution> <version>" from os-release
    bool hasSSE42 = false;                     // x86_64: what the CPU backend needs at least
    bool operator==(const LocalHardware&) const = default;

    static constexpr std::int64_t comfortableMemoryBytes = 16ll << 30;
    // The smallest memory a model plus a workbook can share.
    static constexpr std::int64_t minimumMemoryBytes = 4ll << 30;

    struct Texts {
        std::string cpuinfo, osRelease, productName, machine;  // machine: uname's
    };
    static LocalHardware fromTexts(const Texts& texts, std::int64_t physicalMemoryBytes, int cpuCores);
    static LocalHardware read();
    // read() the first time, the same value afterwards; safe from any thread.
    static const LocalHardware& current();

    // "<product> (<chip>, <N> GB)", or "<chip>, <N> GB" where the machine names no product (a virtual
    // machine or a container often has no readable DMI name): "unknown" says nothing a user can act on.
    std::string machineLabel() const;
    std::int64_t wholeGigabytes() const;
    LocalSupport support() const;
};

}  // namespace LocalModelRuntime
