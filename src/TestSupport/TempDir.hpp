#pragma once

// A fresh folder under the system's temporary folder for one test, removed with everything in it when the
// object goes. Header-only, so that tests of modules below the engine (Platform) can use it without linking
// the rest of the test support.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace TestSupport {

struct TempDir {
    std::filesystem::path path;

    // The folder is named "<prefix>-XXXXXX" with six random characters.
    explicit TempDir(std::string_view prefix = "zelk-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken the owner's rights away to provoke a failure; give them back first.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// The whole content of a file (empty when it cannot be read), and a file written with exactly `text`.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace TestSupport
