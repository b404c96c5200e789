// The workbook agent's pieces against same-run baselines:
// - the replay of 10,000 timeline events to a new listener against a copy of the same events into a vector;
// - the number tokens of 400,000 UTF-16 units against the bare ICU find loop of the same pattern;
// - the fingerprint of a 200 KB request (canonical text and SHA-256) against a plain JSON dump of it;
// - a keyword search over 300 tools against one word pass over their texts.
//
//   bench_workbook_agent --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unicode/regex.h>

#include "DiduzAgent/Disclosure/RequestFingerprint.hpp"
#include "DiduzAgent/Events/EventHub.hpp"
#include "DiduzAgent/Text/AgentText.hpp"
#include "DiduzAgent/Tools/ToolCatalog.hpp"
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

}  // namespace
