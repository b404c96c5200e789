#pragma once

// A session bus daemon of a test's or benchmark's own: started with --print-address, its address taken
// from what it prints (empty when it printed none within 10 s). The machine's session bus is never
// touched. Stopped when the handle goes.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Process/Subprocess.hpp"

namespace ZelkBusTest {

struct BusDaemon {
    std::unique_ptr<Platform::Subprocess> process;
    std::string address;

    static BusDaemon start() {
        struct Printed {
            std::mutex mutex;
            std::condition_variable ready;
            std::string text;
        };
        auto printed = std::make_shared<Printed>();
        Platform::ProcessOptions o;
        o.executable = "/usr/bin/dbus-daemon";
        o.arguments = {"--session", "--nofork", "--print-address=1"};
        o.inheritEnvironment = true;
        o.stdinMode = Platform::StdinMode::null;
        o.stderrMode = Platform::StderrMode::null;
        Platform::Subprocess::Handlers handlers;
        handlers.onStdout = [printed](std::string_view bytes) {
            std::lock_guard guard(printed->mutex);
            printed->text += bytes;
            printed->ready.notify_all();
        };
        BusDaemon d;
        d.process = std::make_unique<Platform::Subprocess>(o, std::move(handlers));
        std::unique_lock lock(printed->mutex);
        if (printed->ready.wait_for(lock, std::chrono::seconds(10), [&] { return printed->text.find('\n') != std::string::npos; }))
            d.address = printed->text.substr(0, printed->text.find('\n'));
        return d;
    }
};

}  // namespace ZelkBusTest
