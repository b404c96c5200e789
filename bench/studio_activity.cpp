// The automation studio's activity views under a busy API: 1,000 requests a second from another thread,
// with the Activity pane, Logs and Clients each shown in a window of its own. The figure is the main
// thread's CPU time over the wall time of the run (its busy share); the views read the feed at most ten
// times a second and only a new snapshot redraws them.

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzAPIHost/StudioClient.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"
#include "FeatureAutomation/Views/ActivityPane.hpp"
#include "FeatureAutomation/Views/ClientsView.hpp"
#include "FeatureAutomation/Views/LogsView.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace std::chrono;

// Joins the application's main queue to Qt's event loop. wake may be called from another thread;
// the queued call makes processPending run on the thread of qApp, the next time its loop turns.
struct QtMainQueue final : Platform::MainQueueDriver {
    void wake() override {
        QMetaObject::invokeMethod(qApp, [] { Platform::MainQueue::main().processPending(); }, Qt::QueuedConnection);
    }
};

// Creates the application once and installs the queue driver with it. The driver comes second
// because its wake posts to qApp, and it is static because the queue is handed its address.
QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_studio_activity";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* made = new QApplication(argc, argv);
        static QtMainQueue driver;
        Platform::MainQueue::main().setDriver(&driver);
        return made;
    }();
    return *a;
}

// CPU time of the calling thread only: sleeping in the event loop and the work of the client
// threads do not count. Both readings of a difference must come from the same thread.
double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Spins Qt's event loop for the given time, sleeping whenever nothing is due.
void runFor(milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Starts a real service, shows the three views on it, then loads it from four threads while this
// thread only runs its event loop. The views live in an inner block, so they are gone before the
// studio is reset and the service shut down.
void ActivityFeedAt1000PerSecond(benchmark::State& state) {
    app();
    TestSupport::TempDir home{"zelk-bench-activity"};
    DiduzUI::Workspace workspace;
    DiduzUI::SessionServices services;
    services.mainQueue = &Platform::MainQueue::main();
    services.workspace = &workspace;
    auto session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}),
                                                    true, "en_US", services);
    auto center = DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 10, 10,
                                                 Platform::MainQueue::main());
    auto service = DiduzAPIHost::AutomationAPIService::make(
        center,
        {home.path / "Automation", DiduzAPIHost::AutomationPreferences::inMemory({{"enabled", true}, {"port", std::int64_t(0)}}),
         {}, 47821, {}},
        Platform::MainQueue::main());
    // The wait below runs the event loop instead of blocking, so that work posted to the main
    // queue can proceed. It gives up after 500 turns of 10 ms, about 5 seconds.
    const auto booted = service->bootstrap();
    for (int i = 0; i < 500 && !service->status().isRunning(); ++i) runFor(10ms);
    if (!service->status().isRunning()) {
        state.SkipWithError("the API did not start");
        return;
    }
    FeatureAutomation::AutomationStudio::install(service);
    const std::string token = service->createToken("bench", {AutomationHTTP::TokenScope::workbookRead}).token;
    DiduzAPIHost::PreparedRequest health;
    health.method = AutomationHTTP::HTTPMethod::get;
    // Uses the port the running service reports, since the preferences above ask for port 0.
    health.url = "http://127.0.0.1:" + std::to_string(service->status().port) + "/v1/health";
    health.headers = {{"Accept", "application/json"}};

    {
        auto model = FeatureAutomation::StudioStore::shared().model(session);
        FeatureAutomation::ActivityPane activity(session);
        FeatureAutomation::LogsView logs(model, service);
        FeatureAutomation::ClientsView clients(model, service);
        for (QWidget* w : std::initializer_list<QWidget*>{&activity, &logs, &clients}) {
            w->resize(900, 500);
            w->show();
        }
        // Lets the first showing and painting of the windows finish, so that it stays out of the
        // measured share.
        runFor(300ms);

        for (auto _ : state) {
            // Atomic because the four clients read stop and raise sent while this thread runs.
            // They hold references to both, so they must be joined before the iteration ends.
            std::atomic<bool> stop = false;
            std::atomic<int> sent = 0;
            // Four clients of 250 requests a second each: one connection's round trip is longer than 1 ms.
            std::vector<std::thread> clients;
            for (int c = 0; c < 4; ++c)
                clients.emplace_back([&] {
                    auto next = steady_clock::now();
                    while (!stop) {
                        DiduzAPIHost::StudioClient::send(health, token);
                        ++sent;
                        // The deadline moves on from the previous one, not from the present time,
                        // so a slow request is followed by quicker ones until the client has
                        // caught up. One request per 4 ms is 250 a second, 1,000 for the four.
                        next += 4ms;
                        std::this_thread::sleep_until(next);
                    }
                });
            const auto wall0 = steady_clock::now();
            // Both clocks are read again before stop is set, which keeps joining the clients out
            // of the figures.
            const double cpu0 = threadSeconds();
            runFor(3s);
            const double cpu = threadSeconds() - cpu0;
            const double wall = duration<double>(steady_clock::now() - wall0).count();
            stop = true;
            for (auto& c : clients) c.join();
            // 0.3 s of CPU time in a run of 3 s gives 0.1: the main thread was busy a tenth of the
            // time.
            state.counters["main_busy_fraction"] = cpu / wall;
            // Shows whether the intended load was reached; well below 1,000 means the clients fell
            // behind and the busy share belongs to a lighter load.
            state.counters["requests_per_s"] = sent / wall;
            state.counters["feed_items"] = static_cast<double>(service->activity()->size());
        }
    }
    FeatureAutomation::AutomationStudio::reset();
    service->shutdown();
}
// One iteration already lasts 3 seconds. Each of the three repetitions runs the whole function
// again, with a new service and new windows.
BENCHMARK(ActivityFeedAt1000PerSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

// Supplies main for the benchmarks linked into this program, so no other source of it may define
// one.
BENCHMARK_MAIN();
