#pragma once

// A headless window for studio tests: a session over a two-sheet workbook on a main queue of the test's
// own, user defaults and a support folder in a temporary folder, and a fake runner whose behaviour each
// test scripts. The fake answers on the run's thread like the engine does.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzPython/PythonModel.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeaturePython/ScriptRunner.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport/TempDir.hpp"

namespace FeaturePython::Testing {

struct FakeRunner final : ScriptRunner {
    using Body = std::function<DiduzPython::PythonRunResult(std::string_view code, const DiduzPython::PythonRunOptions&,
                                                            std::stop_token, DiduzPython::PythonHost*, const OutputHandler&)>;
    Body body = [](auto, auto&, auto, auto*, auto&) { return DiduzPython::PythonRunResult{}; };
    std::atomic<int> runs{0};
    DiduzPython::PythonRunOptions lastOptions;

    DiduzPython::PythonRunResult run(const DiduzPython::PythonInterpreter&, std::string_view code,
                                     const DiduzPython::PythonRunOptions& options, std::stop_token cancel,
                                     DiduzPython::PythonHost* host, const OutputHandler& onOutput) override {
        ++runs;
        lastOptions = options;
        return body(code, options, std::move(cancel), host, onOutput);
    }
};

// A gate a fake run waits at until the test opens it (or the run is cancelled).
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    void release() {
        std::lock_guard g(lock);
        open = true;
        cv.notify_all();
    }
    // True when opened, false when cancelled first.
    bool wait(std::stop_token stop) {
        std::unique_lock g(lock);
        while (!open) {
            if (stop.stop_requested()) return false;
            cv.wait_for(g, std::chrono::milliseconds(5));
        }
        return true;
    }
};

inline DiduzPython::PythonInterpreter fakeInterpreter(std::string path = "/usr/bin/python3") {
    DiduzPython::PythonInterpreter i;
    i.path = path;
    i.executable = path;
    i.version = "3.11.2";
    return i;
}

struct StudioFixture {
    TestSupport::TempDir folder{"zelk-pystudio"};
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::unique_ptr<Platform::UserDefaults> defaults = std::make_unique<Platform::UserDefaults>(folder.path / "defaults.json");
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::shared_ptr<DiduzUI::WorkbookSession> session;

    StudioFixture() {
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1", "Sheet2"}),
                                                   true, "en_US", services);
    }

    StudioEnvironment environment() {
        StudioEnvironment e;
        e.support = folder.path / "support";
        e.defaults = defaults.get();
        e.runner = runner;
        e.discover = [](const std::vector<std::string>&) { return std::vector{fakeInterpreter()}; };
        e.probe = [](const std::string& path) -> std::optional<DiduzPython::PythonInterpreter> {
            if (path.find("python3.8") != std::string::npos) {
                auto old = fakeInterpreter(path);
                old.version = "3.8.10";
                return old;
            }
            if (path.find("python") == std::string::npos) return std::nullopt;
            return fakeInterpreter(path);
        };
        e.restrictedUnavailable = [] { return std::optional<std::string>(); };
        return e;
    }

    // A model with one interpreter known and one script made in this window.
    std::shared_ptr<PythonStudioModel> model(bool withScript = true) {
        auto m = PythonStudioModel::create(session, environment());
        m->setInterpreters({fakeInterpreter()});
        if (withScript) m->newScript(std::string("print('hi')\n"), std::string("analysis"));
        return m;
    }

    // Runs the main queue until the model's run has ended.
    bool runToEnd(PythonStudioModel& m, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        return main.runUntil([&] { return !m.isRunning(); }, limit);
    }
};

}  // namespace FeaturePython::Testing
