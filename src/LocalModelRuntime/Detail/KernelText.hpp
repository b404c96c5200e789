#pragma once

// Reading the small text files of /proc, /sys and /etc that describe this computer.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace LocalModelRuntime::Detail {

// The whole file, or "" when it cannot be read (such files are optional facts, never errors).
inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n";
    while (!s.empty() && space.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && space.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

}  // namespace LocalModelRuntime::Detail
