// The workbook agent's pieces against same-run baselines:
// - the replay of 10,000 timeline events to a new listener against a copy of the same events into a vector;
// - the number tokens of 400,000 UTF-16 units against the bare ICU find loop of the same pattern;
// - the fingerprint of a 200 KB request (canonical text and SHA-256) against a plain JSON dump of it;
// - a keyword search over 300 tools against one word pass over their texts;
// - a run of 10 steps of reads and writes with a scripted on-device model against the same commands run
//   straight through an executor plus the same requests sent bare to the same model (what the engine,
//   gate, catalogue, context, checks, events, verifier and report cost);
// - the same 10 steps with only what a run must do besides those commands and calls, done as cheaply as
//   it can be (the floor under the run's overhead), against the same baseline;
// - the resident memory of 50 finished runs kept by the run manager (its retention), after the first run.
//
//   bench_workbook_agent --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <unicode/regex.h>

#include "DiduzAgent/Disclosure/RequestFingerprint.hpp"
#include "DiduzAgent/Events/EventHub.hpp"
#include "DiduzAgent/Text/AgentText.hpp"
#include "DiduzAgent/Tools/ToolCatalog.hpp"
#include "DiduzAgent/tests/support/AgentTesting.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"
#include "HalyxAgents/Safety/InjectionScanner.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Text/Unicode.hpp"
#include "in_turns.hpp"

using namespace DiduzAgent;

namespace {

void EventHubReplay(benchmark::State& state) {
    auto hub = EventHub::make(Platform::Uuid::random());
    for (int i = 0; i < 10000; ++i) hub->emit(AgentTimelineEvent::ToolCallStarted{ToolCallInfo{"c", "range_read", "range.read", "range: A1", {}}}, "agent");
    const auto copy = hub->events(0);
    ZelkBench::inTurns(
        state, "replay_ms", "vector_copy_ms",
        [&] {
            auto stream = hub->stream();
            benchmark::DoNotOptimize(stream);
        },
        [&] {
            std::vector<AgentTimelineEvent> v(copy.begin(), copy.end());
            benchmark::DoNotOptimize(v);
        });
}
BENCHMARK(EventHubReplay)->Unit(benchmark::kMillisecond)->UseRealTime();

void NumberTokensExtract(benchmark::State& state) {
    std::string text;
    while (text.size() < 400000) text += "Revenue 1,234.50 EUR in Q3, growth -5% in 2024; ";
    text.resize(400000);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("(?<![A-Za-z_])-?\\d[\\d, \\u00A0\\u202F']*(?:\\.\\d+)?(?:[eE][-+]?\\d+)?%?"), 0, parse, status));
    ZelkBench::inTurns(
        state, "extract_ms", "icu_find_ms", [&] { benchmark::DoNotOptimize(NumberTokens::extract(text, 1000000)); },
        [&] {
            UErrorCode s = U_ZERO_ERROR;
            icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
            std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(u, s));
            std::size_t n = 0;
            while (m->find(s)) {
                std::string match;
                m->group(s).toUTF8String(match);
                n += match.size();
            }
            benchmark::DoNotOptimize(n);
        });
}
BENCHMARK(NumberTokensExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

void RequestFingerprintOf200KB(benchmark::State& state) {
    HalyxCore::GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "gpt");
    r.system = "You are the agent.";
    std::size_t size = 0;
    for (int i = 0; size < 200000; ++i) {
        std::string text = "Row " + std::to_string(i) + ": " + std::string(200, 'x');
        size += text.size();
        r.messages.push_back(i % 2 ? HalyxCore::PromptMessage::user(text) : HalyxCore::PromptMessage::tool(text, "c" + std::to_string(i), "range_read", false));
    }
    ZelkBench::inTurns(
        state, "fingerprint_ms", "json_dump_ms", [&] { benchmark::DoNotOptimize(RequestFingerprint::sha256(r)); },
        [&] {
            nlohmann::json j = nlohmann::json::array();
            for (const auto& m : r.messages) j.push_back({{"role", HalyxCore::rawValue(m.role)}, {"text", m.text}});
            benchmark::DoNotOptimize(j.dump());
        });
}
BENCHMARK(RequestFingerprintOf200KB)->Unit(benchmark::kMillisecond)->UseRealTime();

void ToolCatalogSearch(benchmark::State& state) {
    DiduzCommands::DiduzCommandRegistry registry;
    for (int i = 0; i < 300; ++i) {
        DiduzCommands::CommandDescriptor d;
        d.id = "group" + std::to_string(i % 17) + ".action" + std::to_string(i);
        d.title = "Action number " + std::to_string(i) + " of the group";
        d.summary = "Does something useful with rows, columns, charts and formatting of the workbook";
        registry.add(std::make_shared<DiduzCommands::SyncCommand>(
            d, [](const DiduzCommands::JSONValue&, DiduzCommands::WorkbookScope&) { return DiduzCommands::JSONValue(); }));
    }
    const ToolCatalog catalog(registry, {}, std::nullopt);
    ZelkBench::inTurns(
        state, "search_ms", "word_pass_ms", [&] { benchmark::DoNotOptimize(catalog.search("format charts columns", 5)); },
        [&] {
            std::size_t n = 0;
            for (const auto& t : catalog.tools())
                n += ToolCatalog::words(t.commandID).size() + ToolCatalog::words(t.title).size() +
                     ToolCatalog::words(t.definition.summary).size();
            benchmark::DoNotOptimize(n);
        });
}
BENCHMARK(ToolCatalogSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The model's turn is chosen by how many tool results the request already carries, so the recorded
// requests sent again get the same answers. Reads and writes alternate; the eleventh turn finishes.
constexpr int runSteps = 10;

std::vector<HalyxCore::StreamEvent> stepTurn(const HalyxCore::GenerationRequest& request) {
    std::size_t done = 0;
    for (const auto& m : request.messages)
        if (m.role == HalyxCore::PromptMessage::Role::tool) ++done;
    const std::string id = "c" + std::to_string(done);
    if (done >= static_cast<std::size_t>(runSteps))
        return AgentTesting::ScriptedModel::call(id, "finish", R"({"summary": "Wrote the column."})");
    const std::string row = std::to_string(done / 2 + 1);
    if (done % 2 == 0) return AgentTesting::ScriptedModel::call(id, "range_read", R"({"range": "A1:A10"})");
    return AgentTesting::ScriptedModel::call(id, "range_write", R"({"range": "B)" + row + R"(", "values": [[)" + row + "]]}");
}

// The commands of the run's steps, in order.
std::vector<std::pair<std::string, DiduzCommands::JSONValue>> stepCommands() {
    std::vector<std::pair<std::string, DiduzCommands::JSONValue>> out;
    for (int done = 0; done < runSteps; ++done) {
        const std::string row = std::to_string(done / 2 + 1);
        if (done % 2 == 0) out.emplace_back("range.read", DiduzCommands::JSONValue::object({{"range", "A1:A10"}}));
        else
            out.emplace_back("range.write", DiduzCommands::JSONValue::object(
                                                {{"range", "B" + row}, {"values", DiduzCommands::JSONValue::parse("[[" + row + "]]")}}));
    }
    return out;
}

struct StepWorld : AgentTesting::World {
    StepWorld() {
        userWrite("A1:A10", "[[1],[2],[3],[4],[5],[6],[7],[8],[9],[10]]");
    }
    AgentRunReport run() {
        for (int i = 0; i <= runSteps; ++i) model->add(stepTurn);
        const auto id = manager->start(request("Copy the row numbers into column B", AutonomyPolicy::advanced(std::nullopt))).id;
        return *manager->wait(id);
    }
};

// The report of the scripted run made once; none, with the benchmark skipped, when it does not complete
// with its changes.
std::optional<AgentRunReport> completedRun(StepWorld& w, benchmark::State& state) {
    AgentRunReport first = w.run();
    if (first.status == DiduzAgentRunStatus::completed() && first.changes.size() == runSteps / 2) return first;
    state.SkipWithError(("the scripted run did not complete: " + first.status.label()).c_str());
    return std::nullopt;
}

// An executor that runs the run's commands straight, with every permission and no file access.
auto straightExecutor(const StepWorld& w) {
    return DiduzCommands::DiduzCommandExecutor::make(w.registry, w.directory, DiduzCommands::DiduzPermissionPolicy::allowAll(),
                                                     DiduzCommands::FileAccessPolicy::denyAll());
}

void AgentRunOfTenSteps(benchmark::State& state) {
    StepWorld w;
    const std::optional<AgentRunReport> first = completedRun(w, state);
    if (!first) return;
    const auto requests = w.model->requests();
    w.model->recording = false;
    const auto commands = stepCommands();
    auto executor = straightExecutor(w);
    // The process's context switches (its threads', the ended ones' too) during the agent's side.
    const auto switches = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_nvcsw + usage.ru_nivcsw);
    };
    std::vector<double> runSwitches;
    ZelkBench::inTurns(
        state, "agent_ms", "bare_ms",
        [&] {
            const double before = switches();
            benchmark::DoNotOptimize(w.run());
            runSwitches.push_back(switches() - before);
        },
        [&] {
            for (const auto& [id, input] : commands)
                benchmark::DoNotOptimize(executor->run(id, input, DiduzCommands::CommandActor::cli(), DiduzCommands::ExecutionMode::commit));
            for (const auto& r : requests) {
                w.model->add(stepTurn);
                auto s = w.model->stream(r, std::nullopt);
                while (auto e = s.next()) benchmark::DoNotOptimize(e);
            }
        });
    state.counters["requests"] = double(requests.size());
    state.counters["run_switches"] = ZelkBench::median(runSwitches);
}
BENCHMARK(AgentRunOfTenSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// A worker that one thread after another hands a call to and waits for: the cheapest hand-over of a
// call that a run could stop waiting for. It lives as long as the process, as a shared pool's thread would.
class CallWorker {
  public:
    CallWorker() : thread_([this] { serve(); }) {}
    ~CallWorker() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void run(std::function<void()> job) {
        std::unique_lock guard(lock_);
        job_ = std::move(job);
        done_ = false;
        wake_.notify_all();
        wake_.wait(guard, [&] { return done_; });
    }

  private:
    void serve() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return stop_ || job_; });
            if (stop_) return;
            auto job = std::move(job_);
            job_ = nullptr;
            guard.unlock();
            job();
            guard.lock();
            done_ = true;
            wake_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool done_ = true, stop_ = false;
    std::thread thread_;
};

// The canonical text of one message as the request's canonical document writes it.
std::string canonicalMessageText(const HalyxCore::PromptMessage& m) {
    HalyxCore::GenerationRequest one;
    one.messages.push_back(m);
    const auto doc = RequestFingerprint::canonical(one);
    return (*(*doc["messages"]).arrayValue())[0].serialized(false);
}

// The loop's state a checkpoint keeps: its messages shared with the loop, the request records and the step.
struct FloorCheckpoint {
    std::vector<std::shared_ptr<const HalyxCore::PromptMessage>> messages;
    std::vector<std::pair<std::string, std::int64_t>> requests;  // fingerprint and characters
    int step = 0;
    bool complete = false;
};

// The same ten steps with only what a run must do besides the executor's commands and the model's turns,
// each done as cheaply as this process can: the run's own thread and its loop's thread; the opening
// context scanned for injected instructions; each request's fingerprint (SHA-256 of its canonical text,
// the messages' part carried over from the last request and the rest hashed again) and its character
// counts; each command handed to a worker the loop can stop waiting for; each tool output masked and
// scanned once; the loop's state kept after each step and at the end (the run writes no checkpoint file:
// its request has no checkpoint settings). Left out, so the floor is lower still than what the run needs:
// the gate, the catalogue, the timeline, budgets, the workspace context's reads, verification and report.
void AgentRunFloorOfTenSteps(benchmark::State& state) {
    StepWorld w;
    const std::optional<AgentRunReport> first = completedRun(w, state);
    if (!first) return;
    const auto requests = w.model->requests();
    w.model->recording = false;
    const auto commands = stepCommands();
    auto executor = straightExecutor(w);
    std::vector<std::string> toolNames;
    for (const auto& t : requests.front().tools) toolNames.push_back(t.name);
    const HalyxAgents::InjectionScanner scanner(toolNames);
    const std::string goal = "Copy the row numbers into column B";
    CallWorker worker;
    // The canonical text after the messages (model, parameters, system text and tools) with its count: the
    // same for every request of the run, and for every run over the same catalogue, so written once.
    HalyxCore::GenerationRequest withoutMessages = requests.front();
    withoutMessages.messages.clear();
    const std::string suffix = RequestFingerprint::canonicalText(withoutMessages).substr(std::string_view("{\"messages\":[").size());
    const auto suffixGraphemes = static_cast<std::int64_t>(Platform::graphemeCount(suffix));

    FloorCheckpoint held;  // the run handle's latest checkpoint
    // Each item's time in one run (ms): the threads' start and end, the opening scan, fingerprints and
    // counts, the outputs' masking and scans, the hand-over to the worker beyond the command itself.
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    struct Items {
        double threads = 0, openingScan = 0, fingerprints = 0, outputs = 0, handOver = 0, checkpoints = 0;
    };
    std::vector<Items> items;
    const auto floorRun = [&] {
        std::mutex handleLock;
        Items it;
        const auto runStart = Clock::now();
        Clock::time_point loopStart, loopEnd, engineEnd;
        std::thread engine([&] {
            const auto engineStart = Clock::now();
            it.threads += ms(runStart, engineStart);
            benchmark::DoNotOptimize(scanner.scan(requests.front().messages.front().text));
            it.openingScan = ms(engineStart, Clock::now());
            const auto loopCreated = Clock::now();
            std::thread loop([&] {
                loopStart = Clock::now();
                it.threads += ms(loopCreated, loopStart);
                std::optional<Platform::Digest> prefix;  // fed the messages of the last request
                std::size_t fed = 0;
                std::int64_t messageGraphemes = 0, workbookCharacters = 0;
                std::vector<std::shared_ptr<const HalyxCore::PromptMessage>> conversation;
                std::vector<std::pair<std::string, std::int64_t>> records;
                for (std::size_t turn = 0; turn < requests.size(); ++turn) {
                    const auto& r = requests[turn];
                    auto t0 = Clock::now();
                    if (turn == 0) {
                        prefix.emplace(Platform::Digest::Algorithm::sha256);
                        prefix->update("{\"messages\":[");
                    }
                    for (; fed < r.messages.size(); ++fed) {
                        const auto& m = r.messages[fed];
                        const std::string text = canonicalMessageText(m);
                        if (fed) prefix->update(",");
                        prefix->update(text);
                        messageGraphemes += static_cast<std::int64_t>(Platform::graphemeCount(text)) + (fed ? 1 : 0);
                        if (m.role != HalyxCore::PromptMessage::Role::assistant) {
                            workbookCharacters += static_cast<std::int64_t>(Platform::graphemeCount(m.text));
                            if (m.role == HalyxCore::PromptMessage::Role::user && m.text.starts_with(goal))
                                workbookCharacters -= static_cast<std::int64_t>(Platform::graphemeCount(goal));
                        }
                        conversation.push_back(std::make_shared<const HalyxCore::PromptMessage>(m));
                    }
                    auto digest = prefix->copy();
                    digest.update(suffix);
                    records.emplace_back(digest.finishHex(), 13 + messageGraphemes + suffixGraphemes);
                    benchmark::DoNotOptimize(workbookCharacters);
                    it.fingerprints += ms(t0, Clock::now());
                    w.model->add(stepTurn);
                    auto s = w.model->stream(r, std::nullopt);
                    while (auto e = s.next()) benchmark::DoNotOptimize(e);
                    if (turn < commands.size()) {
                        const auto& [id, input] = commands[turn];
                        double command = 0;
                        std::optional<DiduzCommands::DiduzCommandResult> result;
                        const auto h = Clock::now();
                        worker.run([&] {
                            const auto c = Clock::now();
                            result.emplace(executor->run(id, input, DiduzCommands::CommandActor::cli(), DiduzCommands::ExecutionMode::commit));
                            command = ms(c, Clock::now());
                        });
                        it.handOver += ms(h, Clock::now()) - command;
                        // The output the model is shown, masked and scanned once.
                        const auto o = Clock::now();
                        const std::string output = result->output.text();
                        benchmark::DoNotOptimize(HalyxAgents::AuditRedactor::redact(output));
                        benchmark::DoNotOptimize(scanner.scan(output));
                        it.outputs += ms(o, Clock::now());
                    }
                    const auto k = Clock::now();
                    FloorCheckpoint c{conversation, records, static_cast<int>(turn + 1), turn + 1 == requests.size()};
                    std::lock_guard guard(handleLock);
                    held = std::move(c);
                    it.checkpoints += ms(k, Clock::now());
                }
                loopEnd = Clock::now();
            });
            loop.join();
            it.threads += ms(loopEnd, Clock::now());
            FloorCheckpoint last;
            {
                std::lock_guard guard(handleLock);
                last = held;
            }
            last.complete = true;
            std::lock_guard guard(handleLock);
            held = std::move(last);
            engineEnd = Clock::now();
        });
        engine.join();
        it.threads += ms(engineEnd, Clock::now());
        benchmark::DoNotOptimize(held);
        items.push_back(it);
    };
    ZelkBench::inTurns(state, "floor_ms", "bare_ms", floorRun, [&] {
        for (const auto& [id, input] : commands)
            benchmark::DoNotOptimize(executor->run(id, input, DiduzCommands::CommandActor::cli(), DiduzCommands::ExecutionMode::commit));
        for (const auto& r : requests) {
            w.model->add(stepTurn);
            auto s = w.model->stream(r, std::nullopt);
            while (auto e = s.next()) benchmark::DoNotOptimize(e);
        }
    });
    // The floor's fingerprints and characters are those of the run's records.
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (held.requests.size() != requests.size() || held.requests[i].first != RequestFingerprint::sha256(requests[i]) ||
            held.requests[i].second != static_cast<std::int64_t>(Platform::graphemeCount(RequestFingerprint::canonicalText(requests[i]))) ||
            held.requests[i].first != first->requests[i].sha256 || held.requests[i].second != first->requests[i].characters)
            state.SkipWithError("the floor's fingerprints differ from the run's");
    const auto median = [&](double Items::*item) {
        std::vector<double> v;
        for (const auto& i : items) v.push_back(i.*item);
        return ZelkBench::median(v);
    };
    state.counters["threads_ms"] = median(&Items::threads);
    state.counters["opening_scan_ms"] = median(&Items::openingScan);
    state.counters["fingerprints_ms"] = median(&Items::fingerprints);
    state.counters["outputs_ms"] = median(&Items::outputs);
    state.counters["hand_over_ms"] = median(&Items::handOver);
    state.counters["checkpoints_ms"] = median(&Items::checkpoints);
    state.counters["requests"] = double(requests.size());
}
BENCHMARK(AgentRunFloorOfTenSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The manager keeps the 50 newest finished runs (their timelines, reports and shared state); the growth of
// the resident set from one run to 50 is what they cost together.
void FiftyFinishedRunsResident(benchmark::State& state) {
    for (auto _ : state) {
        StepWorld w;
        w.model->recording = false;
        w.run();
        const auto before = residentBytes();
        for (int i = 1; i < 50; ++i) w.run();
        const auto after = residentBytes();
        state.counters["held_runs"] = double(w.manager->list().size());
        state.counters["rss_growth_mb"] = double(after - before) / (1 << 20);
        state.counters["per_run_kb"] = double(after - before) / 49 / 1024;
        state.counters["rss_mb"] = double(after) / (1 << 20);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024;
    }
}
BENCHMARK(FiftyFinishedRunsResident)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
