#pragma once
// The API service as the application builds it, for tests: a temporary home with the automation folder,
// in-memory preferences (the API on, port 0), a main queue and a command centre over the standard commands.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace ServiceFixture {

using namespace std::chrono;
namespace fs = std::filesystem;
using DiduzAPIHost::AutomationAPIService;
using DiduzAPIHost::AutomationPreferences;

struct App {
    TestSupport::TempDir home{"zelk-service"};
    Platform::MainQueue queue;
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    std::shared_ptr<AutomationPreferences> preferences;
    std::shared_ptr<AutomationAPIService> service;

    explicit App(std::map<std::string, std::any> stored = {{"enabled", true}, {"port", std::int64_t(0)}})
        : preferences(AutomationPreferences::inMemory(std::move(stored))) {}
    fs::path folder() const { return home.path / "zelk-vedur" / "Automation"; }
    void build() {
        service = AutomationAPIService::make(center, {folder(), preferences, {}, 47821, {}}, queue);
    }
    // Waits for a lifecycle operation while the main queue keeps running.
    void await(const std::shared_future<void>& f) {
        const auto until = steady_clock::now() + 10s;
        while (f.wait_for(0s) != std::future_status::ready && steady_clock::now() < until) queue.runFor(5ms);
        ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
    }
    // Runs a shell command on another thread while the main queue serves the window's commands.
    std::string shell(const std::string& command) {
        std::string out;
        std::atomic<bool> done = false;
        std::thread t([&] {
            FILE* p = ::popen((command + " 2>&1").c_str(), "r");
            char buffer[4096];
            while (auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
            ::pclose(p);
            done = true;
        });
        const auto until = steady_clock::now() + 20s;
        while (!done && steady_clock::now() < until) queue.runFor(5ms);
        t.join();
        return out;
    }
};

inline std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace ServiceFixture
