// The workbook agent's pieces against same-run baselines:
// - the replay of 10,000 timeline events to a new listener against a copy of the same events into a vector;
// - the number tokens of 400,000 UTF-16 units against the bare ICU find loop of the same pattern;
// - the fingerprint of a 200 KB request (canonical text and SHA-256) against a plain JSON dump of it;
// - a keyword search over 300 tools against one word pass over their texts;
// - a run of 10 steps of reads and writes with a scripted on-device model against the same commands run
//   straight through an executor plus the same requests sent bare to the same model (what the engine,
//   gate, catalogue, context, checks, events, verifier and report cost);
// - the resident memory of 50 finished runs kept by the run manager (its retention), after the first run.
//
//   bench_workbook_agent --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <fstream>
#include <memory>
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

void AgentRunOfTenSteps(benchmark::State& state) {
    StepWorld w;
    const auto first = w.run();
    if (first.status != DiduzAgentRunStatus::completed() || first.changes.size() != runSteps / 2) {
        state.SkipWithError(("the scripted run did not complete: " + first.status.label()).c_str());
        return;
    }
    const auto requests = w.model->requests();
    w.model->recording = false;
    const auto commands = stepCommands();
    auto executor = DiduzCommands::DiduzCommandExecutor::make(w.registry, w.directory, DiduzCommands::DiduzPermissionPolicy::allowAll(),
                                                              DiduzCommands::FileAccessPolicy::denyAll());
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
