/*
 * Derives memory figures and a pressure level from the text of Linux's /proc and cgroup files.
 * readTexts gathers the system-wide texts and situation interprets them, so the arithmetic can run
 * on any supplied text; read joins the two. Process footprints take a separate path through a
 * process's status text. Values that are missing or malformed become nullopt in the parsers, and
 * the callers choose the fallback.
 */
#include "DevavAviviZO/SystemMemoryProbe.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "DevavAviviZO/Detail/KernelText.hpp"

namespace DevavAviviZO {

using Detail::readAll;
using Detail::trim;

namespace {

std::optional<std::int64_t> integer(std::string_view s) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be a non-negative number; trailing characters, an empty text or an
    // overflow give nullopt.
    if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

// "avg10=12.34" of the line that starts with `kind` ("some" or "full") in a PSI text.
std::optional<double> avg10(std::string_view psi, std::string_view kind) {
    for (std::size_t at = 0; at < psi.size();) {
        const auto end = std::min(psi.find('\n', at), psi.size());
        const auto line = psi.substr(at, end - at);
        // Moves on before any continue, so that skipped lines cannot stall the loop.
        at = end + 1;
        if (!line.starts_with(kind)) continue;
        const auto key = line.find("avg10=");
        if (key == std::string_view::npos) return std::nullopt;
        // In "some avg10=12.34 avg60=0.00" the key is at 5 and the next space at 16, so 16 - 5 - 6
        // = 5 characters remain, "12.34". Without a space the length is huge and substr cuts it at
        // the line's end.
        const auto value = line.substr(key + 6, line.find(' ', key) - key - 6);
        double v = 0;
        const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (ec != std::errc() || p != value.data() + value.size()) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::optional<std::int64_t> kilobytesField(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        const auto line = text.substr(at, end - at);
        at = end + 1;
        // The colon must follow the key directly, so a key that only begins a longer field name
        // does not match.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        auto value = trim(line.substr(key.size() + 1));
        if (!value.ends_with(" kB")) return std::nullopt;
        const auto kb = integer(trim(value.substr(0, value.size() - 3)));
        // Checked before multiplying, which would otherwise overflow. The kernel's kB is 1024
        // bytes, so "16 kB" gives 16384.
        if (!kb || *kb > INT64_MAX / 1024) return std::nullopt;
        return *kb * 1024;
    }
    return std::nullopt;
}

}  // namespace

namespace SystemMemoryProbe {

std::optional<std::int64_t> meminfoField(std::string_view meminfo, std::string_view key) {
    return kilobytesField(meminfo, key);
}

// An unlimited group holds the word "max", which is not a number and so gives nullopt, meaning no
// limit.
std::optional<std::int64_t> cgroupBytes(std::string_view text) { return integer(trim(text)); }

MemoryPressure pressure(const MemoryTexts& t) {
    const auto total = meminfoField(t.meminfo, "MemTotal");
    const auto available = meminfoField(t.meminfo, "MemAvailable");
    // Unknown figures count as a full share of 1.0, so missing data cannot raise the level.
    const double share = total && available && *total > 0 ? static_cast<double>(*available) / static_cast<double>(*total) : 1.0;
    // The stricter level is tested first. With no stalls, 1.2 of 16 GiB available is a share of
    // 0.075: not critical, but a warning.
    if (avg10(t.pressure, "full").value_or(0) >= 5 || share < 0.05) return MemoryPressure::critical;
    if (avg10(t.pressure, "some").value_or(0) >= 10 || share < 0.10) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

MemorySituation situation(const MemoryTexts& t, std::int64_t app, std::int64_t helper) {
    MemorySituation s;
    s.physicalBytes = meminfoField(t.meminfo, "MemTotal").value_or(0);
    s.availableBytes = meminfoField(t.meminfo, "MemAvailable");
    if (const auto limit = cgroupBytes(t.cgroupMax)) {
        // Zero stands for an unknown size here, so it must not enter the minimum.
        s.physicalBytes = s.physicalBytes > 0 ? std::min(s.physicalBytes, *limit) : *limit;
        if (const auto used = cgroupBytes(t.cgroupCurrent)) {
            // Usage can exceed the limit, hence the floor at zero. With a limit of 4 GiB, 3 in use
            // and 10 available on the host, 1 GiB is reported.
            const std::int64_t room = std::max<std::int64_t>(*limit - *used, 0);
            s.availableBytes = s.availableBytes ? std::min(*s.availableBytes, room) : room;
        }
    }
    s.pressure = pressure(t);
    s.appFootprintBytes = std::max<std::int64_t>(app, 0);
    s.helperFootprintBytes = std::max<std::int64_t>(helper, 0);
    return s;
}

MemoryTexts readTexts() {
    MemoryTexts t;
    t.meminfo = readAll("/proc/meminfo");
    t.pressure = readAll("/proc/pressure/memory");
    // "0::/path" names this process's group in the unified hierarchy.
    const std::string cgroup = readAll("/proc/self/cgroup");
    // Without such a line the group texts stay unset and situation applies no limit.
    if (const auto at = cgroup.find("0::"); at != std::string::npos) {
        const std::string path(trim(std::string_view(cgroup).substr(at + 3, cgroup.find('\n', at) - at - 3)));
        // The root group's path is "/", which is dropped to avoid a double slash.
        const std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
        t.cgroupMax = readAll(folder + "/memory.max");
        t.cgroupCurrent = readAll(folder + "/memory.current");
    }
    return t;
}

MemorySituation read(std::int64_t app, std::int64_t helper) { return situation(readTexts(), app, helper); }

std::optional<ProcessFootprint> footprintFromStatus(std::string_view status) {
    const auto rss = kilobytesField(status, "VmRSS");
    if (!rss) return std::nullopt;
    // The peak is never below the current size, and equals it when VmHWM is missing.
    return ProcessFootprint{*rss, std::max(*rss, kilobytesField(status, "VmHWM").value_or(*rss))};
}

std::optional<ProcessFootprint> footprint(int pid) {
    return footprintFromStatus(readAll("/proc/" + std::to_string(pid) + "/status"));
}

}  // namespace SystemMemoryProbe

}  // namespace DevavAviviZO
