// The automation studio's two costly paths, each against its baseline in the same run:
// - showing a 120,000-character answer in the coloured JSON view against setPlainText of the same text;
// - an explorer send of range.read A1:B2 over HTTP with a token against running the same prepared
//   request in process.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>

#include <QApplication>
#include <QPlainTextEdit>

#include "DiduzAPIHost/StudioClient.hpp"
#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "FeatureAutomation/Explorer/ExplorerModel.hpp"
#include "FeatureAutomation/Views/JSONView.hpp"

namespace {

// Builds the QApplication on the first call and returns the same one afterwards, so each benchmark
// can call it before it makes a widget. argc, name and argv are static because QApplication keeps
// references to them for as long as it lives. It is never deleted.
QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_studio";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The 0 above keeps a QT_QPA_PLATFORM already set in the environment; offscreen is just
        // the default.
        return new QApplication(argc, argv);
    }();
    return *a;
}

// Gives both view benchmarks the same input: the JSON is parsed and turned back into text by
// responseText, so its length may differ from that of the string passed in.
std::string shownText(const std::string& json) {
    DiduzAPIHost::StudioResponse r;
    r.json = DiduzCommands::JSONValue::parse(json);
    return FeatureAutomation::responseText(r);
}

// Builds a valid JSON object of slightly under the given number of characters. That number must be
// at least 40, because the subtraction in the loop condition is unsigned.
std::string answer(std::size_t characters) {
    std::string out = "{\"ok\":true,\"result\":{\"values\":[";
    // Only row 0 goes without a leading comma. For 120,000 the loop ends once 119,960 is reached;
    // a row with a four-digit index takes 28 characters and the closing brackets 3, so the result
    // stays below 120,000.
    for (int i = 0; out.size() < characters - 40; ++i)
        out += (i ? "," : "") + std::string("[") + std::to_string(i) + ",\"row " + std::to_string(i) + "\",true,null]";
    out += "]}}";
    return out;
}

void JSONViewShowsLongAnswer(benchmark::State& state) {
    app();
    const auto text = shownText(answer(120'000));
    FeatureAutomation::JSONView view;
    for (auto _ : state) {
        view.setJSON(text);
        // Handles the events setJSON has posted, so that work put off to the event loop counts in
        // the same iteration.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(JSONViewShowsLongAnswer)->Unit(benchmark::kMillisecond);

void PlainTextBaseline(benchmark::State& state) {
    app();
    // Converted to a QString before the loop, so that the baseline times setPlainText and its
    // events alone.
    const auto text = QString::fromStdString(shownText(answer(120'000)));
    QPlainTextEdit view;
    view.setLineWrapMode(QPlainTextEdit::NoWrap);
    for (auto _ : state) {
        view.setPlainText(text);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(PlainTextBaseline)->Unit(benchmark::kMillisecond);

// A started service with one open book, a read-only token and a request ready to send. Both
// explorer benchmarks build their own before the loop, so starting up is not timed.
struct Served {
    ServiceFixture::App app;
    std::shared_ptr<FakeSessions::FakeSession> book = std::make_shared<FakeSessions::FakeSession>();
    DiduzAPIHost::PreparedRequest request;
    std::string token;
    Served() {
        const auto id = app.center->registerSession(book, DiduzHost::DocumentHooks::detached("Book", book))->id();
        app.build();
        // The service must be up before the request is prepared, since its port goes into the
        // request.
        app.await(app.service->bootstrap());
        token = app.service->createToken("bench", {AutomationHTTP::TokenScope::workbookRead}).token;
        const auto& routes = app.service->api()->table().routes();
        // The signature has to match a route of the table exactly: the iterator is dereferenced
        // below without a test for the end.
        const auto route = std::find_if(routes.begin(), routes.end(),
                                        [](const auto& r) { return r.signature() == "GET /v1/workbooks/{id}/ranges/{address}"; });
        DiduzAPIHost::ExplorerRequest r;
        r.pathValues = {{"id", id.rawValue}, {"address", "A1:B2"}};
        request = DiduzAPIHost::APIRequestBuilder::prepare(*route, r, *app.center->registry(), app.service->status().port);
    }
    // Runs before the members are destroyed, so the service shuts down while the book and the
    // queue still exist.
    ~Served() { app.service->shutdown(); }
    // The window's commands run on this thread's queue while the request waits on another.
    template <class F>
    DiduzAPIHost::StudioResponse run(F f) {
        // Each call starts a thread of its own, a cost both benchmarks carry alike. Running f on
        // this thread instead would leave the queue without anyone to serve it.
        auto answer = std::async(std::launch::async, std::move(f));
        while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) app.queue.runFor(std::chrono::microseconds(200));
        // Also rethrows here whatever f threw on its thread.
        return answer.get();
    }
};

void ExplorerSendOverHTTP(benchmark::State& state) {
    Served s;
    for (auto _ : state) benchmark::DoNotOptimize(s.run([&] { return DiduzAPIHost::StudioClient::send(s.request, s.token); }));
}
BENCHMARK(ExplorerSendOverHTTP)->Unit(benchmark::kMillisecond);

void ExplorerRunInProcess(benchmark::State& state) {
    Served s;
    // Fetched once, so the loop measures running the request and not getting the runner.
    const auto runner = s.app.service->consoleRunner();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.run([&] {
            return DiduzAPIHost::StudioClient::runInProcess(s.request, runner, DiduzAPIHost::AutomationAPIService::consoleActor());
        }));
}
BENCHMARK(ExplorerRunInProcess)->Unit(benchmark::kMillisecond);

}  // namespace
