// `zelk-sheet app` against the real automation API service in this process (127.0.0.1, port chosen by the
// system), whose window commands run on this process's main queue:
// - reading 1,000,000 cells in pages of 10,000: the client's own CPU time (user and system, from wait4) as a
//   share of the whole run's wall time ("client_share", at most 0.10), in turns with the least any client
//   can cost ("floor_share"): bench_cli_app_floor, linked with libcurl the same way, asks for the same pages
//   and throws them away;
// - a one-cell write with the tool against the same request sent with the curl command line, in turns
//   ("ratio", at most 1.5).
// The tool to run is named by ZELK_SHEET (default: zelk-sheet beside this program's build tree).
// CPU times are reported too ("client_cpu_ms", "floor_cpu_ms"; the kernel's part "client_sys_ms", "floor_sys_ms"; page faults "client_faults", "floor_faults").

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "in_turns.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

struct Run {
    double wallMs = 0, cpuMs = 0, systemMs = 0, faults = 0;
    int status = -1;
};

struct Service {
    fs::path home = fs::temp_directory_path() / ("zelk-cli-bench-" + std::to_string(::getpid()));
    Platform::MainQueue queue;
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service;
    std::string workbook, tool;
    fs::path tokenFile = home / "cli.token";

    Service() {
        fs::create_directories(home);
        const char* given = std::getenv("ZELK_SHEET");
        tool = given ? given : (fs::path(ZELK_BENCH_BUILD) / "bin/zelk-sheet").string();
        auto& store = session->workbook().sheets[0]->cells();
        for (std::int64_t r = 0; r < 100'000; ++r)
            for (std::int64_t c = 0; c < 10; ++c) store.set(r, c, DiduzCore::Cell(DiduzCore::Value::num(double(r * 10 + c))));
        workbook = center->registerSession(session, DiduzHost::DocumentHooks::detached("Bench", session))->id().rawValue;
        auto preferences = DiduzAPIHost::AutomationPreferences::inMemory({{"enabled", true}, {"port", std::int64_t(0)}});
        service = DiduzAPIHost::AutomationAPIService::make(center, {home / "Automation", preferences, {}, 47821, {}}, queue);
        const auto started = service->bootstrap();
        queue.runUntil([&] { return started.wait_for(0s) == std::future_status::ready; }, 10s);
        DiduzAPIHost::AutomationAPIService::writeTokenFile(
            service->createToken("bench", {AutomationHTTP::TokenScope::workbookRead, AutomationHTTP::TokenScope::workbookWrite}).token,
            tokenFile);
    }
    ~Service() {
        service->shutdown();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    std::string port() const { return std::to_string(service->status().port); }

    // Runs a program with its output thrown away, serving the main queue meanwhile.
    Run spawn(const std::vector<std::string>& words, const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const auto start = steady_clock::now();
        pid_t pid = -1;
        Run out;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            rusage usage{};
            int status = 0;
            for (;;) {
                const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
                if (done == pid) break;
                queue.runFor(200us);
            }
            out.wallMs = duration<double, std::milli>(steady_clock::now() - start).count();
            out.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
            out.systemMs = usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
            out.faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
            out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        return out;
    }
    std::vector<std::string> environment() const {
        return {"ZELK_DIDUZ_API_PORT=" + port(), "ZELK_DIDUZ_API_TOKEN_FILE=" + tokenFile.string()};
    }
};

Service& service() {
    static Service s;
    return s;
}

void ReadAMillionCells(benchmark::State& state) {
    auto& s = service();
    const std::string floor = (fs::path(ZELK_BENCH_BUILD) / "bench/bench_cli_app_floor").string();
    std::vector<double> shares, walls, cpus, systems, faults, floorShares, floorWalls, floorCpus, floorSystems, floorFaults;
    for (auto _ : state) {
        // The service's per-token rate limit (a burst of 200 requests, 100 a second) must not shape the
        // figure: each read of 100 pages starts with a full allowance.
        s.queue.runFor(2s);
        const auto run = s.spawn({s.tool, "app", "read", s.workbook, "A1:J100000", "--limit", "10000"}, s.environment());
        s.queue.runFor(2s);
        const auto bare = s.spawn({floor, s.port(), s.tokenFile.string(), s.workbook, "A1:J100000", "10000"});
        if (run.status != 0 || bare.status != 0) {
            state.SkipWithError(run.status != 0 ? "zelk-sheet app read failed" : "the bare reader failed");
            return;
        }
        shares.push_back(run.cpuMs / run.wallMs);
        walls.push_back(run.wallMs);
        cpus.push_back(run.cpuMs);
        systems.push_back(run.systemMs);
        floorSystems.push_back(bare.systemMs);
        faults.push_back(run.faults);
        floorFaults.push_back(bare.faults);
        floorShares.push_back(bare.cpuMs / bare.wallMs);
        floorWalls.push_back(bare.wallMs);
        floorCpus.push_back(bare.cpuMs);
    }
    state.counters["client_share"] = ZelkBench::median(shares);
    state.counters["total_ms"] = ZelkBench::median(walls);
    state.counters["client_cpu_ms"] = ZelkBench::median(cpus);
    state.counters["client_sys_ms"] = ZelkBench::median(systems);
    state.counters["floor_sys_ms"] = ZelkBench::median(floorSystems);
    state.counters["client_faults"] = ZelkBench::median(faults);
    state.counters["floor_faults"] = ZelkBench::median(floorFaults);
    state.counters["floor_share"] = ZelkBench::median(floorShares);
    state.counters["floor_total_ms"] = ZelkBench::median(floorWalls);
    state.counters["floor_cpu_ms"] = ZelkBench::median(floorCpus);
}
BENCHMARK(ReadAMillionCells)->Unit(benchmark::kMillisecond)->Iterations(5);

void OneCellWriteAgainstCurl(benchmark::State& state) {
    auto& s = service();
    const std::string url = "http://127.0.0.1:" + s.port() + "/v1/workbooks/" + s.workbook + "/ranges/L1";
    const std::string header = "Authorization: Bearer " + [&] {
        std::string t;
        std::ifstream in(s.tokenFile);
        std::getline(in, t);
        return t;
    }();
    int failures = 0;
    ZelkBench::inTurns(
        state, "tool_ms", "curl_ms",
        [&] { failures += s.spawn({s.tool, "app", "write", s.workbook, "L1", "--value", "7"}, s.environment()).status != 0; },
        [&] {
            failures += s.spawn({"/usr/bin/curl", "-sS", "--noproxy", "*", "-X", "PUT", "-H", header, "-H",
                                 "Content-Type: application/json", "-d", R"({"values":[[7]]})", url})
                            .status != 0;
        });
    if (failures) state.SkipWithError("a write failed");
}
BENCHMARK(OneCellWriteAgainstCurl)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
