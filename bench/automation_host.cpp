// A workbook command through the application's API service, as a program sends it (a keep-alive client
// on 127.0.0.1 with a token, the service's own server, executor and audit log, the window's main queue),
// against the same command run in process through the command centre's local runner (the D-Bus
// service's path), in turns in the same run. Both write one cell of a workbook open in a window, whose
// commands run on the main queue; a thread of its own serves that queue, as the application's event loop
// does.
//
// Figures: service_ms and local_runner_ms are the medians of one request each; ratio is the median of the
// turns' ratios.
//
//   bench_automation_host --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "in_turns.hpp"
#include "loopback_client.hpp"

#include "Automation/AutomationHost.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace ZelkVedur::Automation;
using DiduzCommands::JSONValue;

struct App {
    TestSupport::TempDir home{"zelk-bench-host"};
    Platform::MainQueue queue;
    std::thread mainThread{[this] { queue.run(); }};
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> window;
    AutomationHost host;
    std::string workbook, request;
    std::uint16_t port = 0;

    template <class F>
    void onMain(F f) {
        std::promise<void> done;
        queue.post([&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }
    App() {
        onMain([this] {
            window = center->registerSession(session, DiduzHost::DocumentHooks::detached("Bench", session));
            AutomationHost::Options o;
            o.testing = true;
            o.center = center;
            o.mainQueue = &queue;
            o.folders = FolderInputs{(home.path / "Automation").string(), true, std::nullopt, home.path, {}};
            host.install(std::move(o));
        });
        host.bootstrapped().wait();
        host.service()->setPort(0).wait();
        host.service()->setEnabled(true).wait();
        port = host.service()->status().port;
        workbook = window->id().rawValue;
        const auto token = host.service()->createToken("bench", {AutomationHTTP::TokenScope::workbookRead, AutomationHTTP::TokenScope::workbookWrite}).token;
        const std::string body = R"({"values":[[42]]})";
        request = "PUT /v1/workbooks/" + workbook + "/ranges/B2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
                  "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    ~App() {
        host.service()->shutdown();
        onMain([this] { center->unregister(*window); });
        queue.stop();
        mainThread.join();
    }
};

void ServiceAgainstLocalRunner(benchmark::State& state) {
    App app;
    int fd = LoopbackClient::connectTo(app.port);
    std::string buffer;
    auto runner = app.center->localRunner({::geteuid()});
    const auto input = JSONValue::object({{"workbook", app.workbook}, {"range", "B2"}, {"values", JSONValue::array({JSONValue::array({42})})}});
    int failures = 0, lastStatus = 0;
    ZelkBench::inTurns(
        state, "service_ms", "local_runner_ms",
        [&] {
            int status = 0;
            ::send(fd, app.request.data(), app.request.size(), MSG_NOSIGNAL);
            if (!LoopbackClient::readAnswer(fd, buffer, &status)) {
                // The server ends a keep-alive connection after its quota of requests; a client opens another.
                ::close(fd);
                fd = LoopbackClient::connectTo(app.port);
                buffer.clear();
                ::send(fd, app.request.data(), app.request.size(), MSG_NOSIGNAL);
                LoopbackClient::readAnswer(fd, buffer, &status);
            }
            if (status != 200) {
                ++failures;
                lastStatus = status;
            }
        },
        [&] { runner.run("range.write", input, DiduzCommands::CommandActor::shortcuts(), DiduzCommands::ExecutionMode::commit); });
    ::close(fd);
    state.counters["refused"] = failures;
    if (failures) state.SkipWithError(("the service refused requests, last with status " + std::to_string(lastStatus)).c_str());
}
// A token may send 200 requests at once and 100 a second after that: each run stays within the burst, with
// a new application and token per run.
BENCHMARK(ServiceAgainstLocalRunner)->Unit(benchmark::kMillisecond)->Iterations(150);

}  // namespace
