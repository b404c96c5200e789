#include "LocalModelRuntime/SystemMemoryProbe.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "LocalModelRuntime/Detail/KernelText.hpp"

namespace LocalModelRuntime {

using Detail::readAll;
using Detail::trim;

namespace {

std::optional<std::int64_t> integer(std::string_view s) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

// "avg10=12.34" of the line that starts with `kind` ("some" or "full") in a PSI text.
std::optional<double> avg10(std::string_view psi, std::string_view kind) {
    for (std::size_t at = 0; at < psi.size();) {
        const auto end = std::min(psi.find('\n', at), psi.size());
        const auto line = psi.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(kind)) continue;
        const auto key = line.find("avg10=");
        if (key == std::string_view::npos) return std::nullopt;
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
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        auto value = trim(line.substr(key.size() + 1));
        if (!value.ends_with(" kB")) return std::nullopt;
        const auto kb = integer(trim(value.substr(0, value.size() - 3)));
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

std::optional<std::int64_t> cgroupBytes(std::string_view text) { return integer(trim(text)); }

MemoryPressure pressure(const MemoryTexts& t) {
    const auto total = meminfoField(t.meminfo, "MemTotal");
    const auto available = meminfoField(t.meminfo, "MemAvailable");
    const double share = total && available && *total > 0 ? static_cast<double>(*available) / static_cast<double>(*total) : 1.0;
    if (avg10(t.pressure, "full").value_or(0) >= 5 || share < 0.05) return MemoryPressure::critical;
    if (avg10(t.pressure, "some").value_or(0) >= 10 || share < 0.10) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

MemorySituation situation(const MemoryTexts& t, std::int64_t app, std::int64_t helper) {
    MemorySituation s;
    s.physicalBytes = meminfoField(t.meminfo, "MemTotal").value_or(0);
    s.availableBytes = meminfoField(t.meminfo, "MemAvailable");
    if (const auto limit = cgroupBytes(t.cgroupMax)) {
        s.physicalBytes = s.physicalBytes > 0 ? std::min(s.physicalBytes, *limit) : *limit;
        if (const auto used = cgroupBytes(t.cgroupCurrent)) {
            const std::int64_t room = std::max<std::int64_t>(*limit - *used, 0);
            s.availableBytes = s.availableBytes ? std::min(*s.availableBytes, room) : room;
        }
    }
    s.pressure = pressure(t);
    // Under a group limit the room left in the group counts as much as the machine's.
    if (s.physicalBytes > 0 && s.availableBytes) {
        const double share = static_cast<double>(*s.availableBytes) / static_cast<double>(s.physicalBytes);
        if (share < 0.05) s.pressure = MemoryPressure::critical;
        else if (share < 0.10 && s.pressure == MemoryPressure::normal) s.pressure = MemoryPressure::warning;
    }
    s.appFootprintBytes = std::max<std::int64_t>(app, 0);
    s.helperFootprintBytes = std::max<std::int64_t>(helper, 0);
    return s;
}

namespace {

// The group of this process in one hierarchy of /proc/self/cgroup: the path of the line "0::path"
// (unified, v2) or of the line whose controller list holds "memory" (v1).
std::optional<std::string> groupPath(std::string_view table, bool unified) {
    for (std::size_t at = 0; at < table.size();) {
        const auto end = std::min(table.find('\n', at), table.size());
        const auto line = table.substr(at, end - at);
        at = end + 1;
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const auto controllers = line.substr(first + 1, second - first - 1);
        bool memory = false;
        for (std::size_t c = 0; c <= controllers.size();) {
            const auto comma = std::min(controllers.find(',', c), controllers.size());
            memory = memory || controllers.substr(c, comma - c) == "memory";
            c = comma + 1;
        }
        if (unified ? line.substr(0, first) == "0" && controllers.empty() : memory)
            return std::string(trim(line.substr(second + 1)));
    }
    return std::nullopt;
}

// The limit that holds for the group (the smallest of its own and its ancestors' limits, since each
// encloses it) and the group's use, from the files of one hierarchy mounted at `mount`. Inside a
// container the hierarchy is often mounted at the group itself, so a group folder that does not exist
// is read at the mount instead.
void readGroup(const std::filesystem::path& mount, const std::string& path, const char* limitFile, const char* usageFile,
               MemoryTexts& t) {
    std::filesystem::path folder = mount / std::filesystem::path(path).relative_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) folder = mount;
    std::optional<std::int64_t> smallest;
    std::string unlimited;
    for (std::filesystem::path at = folder;; at = at.parent_path()) {
        const std::string text = readAll((at / limitFile).string());
        if (const auto limit = cgroupBytes(text)) smallest = smallest ? std::min(*smallest, *limit) : *limit;
        else if (!text.empty()) unlimited = text;
        if (at == mount || at.parent_path() == at || at.string().size() <= mount.string().size()) break;
    }
    t.cgroupMax = smallest ? std::to_string(*smallest) : unlimited;
    t.cgroupCurrent = readAll((folder / usageFile).string());
}

}  // namespace

MemoryTexts readTexts(const std::filesystem::path& proc, const std::filesystem::path& cgroups) {
    MemoryTexts t;
    t.meminfo = readAll((proc / "meminfo").string());
    t.pressure = readAll((proc / "pressure" / "memory").string());
    const std::string table = readAll((proc / "self" / "cgroup").string());
    if (const auto path = groupPath(table, true)) readGroup(cgroups, *path, "memory.max", "memory.current", t);
    // A v1 memory controller: its limit is memory.limit_in_bytes (a huge number when unlimited). On a
    // hybrid system the v1 controller is the one that holds the limit.
    if (cgroupBytes(t.cgroupMax).has_value() == false)
        if (const auto path = groupPath(table, false))
            readGroup(cgroups / "memory", *path, "memory.limit_in_bytes", "memory.usage_in_bytes", t);
    return t;
}

MemorySituation read(std::int64_t app, std::int64_t helper) { return situation(readTexts(), app, helper); }

std::optional<ProcessFootprint> footprintFromStatus(std::string_view status) {
    const auto rss = kilobytesField(status, "VmRSS");
    if (!rss) return std::nullopt;
    return ProcessFootprint{*rss, std::max(*rss, kilobytesField(status, "VmHWM").value_or(*rss))};
}

std::optional<ProcessFootprint> footprint(int pid) {
    return footprintFromStatus(readAll("/proc/" + std::to_string(pid) + "/status"));
}

}  // namespace SystemMemoryProbe

}  // namespace LocalModelRuntime
