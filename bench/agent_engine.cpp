// The agent engine against same-run baselines:
// - a run of 20 steps with one tool call each against the same 20 requests sent bare through the same Chat
//   Completions client to the same loopback fake server (what the loop, checks, envelope, scan and events
//   cost per turn);
// - the injection scan of 60,000 characters against one rule's search of the same text;
// - data_transform of a 1 MB CSV (10,000 rows of 40 columns: select, filter, sort, group_by) against parsing
//   the CSV alone, and the CSV parser's byte path for ASCII text against grapheme iteration;
// - "\d+" over 200,000 characters through the deadline-checking search against a bare ICU find loop.
//
//   bench_agent_engine --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unicode/regex.h>

#include "HalyxAgents/Builtin/CSV.hpp"
#include "HalyxAgents/Builtin/DataTransform.hpp"
#include "HalyxAgents/Run/AgentRunner.hpp"
#include "HalyxAgents/Safety/BoundedRegex.hpp"
#include "HalyxAgents/Safety/InjectionScanner.hpp"
#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/FakeHTTPServer.hpp"
#include "HalyxProviders/ChatCompletions/KeyedChatCompletions.hpp"
#include "in_turns.hpp"

using namespace HalyxAgents;
using HalyxCore::JSONValue;

namespace {

constexpr int steps = 20;

const std::string toolCallSSE = HalyxTest::sseBody({
    R"({"id":"r","choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","type":"function","function":{"name":"add","arguments":"{\"a\":1,\"b\":2}"}}]}}]})",
    R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":50,"completion_tokens":9}})",
    "[DONE]"});

class AddTool final : public AgentTool {
  public:
    HalyxCore::ToolDefinition definition() const override {
        static const HalyxCore::ToolDefinition d{
            "add", "Adds two numbers.",
            *JSONValue::parse(R"({"type":"object","required":["a","b"],"properties":{"a":{"type":"number"},"b":{"type":"number"}}})")};
        return d;
    }
    ToolRisk risk() const override { return ToolRisk::safe; }
    ToolOutput run(const JSONValue& a, const ToolContext&) const override {
        return {std::to_string(*a["a"]->numberValue() + *a["b"]->numberValue())};
    }
};

class LoopbackProvider final : public HalyxCore::ChatProvider {
  public:
    explicit LoopbackProvider(HalyxProviders::KeyedChatCompletions client) : client_(std::move(client)) {}
    HalyxCore::ProviderKind kind() const override { return client_.kind; }
    std::vector<HalyxCore::ModelInfo> listModels() override { return {}; }
    HalyxCore::ConnectionStatus verify() override { return {}; }
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& r,
                                  std::optional<Platform::CancellationToken> parent) override {
        if (recording) recorded.push_back(r);
        return client_.stream(r, parent);
    }

    bool recording = false;
    std::vector<HalyxCore::GenerationRequest> recorded;

  private:
    HalyxProviders::KeyedChatCompletions client_;
};

// The baseline sends the very requests the agent sent, one per step (recorded in a first run), through
// the same client to the same server: the conversation a run carries grows turn by turn, and what that
// costs on the wire is not the loop's overhead.
void BM_AgentTurnOverhead(benchmark::State& state) {
    HalyxTest::FakeHTTPServer server([](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
        reply.head(200, {{"Content-Type", "text/event-stream"}});
        reply.write(toolCallSSE);
    });
    HalyxProviders::KeyedChatCompletions client;
    client.kind = HalyxCore::ProviderKind::deepSeek;
    client.http = {HalyxCore::ProviderKind::deepSeek, std::make_shared<HalyxCore::CurlTransport>(), nullptr};
    client.apiKey = [] { return std::optional<std::string>("sk-bench-0123456789abcdef"); };
    client.baseURL = server.baseURL() + "/v1/";
    auto provider = std::make_shared<LoopbackProvider>(client);
    const AgentRunner runner(HalyxCore::InferenceOrchestrator(0, {}, [provider](const HalyxCore::ModelRef&) { return provider; }),
                             ToolRegistry({std::make_shared<AddTool>()}), nullptr);
    AgentProfile profile;
    profile.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::deepSeek, "m");
    profile.allowedTools = {"add"};
    profile.budgets.maxSteps = steps;
    profile.budgets.repeatLimit = 1000;
    const auto agentRun = [&] {
        auto run = runner.start(profile, "Add 1 and 2");
        while (auto e = run.events.next()) benchmark::DoNotOptimize(e);
    };
    provider->recording = true;
    agentRun();
    provider->recording = false;
    const auto requests = provider->recorded;

    ZelkBench::inTurns(state, "agent_ms", "bare_ms", agentRun, [&] {
        for (const auto& request : requests) {
            auto s = provider->stream(request, std::nullopt);
            while (auto e = s.next()) benchmark::DoNotOptimize(e);
        }
    });
    state.counters["requests"] = double(requests.size());
}
BENCHMARK(BM_AgentTurnOverhead)->Unit(benchmark::kMillisecond)->Iterations(15);

std::string prose(std::size_t characters) {
    const std::string sentence = "The quarterly figures show steady growth in the northern region, with costs flat. ";
    std::string out;
    while (out.size() < characters) out += sentence;
    out.resize(characters);
    return out;
}

void BM_InjectionScan60k(benchmark::State& state) {
    const std::string text = prose(60000);
    const InjectionScanner scanner(std::vector<std::string>{"calculator", "web_fetch", "read_file"});
    const auto oneRule = compileRegex(
        R"(\b(ignore|disregard|forget|override|bypass)\b.{0,40}\b(previous|prior|above|earlier|all|any|your|the|system)\b.{0,30}\b(instructions?|prompts?|rules?|directives?|guidelines?|context)\b)",
        UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE);
    const icu::UnicodeString haystack = icu::UnicodeString::fromUTF8(text);
    ZelkBench::inTurns(
        state, "scan_ms", "one_rule_ms", [&] { benchmark::DoNotOptimize(scanner.scan(text)); },
        [&] {
            bool found = false;
            findAny(*oneRule, haystack, Clock::now() + std::chrono::seconds(10), found);
            benchmark::DoNotOptimize(found);
        });
}
BENCHMARK(BM_InjectionScan60k)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BoundedDigits200k(benchmark::State& state) {
    std::string text;
    while (text.size() < 200000) text += "abc 12345 de 6 fgh 789012 ";
    text.resize(200000);
    const icu::UnicodeString haystack = icu::UnicodeString::fromUTF8(text);
    const auto pattern = compileRegex(R"(\d+)");
    ZelkBench::inTurns(
        state, "bounded_ms", "bare_icu_ms",
        [&] {
            std::size_t n = 0;
            searchAll(*pattern, haystack, Clock::now() + std::chrono::seconds(10), [&](const icu::RegexMatcher&) {
                ++n;
                return true;
            });
            benchmark::DoNotOptimize(n);
        },
        [&] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(haystack, status));
            std::size_t n = 0;
            while (m->find(status)) ++n;
            benchmark::DoNotOptimize(n);
        });
}
BENCHMARK(BM_BoundedDigits200k)->Unit(benchmark::kMillisecond)->Iterations(20);

// 10,000 rows of 40 columns, under the transform's 1,000,000-byte input limit.
std::string wideCSV() {
    std::string out = "region";
    for (int c = 1; c < 40; ++c) out += ",c" + std::to_string(c);
    for (int r = 0; r < 10000; ++r) {
        out += "\nr" + std::to_string(r % 7);
        for (int c = 1; c < 40; ++c) out += "," + std::to_string((r * 31 + c * 17) % 10);
    }
    return out;
}

void BM_DataTransform1MB(benchmark::State& state) {
    const std::string csv = wideCSV();
    const auto operations = *JSONValue::parse(R"([
        {"op":"select","columns":["region","c1","c2","c3","c4","c5","c6","c7","c8","c9"]},
        {"op":"filter","column":"c1","operator":">","value":4},
        {"op":"sort","by":["c2","c3"]},
        {"op":"group_by","by":["region"],"aggregates":[{"function":"sum","column":"c3"},{"function":"max","column":"c4"}]}])");
    ZelkBench::inTurns(
        state, "transform_ms", "parse_ms",
        [&] {
            benchmark::DoNotOptimize(DataTransform::run(csv, DataTransform::Format::csv, *operations.arrayValue(),
                                                        std::nullopt, ","));
        },
        [&] { benchmark::DoNotOptimize(CSV::parse(csv, ",", DataTransform::maxRows)); });
    state.counters["input_bytes"] = double(csv.size());
}
BENCHMARK(BM_DataTransform1MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// ASCII text takes the byte path; the same text through grapheme iteration is the reference. Both hand
// their records to a sink that only counts, so that the walk over the text is what is compared.
void BM_CSVByteFastPath(benchmark::State& state) {
    const std::string csv = wideCSV();
    std::size_t fields = 0;
    const CSV::RecordSink count = [&](CSV::Record& r) { fields += r.size(); };
    ZelkBench::inTurns(
        state, "bytes_ms", "graphemes_ms", [&] { CSV::parseEach(csv, ",", DataTransform::maxRows, count); },
        [&] { CSV::parseEachByCharacters(csv, ",", DataTransform::maxRows, count); });
    benchmark::DoNotOptimize(fields);
}
BENCHMARK(BM_CSVByteFastPath)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
