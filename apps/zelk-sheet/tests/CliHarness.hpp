// What the command-line tests share: running the built tool, files of their own, parsed output.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelk_cli {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Waits (up to 10 s) until the process has a handler for SIGINT (its "SigCgt" mask in /proc), so that a
// Ctrl-C a test sends reaches the tool's own handling even on a busy machine.
inline void waitUntilItCatchesInterrupt(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:") && ((std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1)) return;
        usleep(10'000);
    }
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Runs the tool; `whileRunning`, when given, is called with the child's pid before the wait.
Outcome run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = nullptr);

inline std::string writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path.string();
}

inline nlohmann::json parsed(const Outcome& r) {
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j;
}

inline const std::string samples = ZELK_SAMPLES;
inline const std::string sales = samples + "/sales.csv";

// A folder of its own for every test that writes files.
class ZelkSheetFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelk-cli-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

}  // namespace zelk_cli
