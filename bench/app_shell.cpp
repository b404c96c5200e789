// The application shell: the menu-state refresh that follows every revision, against the edit that
// made the revision; and the time to the first painted window of the application, against a bare
// QMainWindow started the same way (both offscreen, as whole processes).

#include <chrono>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Shell/KeyShortcuts.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/WorkbookDocument.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_MenuRefreshPerRevision(benchmark::State& state) {
    DiduzEngine::bootstrap();
    Platform::MainQueue main;
    ZelkVedur::WorkbookDocument::Environment env;
    env.services.mainQueue = &main;
    auto doc = ZelkVedur::WorkbookDocument::untitled(env, "Untitled");
    const auto bar = ZelkVedur::MainMenu::build(DiduzUI::Workspace::shared(), ZelkVedur::keyShortcut);
    const auto items = ZelkVedur::MainMenu::actionItems(bar);
    double edit = 0, refresh = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        doc->session()->enterValue(0, DiduzCore::CellRef{n % 1000, 0}, std::to_string(n));
        const auto t1 = Clock::now();
        const auto context = ZelkVedur::menuContext(doc.get());
        int enabled = 0;
        for (const auto* item : items) enabled += ZelkVedur::MainMenu::validate(item->action, context).enabled;
        benchmark::DoNotOptimize(enabled);
        const auto t2 = Clock::now();
        edit += seconds(t1 - t0);
        refresh += seconds(t2 - t1);
        ++n;
    }
    state.counters["items"] = static_cast<double>(items.size());
    state.counters["refresh_us"] = refresh / static_cast<double>(n) * 1e6;
    state.counters["edit_us"] = edit / static_cast<double>(n) * 1e6;
    state.counters["refresh_per_edit"] = refresh / edit;
}
BENCHMARK(BM_MenuRefreshPerRevision)->Iterations(2000)->Unit(benchmark::kMicrosecond);

double runProcess(const std::string& command) {
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return seconds(Clock::now() - t0);
}

// Turns of the application and the bare window, alternated so that machine load falls on both alike.
void BM_FirstPaintedWindow(benchmark::State& state) {
    const std::string env = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=/tmp/zelk-bench-config XDG_STATE_HOME=/tmp/zelk-bench-state ";
    const std::string app = env + ZELK_VEDUR_EXE + " -ZELKWindowSize 1000x640 -ZELKShotDelay 0 -ZELKShot /tmp/zelk-bench-app.png 2>/dev/null";
    const std::string bare = env + ZELK_BARE_WINDOW_EXE + " /tmp/zelk-bench-bare.png";
    double a = 0, b = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const double ta = runProcess(app), tb = runProcess(bare);
        if (ta < 0 || tb < 0) {
            state.SkipWithError("a process failed");
            return;
        }
        a += ta;
        b += tb;
        ++n;
    }
    state.counters["app_ms"] = a / static_cast<double>(n) * 1e3;
    state.counters["bare_ms"] = b / static_cast<double>(n) * 1e3;
    state.counters["app_per_bare"] = a / b;
}
BENCHMARK(BM_FirstPaintedWindow)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
