/*
 * Gathers the facts about this computer that decide whether local models can run on it. read()
 * collects raw texts and counts from the system and hands them to fromTexts(), which only parses;
 * current() keeps one such result for the life of the process. The label and the support verdict
 * are computed from the stored fields, so they work equally on a hand-built value.
 */
#include "LocalModelRuntime/LocalHardware.hpp"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>

#include "LocalModelRuntime/Detail/KernelText.hpp"

namespace LocalModelRuntime {

using Detail::readAll;
using Detail::trim;

namespace {

// The value of the first "key : value" (cpuinfo) or "KEY=value" (os-release, quotes removed) line.
std::optional<std::string> field(std::string_view text, std::string_view key, char separator) {
    // The whole key must match, so NAME is not found in a PRETTY_NAME line. On a last line without
    // a newline, end becomes text.size() and the step past it ends the loop.
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        const auto line = text.substr(at, end - at);
        at = end + 1;
        const auto sep = line.find(separator);
        if (sep == std::string_view::npos || trim(line.substr(0, sep)) != key) continue;
        auto value = trim(line.substr(sep + 1));
        // The length test keeps a lone quote, which is its own front and back, from making size()
        // - 2 wrap around.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // An empty value counts as absent, and later lines with the same key are not tried.
        if (value.empty()) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace

LocalHardware LocalHardware::fromTexts(const Texts& t, std::int64_t physicalMemoryBytes, int cpuCores) {
    LocalHardware h;
    h.chip = field(t.cpuinfo, "model name", ':').value_or("unknown processor");
    // support() knows the name arm64, not uname's aarch64. An empty machine, as after a failed
    // uname, becomes x86_64.
    h.architecture = t.machine == "aarch64" ? "arm64" : t.machine.empty() ? "x86_64" : t.machine;
#if defined(__aarch64__)
    h.processArchitecture = "arm64";
#else
    h.processArchitecture = "x86_64";
#endif
    const auto flags = field(t.cpuinfo, "flags", ':').value_or("");
    // The padding spaces make this a whole-word search that also finds the first and the last
    // flag.
    h.hasSSE42 = (" " + flags + " ").find(" sse4_2 ") != std::string::npos;
    const auto product = trim(t.productName);
    h.modelIdentifier = product.empty() ? "unknown" : std::string(product);
    h.physicalMemoryBytes = physicalMemoryBytes;
    h.cpuCores = cpuCores;
    const auto name = field(t.osRelease, "NAME", '=').value_or("Linux");
    const auto version = field(t.osRelease, "VERSION_ID", '=');
    h.osVersion = version ? name + " " + *version : name;
    return h;
}

LocalHardware LocalHardware::read() {
    Texts t;
    t.cpuinfo = readAll("/proc/cpuinfo");
    t.osRelease = readAll("/etc/os-release");
    if (t.osRelease.empty()) t.osRelease = readAll("/usr/lib/os-release");
    t.productName = readAll("/sys/class/dmi/id/product_name");
    utsname u{};
    if (::uname(&u) == 0) t.machine = u.machine;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    // sysconf returns -1 on failure, which becomes 0 bytes here. Widening pages first keeps the
    // product in 64 bits.
    return fromTexts(t, pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : 0, cores);
}

const LocalHardware& LocalHardware::current() {
    static const LocalHardware hardware = read();
    return hardware;
}

std::int64_t LocalHardware::wholeGigabytes() const {
    // Rounds to the nearest binary gigabyte: 16,700,000,000 bytes are about 15.55, giving 16.
    return std::llround(static_cast<double>(physicalMemoryBytes) / 1073741824.0);
}

std::string LocalHardware::machineLabel() const {
    const std::string facts = chip + ", " + std::to_string(wholeGigabytes()) + " GB";
    if (modelIdentifier.empty() || modelIdentifier == "unknown") return facts;
    return modelIdentifier + " (" + facts + ")";
}

// The first failing test supplies the reason, processor before memory. The limits compare bytes,
// not the rounded figure; below 16 GiB the verdict stays supported but carries a warning.
LocalSupport LocalHardware::support() const {
    const std::string g = std::to_string(wholeGigabytes());
    if (architecture != "x86_64" && architecture != "arm64")
        return {false, "Local models need an x86_64 or arm64 processor. This computer has " + architecture + ".", std::nullopt};
    if (architecture == "x86_64" && !hasSSE42)
        return {false, "Local models need a processor with SSE4.2. This computer's " + chip + " lacks it.", std::nullopt};
    if (physicalMemoryBytes < minimumMemoryBytes)
        return {false, "Local models need at least 4 GB of memory. This computer has " + g + " GB.", std::nullopt};
    LocalSupport s{true, chip + ", " + g + " GB, " + osVersion + ": local models run on the CPU.", std::nullopt};
    if (physicalMemoryBytes < comfortableMemoryBytes)
        s.warning = "This computer has " + g + " GB of memory: only the lightweight models leave room for a workbook.";
    return s;
}

}  // namespace LocalModelRuntime
