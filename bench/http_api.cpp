// The spreadsheet API through the whole stack (admission, token, route binding, the command executor on a
// windowless workbook, the envelope, the audit log) against two baselines in the same run: the bare
// loopback server answering a fixed route on the same socket layer, and the in-process run of the same
// command request. Keep-alive clients on 127.0.0.1; each run is bounded by Google Benchmark's own limits.
//
//   bench_http_api --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <string>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "loopback_client.hpp"

#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZELK_BENCH_CALLGRIND 1
#endif

// Allocations of the whole process (every thread), counted only while a one-client run or an in-process
// run is measured, so that the runs with more clients share no counter.
namespace {
std::atomic<bool> countingAllocations = false;
std::atomic<std::uint64_t> allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (countingAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The library's operator delete frees with std::free, which fits these.

using namespace AutomationHTTP;
using namespace DiduzAutomationServer;

namespace {

using LoopbackClient::connectTo;
using LoopbackClient::readAnswer;

ServerConfiguration benchmarkConfiguration() {
    ServerConfiguration c;
    c.port = 0;
    c.globalRateLimit = RateLimit(1'000'000'000, 1e9);  // the benchmark configuration: limits raised
    c.perTokenRateLimit = RateLimit(1'000'000'000, 1e9);
    c.maxConnections = 256;
    c.maxInFlightHandlers = 256;
    c.maxRequestsPerConnection = 1'000'000'000;
    return c;
}

// The executor's own time inside the server's requests, for the share of a request the command takes;
// kept only while one client runs, so that the runs with more clients share no lock.
struct ExecutorTimes {
    std::atomic<bool> on = false;
    std::mutex mutex;
    std::vector<double> us;
};
ExecutorTimes& executorTimes() {
    static ExecutorTimes t;
    return t;
}

struct Stack {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zelk-bench-api-" + std::to_string(::getpid()));
    std::shared_ptr<AuditLog> audit = std::make_shared<AuditLog>(folder);  // audit on, with its file
    std::shared_ptr<TokenManager> tokens = std::make_shared<TokenManager>(std::make_shared<MemoryTokenStore>(), 30);
    std::shared_ptr<DiduzCommands::HeadlessWorkbookDirectory> directory =
        std::make_shared<DiduzCommands::HeadlessWorkbookDirectory>();
    std::shared_ptr<DiduzAPI> api;
    std::shared_ptr<AutomationServer> server;
    std::unique_ptr<AutomationServer> bare;
    std::uint16_t port = 0, barePort = 0;
    std::string workbook, token, tokenID;
    Stack() {
        auto executor = DiduzAPI::makeExecutor(DiduzCommands::DiduzCommandRegistry::standard(), directory,
                                               DiduzCommands::FileAccessPolicy::denyAll(), {},
                                               DiduzCommands::DiduzPermissionPolicy::scopes({}));
        JobConfiguration jobs;
        jobs.maxConcurrent = 64;
        jobs.maxPending = 128;
        api = DiduzAPI::make(executor, tokens, audit, std::make_shared<JobManager>(jobs), {},
                             [executor](DiduzCommands::CommandRequest r) {
            if (!executorTimes().on.load(std::memory_order_relaxed)) return executor->run(std::move(r));
            const auto start = std::chrono::steady_clock::now();
            auto result = executor->run(std::move(r));
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            std::lock_guard lock(executorTimes().mutex);
            executorTimes().us.push_back(us);
            return result;
        });
        server = api->makeServer(benchmarkConfiguration());
        port = server->start();
        Router r;
        r.tryAdd(HTTPMethod::get, "/v1/ping", RouteAccess::authenticated({}),
                 [](RequestContext&) { return HTTPResponse::ok(JSONValue::object({{"ok", true}})); });
        bare = std::make_unique<AutomationServer>(benchmarkConfiguration(), std::move(r), tokens, audit);
        barePort = bare->start();
        workbook = directory->create({std::string("Bench"), {"Sheet1"}})->id().rawValue;
        auto issued = tokens->create("bench", {TokenScope::workbookRead, TokenScope::workbookWrite});
        token = issued.token;
        tokenID = issued.record.id;
    }
    ~Stack() {
        server->stop();
        bare->stop();
        std::filesystem::remove_all(folder);
    }
};

// What one measured run costs per request: allocations (counter allocs_per_request), and under
// `valgrind --tool=callgrind` the instructions of every thread, counted from the start of each measured
// run and dumped at its end: divide a dump's total by the run's iterations (the first runs warm up).
class Measured {
  public:
    explicit Measured(bool on) : on_(on) {
        if (!on_) return;
        before_ = allocations.load();
        countingAllocations = true;
#ifdef ZELK_BENCH_CALLGRIND
        CALLGRIND_ZERO_STATS;
#endif
    }
    void finish(benchmark::State& state) {
        if (!on_) return;
#ifdef ZELK_BENCH_CALLGRIND
        CALLGRIND_DUMP_STATS;
#endif
        countingAllocations = false;
        on_ = false;
        if (state.iterations() == 0) return;
        state.counters["allocs_per_request"] =
            static_cast<double>(allocations.load() - before_) / static_cast<double>(state.iterations());
    }

  private:
    bool on_;
    std::uint64_t before_ = 0;
};

Stack& stack() {
    static Stack s;
    return s;
}

std::string httpRequest(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body) {
    auto& s = stack();
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nAuthorization: Bearer " + s.token + "\r\n";
    if (!body.empty()) r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// The CPU time of every thread of the process but the calling one, in microseconds: with one client, what
// the server spends per request (user and system), whatever thread it spends it on.
double serverCPU() {
    const auto us = [](const rusage& r) {
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 +
               static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    rusage process{}, thread{};
    ::getrusage(RUSAGE_SELF, &process);
    ::getrusage(RUSAGE_THREAD, &thread);
    return us(process) - us(thread);
}

// The times threads of the process went to sleep (voluntary context switches), every thread's but the
// calling one's: with one client, how many sleeps and wake-ups the server's threads take per request,
// whichever threads they are. A request that goes from one thread to another and back adds two.
double serverSleeps() {
    rusage process{}, thread{};
    ::getrusage(RUSAGE_SELF, &process);
    ::getrusage(RUSAGE_THREAD, &thread);
    return static_cast<double>(process.ru_nvcsw - thread.ru_nvcsw);
}

// Every thread's sleeps, clients' and server's, for the runs with several clients.
double processSleeps() {
    rusage process{};
    ::getrusage(RUSAGE_SELF, &process);
    return static_cast<double>(process.ru_nvcsw);
}

void load(benchmark::State& state, std::uint16_t port, const std::string& request) {
    int fd = connectTo(port);
    if (state.threads() == 1) {
        std::lock_guard lock(executorTimes().mutex);
        executorTimes().us.clear();
        executorTimes().on = true;
    }
    std::string buffer;
    buffer.reserve(1 << 16);
    // A few requests before the clock starts, so that no run's first estimate is a cold start (under
    // callgrind the first request takes most of a second).
    for (int i = 0; i < 20; ++i) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (!readAnswer(fd, buffer)) break;
    }
    const double cpuBefore = serverCPU();
    const double sleepsBefore = serverSleeps();
    const double allSleepsBefore = processSleeps();
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    Measured measured(state.threads() == 1);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        int status = 0;
        if (!readAnswer(fd, buffer, &status) || status / 100 != 2) {
            state.SkipWithError("request failed");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    measured.finish(state);
    ::close(fd);
    if (state.threads() == 1 && state.iterations() > 0) {
        const auto n = static_cast<double>(state.iterations());
        state.counters["server_cpu_us"] = (serverCPU() - cpuBefore) / n;
        state.counters["server_sleeps"] = (serverSleeps() - sleepsBefore) / n;
    }
    // Thread 0 stands for all: every client thread runs as many requests, at about the same time.
    if (state.thread_index() == 0 && state.iterations() > 0) {
        state.counters["sleeps"] =
            (processSleeps() - allSleepsBefore) / static_cast<double>(state.iterations() * state.threads());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_us"] = benchmark::Counter(latencies[latencies.size() / 2], benchmark::Counter::kAvgThreads);
        state.counters["p99_us"] = benchmark::Counter(latencies[latencies.size() * 99 / 100], benchmark::Counter::kAvgThreads);
    }
    if (state.threads() == 1) {
        executorTimes().on = false;
        std::lock_guard lock(executorTimes().mutex);
        auto& times = executorTimes().us;
        std::sort(times.begin(), times.end());
        if (!times.empty()) state.counters["executor_p50_us"] = times[times.size() / 2];
    }
    state.SetItemsProcessed(state.iterations());
}

std::string writeRequest() {
    return httpRequest(stack().port, "PUT", "/v1/workbooks/" + stack().workbook + "/ranges/A1", R"({"values":[[1]]})");
}
std::string readRequest() { return httpRequest(stack().port, "GET", "/v1/workbooks/" + stack().workbook + "/ranges/A1:B2", ""); }

void BM_BareServer(benchmark::State& s) { load(s, stack().barePort, httpRequest(stack().barePort, "GET", "/v1/ping", "")); }
void BM_APIRangeWrite(benchmark::State& s) { load(s, stack().port, writeRequest()); }
void BM_APIRangeRead(benchmark::State& s) { load(s, stack().port, readRequest()); }

// The same command requests without HTTP: what the API adds on top of the executor.
// `pauseUs` sleeps before each request, as a server's thread waits for its client's next one.
void inProcess(benchmark::State& state, const char* command, CommandJSON input, int pauseUs = 0) {
    auto& s = stack();
    const auto runOnce = [&] {
        auto request = DiduzCommands::CommandRequest::of(command, input, DiduzCommands::CommandActor::api("bench"),
                                                         DiduzCommands::ExecutionMode::commit, std::nullopt);
        request.permissions = ScopeSet{CommandScope::workbookRead, CommandScope::workbookWrite};
        benchmark::DoNotOptimize(s.api->executor()->run(std::move(request)));
    };
    for (int i = 0; i < 20; ++i) runOnce();  // as load(): no run's first estimate is a cold start
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    Measured measured(true);
    for (auto _ : state) {
        if (pauseUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        const auto start = std::chrono::steady_clock::now();
        runOnce();
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    measured.finish(state);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // Every thread's sleeps, the caller's included: a run that waits for another thread shows here.
    if (state.iterations() > 0)
        state.counters["sleeps"] =
            static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / static_cast<double>(state.iterations());
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.SetItemsProcessed(state.iterations());
}
CommandJSON writeInput() {
    return CommandJSON::object({{"workbook", stack().workbook}, {"range", "A1"},
                                {"values", CommandJSON::array({CommandJSON::array({1})})}});
}
void BM_InProcessRangeWrite(benchmark::State& s) { inProcess(s, "range.write", writeInput()); }
void BM_InProcessRangeWritePaced(benchmark::State& s) { inProcess(s, "range.write", writeInput(), 80); }
void BM_InProcessRangeRead(benchmark::State& s) {
    inProcess(s, "range.read", CommandJSON::object({{"workbook", stack().workbook}, {"range", "A1:B2"}}));
}

// 64 clients follow the event streams of 64 running jobs that report nothing: the server should sleep.
// Each iteration is one second of wall time; the counter is the process's CPU time in that second.
void BM_IdleJobStreams(benchmark::State& state) {
    auto& s = stack();
    std::vector<std::string> ids;
    std::vector<int> clients;
    for (int i = 0; i < 64; ++i) {
        ids.push_back(s.api->jobs()->submit("bench.idle", s.tokenID, JobManager::Timeout(std::optional<Duration>()),
                                            [](const JobContext& job) {
            std::promise<void> cancelled;
            const auto hook = job.token.onCancel([&cancelled] { cancelled.set_value(); });
            cancelled.get_future().wait();
            return JSONValue();
        }).id);
        int fd = connectTo(s.port);
        const auto request = httpRequest(s.port, "GET", "/v1/jobs/" + ids.back() + "/events", "");
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        clients.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every stream open and its first event sent
    const auto cpu = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    double used = 0;
    for (auto _ : state) {
        const double before = cpu();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        used += cpu() - before;
    }
    state.counters["cpu_ms_per_s"] = used / static_cast<double>(state.iterations());
    for (const auto& id : ids) s.api->jobs()->cancel(id);
    for (int fd : clients) ::close(fd);
}

}  // namespace

BENCHMARK(BM_IdleJobStreams)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareServer)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_APIRangeWrite)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_APIRangeRead)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_InProcessRangeWrite)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_InProcessRangeWritePaced)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_InProcessRangeRead)->UseRealTime()->MinTime(0.5);
