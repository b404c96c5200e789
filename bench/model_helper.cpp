// The model helper on the tiny test model: per-token time of generation through the helper's pipes
// against llama.cpp's own decode loop in-process on the same library, helper start-up to hello against
// spawning a program that prints one line, and the line buffer against one memchr pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../apps/zelk-mlx-runner/tests/HelperProcess.hpp"
#include "MLXRunnerProtocol/LineBuffer.hpp"
#include "MLXRunnerProtocol/ReasoningParser.hpp"
#include "MLXRunnerProtocol/StopFilter.hpp"
#include "Platform/Llama/Llama.hpp"
#include "Platform/Llama/LlamaAPI.hpp"
#include "TinyModel.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path& model() {
    static const fs::path f = [] {
        fs::path p = fs::temp_directory_path() / ("zelk-bench-model-" + std::to_string(getpid()));
        MLXRunner::TinyModel::Options o;
        o.contextLength = 8192;
        MLXRunner::TinyModel::write(p, o);
        return p;
    }();
    return f;
}

json request(std::uint64_t id, int maxTokens) {
    return {{"id", id}, {"op", "generate"},
            {"generate", {{"messages", json::array({{{"role", "user"}, {"text", "Go on."}, {"toolCalls", json::array()}}})},
                          {"tools", json::array()}, {"stop", json::array()}, {"thinking", false},
                          {"responseFormat", "text"}, {"temperature", 0}, {"maxTokens", maxTokens}}}};
}

json userMessage(const std::string& text) { return {{"role", "user"}, {"text", text}, {"toolCalls", json::array()}}; }

json generateRequest(std::uint64_t id, json messages, json extra) {
    json g = {{"messages", std::move(messages)}, {"tools", json::array()}, {"stop", json::array()}, {"thinking", false},
              {"responseFormat", "text"}, {"temperature", 0}};
    g.update(extra);
    return {{"id", id}, {"op", "generate"}, {"generate", g}};
}

// A greeted helper holding the tiny model with a context of the given size.
struct LoadedHelper {
    MLXRunnerTest::HelperProcess h;
    std::uint64_t next = 3;
    explicit LoadedHelper(int context) {
        h.send(json{{"id", 1}, {"op", "hello"}, {"hello", {{"protocolVersion", 1}, {"client", "bench"}}}});
        h.until(1);
        h.send(json{{"id", 2}, {"op", "load"}, {"load", {{"modelID", "tiny"}, {"directory", model().string()}, {"contextLength", context}}}});
        h.until(2);
    }
    // Every reply of one generation, the summary last.
    std::vector<json> run(json messages, json extra) {
        const auto id = next++;
        h.send(generateRequest(id, std::move(messages), std::move(extra)));
        return h.until(id);
    }
    static std::string text(const std::vector<json>& replies) {
        std::string s;
        for (const auto& r : replies)
            if (r["type"] == "delta") s += r["text"].get<std::string>();
        return s;
    }
};

// Generation through the pipes; the time per generated token is the figure (the tiny model's answers
// end at random, so the token count varies with the seed).
void BM_HelperTokensThroughPipes(benchmark::State& state) {
    MLXRunnerTest::HelperProcess h;
    h.send(json{{"id", 1}, {"op", "hello"}, {"hello", {{"protocolVersion", 1}, {"client", "bench"}}}});
    h.until(1);
    h.send(json{{"id", 2}, {"op", "load"}, {"load", {{"modelID", "tiny"}, {"directory", model().string()}, {"contextLength", 4096}}}});
    h.until(2);
    std::uint64_t id = 3;
    std::int64_t tokens = 0;
    for (auto _ : state) {
        h.send(request(id, 500));
        auto replies = h.until(id++);
        tokens += replies.back()["summary"].value("completionTokens", 0);
    }
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HelperTokensThroughPipes)->Unit(benchmark::kMillisecond)->UseRealTime();

// llama.cpp's own loop: decode one token at a time, greedy, in this process, same model and context.
void BM_InProcessDecodeLoop(benchmark::State& state) {
    Platform::Llama::initialise();
    llama_model* m = llama_model_load_from_file((model() / "model.gguf").c_str(), llama_model_default_params());
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = 4096;
    llama_context* ctx = llama_init_from_model(m, cp);
    llama_set_n_threads(ctx, 1, 1);
    llama_sampler* greedy = llama_sampler_init_greedy();
    std::int64_t tokens = 0;
    // The same work as one request of the helper: a prompt of about the rendered size, then the tokens.
    std::vector<llama_token> prompt(60, 'a');
    for (auto _ : state) {
        llama_memory_clear(llama_get_memory(ctx), true);
        llama_decode(ctx, llama_batch_get_one(prompt.data(), static_cast<std::int32_t>(prompt.size())));
        llama_token t = llama_sampler_sample(greedy, ctx, -1);
        for (int i = 0; i < 500; ++i) {
            llama_decode(ctx, llama_batch_get_one(&t, 1));
            t = llama_sampler_sample(greedy, ctx, -1);
            ++tokens;
        }
    }
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    llama_sampler_free(greedy);
    llama_free(ctx);
    llama_model_free(m);
}
BENCHMARK(BM_InProcessDecodeLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HelperStartToHello(benchmark::State& state) {
    for (auto _ : state) {
        MLXRunnerTest::HelperProcess h;
        h.send(json{{"id", 1}, {"op", "hello"}, {"hello", {{"protocolVersion", 1}, {"client", "bench"}}}});
        benchmark::DoNotOptimize(h.until(1));
    }
}
BENCHMARK(BM_HelperStartToHello)->Unit(benchmark::kMillisecond)->UseRealTime();

// From spawning the helper to its first streamed token (hello, load, a one-token answer), against an
// in-process load of the same model and its first decode.
void BM_HelperSpawnToFirstToken(benchmark::State& state) {
    for (auto _ : state) {
        LoadedHelper l(4096);
        l.h.send(generateRequest(3, json::array({userMessage("Go on.")}), {{"maxTokens", 1}}));
        benchmark::DoNotOptimize(l.h.until(3));
    }
}
BENCHMARK(BM_HelperSpawnToFirstToken)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InProcessLoadAndFirstDecode(benchmark::State& state) {
    Platform::Llama::initialise();
    std::vector<llama_token> prompt(60, 'a');
    for (auto _ : state) {
        llama_model* m = llama_model_load_from_file((model() / "model.gguf").c_str(), llama_model_default_params());
        llama_context_params cp = llama_context_default_params();
        cp.n_ctx = 4096;
        llama_context* ctx = llama_init_from_model(m, cp);
        llama_set_n_threads(ctx, 1, 1);
        llama_sampler* greedy = llama_sampler_init_greedy();
        llama_decode(ctx, llama_batch_get_one(prompt.data(), static_cast<std::int32_t>(prompt.size())));
        benchmark::DoNotOptimize(llama_sampler_sample(greedy, ctx, -1));
        llama_sampler_free(greedy);
        llama_free(ctx);
        llama_model_free(m);
    }
}
BENCHMARK(BM_InProcessLoadAndFirstDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnOneLineProgram(benchmark::State& state) {
    for (auto _ : state) {
        MLXRunnerTest::HelperProcess h({"--version"});
        benchmark::DoNotOptimize(h.nextLine());
    }
}
BENCHMARK(BM_SpawnOneLineProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// Turn 2 of a conversation whose new turn is under a tenth of its tokens: prompt time with the stored
// session against a fresh one (the summary's promptSeconds, as manual time).
void turnTwo(benchmark::State& state, bool reuse) {
    LoadedHelper l(8192);
    std::int64_t cached = 0;
    for (auto _ : state) {
        const std::string key = "k" + std::to_string(l.next);
        json conversation = json::array({userMessage(std::string(1500, 'q'))});
        json extra = {{"maxTokens", 8}};
        if (reuse) extra["sessionKey"] = key;
        const std::string answer = LoadedHelper::text(l.run(conversation, extra));
        conversation.push_back({{"role", "assistant"}, {"text", answer}, {"toolCalls", json::array()}});
        conversation.push_back(userMessage(std::string(100, 'r')));
        const json second = l.run(conversation, extra).back();
        state.SetIterationTime(second["summary"]["promptSeconds"].get<double>());
        cached = second["summary"]["cachedPromptTokens"].get<std::int64_t>();
    }
    state.counters["cached"] = static_cast<double>(cached);
}
void BM_Turn2PromptReusedSession(benchmark::State& state) { turnTwo(state, true); }
void BM_Turn2PromptFreshSession(benchmark::State& state) { turnTwo(state, false); }
BENCHMARK(BM_Turn2PromptReusedSession)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turn2PromptFreshSession)->UseManualTime()->Unit(benchmark::kMillisecond);

// Time per generated token of a JSON object of 20 properties under its grammar, against free text:
// from the first streamed token to the end, as the client sees it. The free run asks for the same JSON
// by instruction, so both prompts carry the same schema text and attend over the same length.
void perToken(benchmark::State& state, bool constrained) {
    LoadedHelper l(4096);
    json props = json::object();
    json required = json::array();
    for (int i = 0; i < 20; ++i) {
        const std::string k = "p" + std::to_string(i);
        props[k] = i % 2 ? json{{"type", "boolean"}} : json{{"enum", {"alpha", "beta", "gamma"}}};
        required.push_back(k);
    }
    const json schema = {{"type", "object"}, {"properties", props}, {"required", required}};
    std::int64_t tokens = 0;
    double seconds = 0;
    int seed = 0;
    for (auto _ : state) {
        json extra = {{"maxTokens", 400}, {"temperature", 1.0}, {"seed", ++seed}};
        extra["responseFormat"] = constrained ? "jsonConstrained" : "jsonInstructed";
        extra["jsonSchema"] = schema;
        const auto id = l.next++;
        l.h.send(generateRequest(id, json::array({userMessage("Fill the form.")}), extra));
        auto first = l.h.next(30);
        const auto t0 = std::chrono::steady_clock::now();
        auto rest = l.h.until(id);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        tokens += rest.back()["summary"].value("completionTokens", 0) - 1;
        benchmark::DoNotOptimize(first);
    }
    state.counters["perToken_us"] = tokens > 0 ? seconds / static_cast<double>(tokens) * 1e6 : 0;
}
void BM_ConstrainedJSON20Properties(benchmark::State& state) { perToken(state, true); }
void BM_InstructedJSONUnconstrained(benchmark::State& state) { perToken(state, false); }
BENCHMARK(BM_ConstrainedJSON20Properties)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstructedJSONUnconstrained)->Unit(benchmark::kMillisecond)->UseRealTime();

// Health answered while a long generation runs: the 99th percentile of 200 round trips.
void BM_HealthDuringGeneration(benchmark::State& state) {
    LoadedHelper l(16384);
    double p99 = 0;
    for (auto _ : state) {
        const auto gen = l.next++;
        l.h.send(generateRequest(gen, json::array({userMessage(std::string(8000, 's'))}), {{"maxTokens", 100000}}));
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            const auto id = l.next++;
            const auto t0 = std::chrono::steady_clock::now();
            l.h.send(json{{"id", id}, {"op", "health"}});
            l.h.until(id, 10);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        l.h.send(json{{"id", l.next++}, {"op", "cancel"}});
        l.h.until(gen, 10);
        std::sort(times.begin(), times.end());
        p99 = times[times.size() * 99 / 100];
    }
    state.counters["p99_ms"] = p99 * 1e3;
}
BENCHMARK(BM_HealthDuringGeneration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// From cancel to the generation's final reply while an 8k-token prompt decodes.
void BM_CancelDuringPromptDecode(benchmark::State& state) {
    LoadedHelper l(16384);
    for (auto _ : state) {
        const auto gen = l.next++;
        l.h.send(generateRequest(gen, json::array({userMessage(std::string(8000, 'c'))}), {{"maxTokens", 10}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto t0 = std::chrono::steady_clock::now();
        l.h.send(json{{"id", l.next++}, {"op", "cancel"}, {"target", gen}});
        l.h.until(gen, 10);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_CancelDuringPromptDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reasoning parser and the stop filter over a 64k-character answer fed in 4-byte chunks, against
// one memmem over the same text.
std::string answerText() {
    std::string s = "<think>" + std::string(2000, 'r') + "</think>";
    while (s.size() < 65536) s += "The sum of the column is 42. ";
    return s;
}
void BM_StopFilterAndReasoningIn4ByteChunks(benchmark::State& state) {
    static const std::string text = answerText();
    for (auto _ : state) {
        MLXRunnerProtocol::ReasoningParser parser({MLXRunnerProtocol::ReasoningMarker::think()}, false);
        MLXRunnerProtocol::StopFilter stop({"<|im_end|>", "STOP HERE"});
        std::size_t out = 0;
        for (std::size_t i = 0; i < text.size(); i += 4)
            for (const auto& seg : parser.consume(std::string_view(text).substr(i, 4)))
                if (seg.kind == MLXRunnerProtocol::ReasoningParser::Segment::Kind::answer) out += stop.consume(seg.text).emit.size();
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_StopFilterAndReasoningIn4ByteChunks)->Unit(benchmark::kMicrosecond);
void BM_OneMemmem(benchmark::State& state) {
    static const std::string text = answerText();
    for (auto _ : state) benchmark::DoNotOptimize(memmem(text.data(), text.size(), "STOP HERE", 9));
}
BENCHMARK(BM_OneMemmem)->Unit(benchmark::kMicrosecond);

void BM_LineBufferOne64MiBLineIn64KiBChunks(benchmark::State& state) {
    static const std::string data = std::string((64u << 20) - 1, 'x') + "\n";
    for (auto _ : state) {
        MLXRunnerProtocol::LineBuffer b(std::int64_t{1} << 26);
        std::size_t lines = 0;
        for (std::size_t i = 0; i < data.size(); i += 65536)
            b.append(std::string_view(data).substr(i, 65536), [&](std::string_view) { ++lines; });
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_LineBufferOne64MiBLineIn64KiBChunks)->Unit(benchmark::kMillisecond);
void BM_OneMemchrPassOver64MiB(benchmark::State& state) {
    static const std::string data = std::string((64u << 20) - 1, 'x') + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(data.data(), '\n', data.size()));
}
BENCHMARK(BM_OneMemchrPassOver64MiB)->Unit(benchmark::kMillisecond);

// One million short request lines.
std::string shortLines() {
    std::string s;
    for (int i = 0; i < 1'000'000; ++i) s += "{\"id\":1,\"op\":\"health\"}\n";
    return s;
}

void BM_LineBufferMillionShortLines(benchmark::State& state) {
    static const std::string data = shortLines();
    for (auto _ : state) {
        MLXRunnerProtocol::LineBuffer b(std::int64_t{1} << 26);
        std::size_t lines = 0;
        for (std::size_t i = 0; i < data.size(); i += 65536)
            b.append(std::string_view(data).substr(i, 65536), [&](std::string_view) { ++lines; });
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_LineBufferMillionShortLines)->Unit(benchmark::kMillisecond);

void BM_OneMemchrPass(benchmark::State& state) {
    static const std::string data = shortLines();
    for (auto _ : state) {
        std::size_t lines = 0;
        for (const char* p = data.data(); (p = static_cast<const char*>(std::memchr(p, '\n', data.data() + data.size() - p))); ++p) ++lines;
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_OneMemchrPass)->Unit(benchmark::kMillisecond);

}  // namespace
