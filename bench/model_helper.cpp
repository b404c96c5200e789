// The model helper on the tiny test model: per-token time of generation through the helper's pipes
// against llama.cpp's own decode loop in-process on the same library, helper start-up to hello against
// spawning a program that prints one line, and the line buffer against one memchr pass.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "../apps/zelk-mlx-runner/tests/HelperProcess.hpp"
#include "MLXRunnerProtocol/LineBuffer.hpp"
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
                          {"responseFormat", "text"}, {"temperature", 1.0}, {"seed", 5}, {"maxTokens", maxTokens}}}};
}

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
        h.send(request(id, 2000));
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
    for (auto _ : state) {
        llama_memory_clear(llama_get_memory(ctx), true);
        llama_token t = 257;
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

void BM_SpawnOneLineProgram(benchmark::State& state) {
    for (auto _ : state) {
        MLXRunnerTest::HelperProcess h({"--version"});
        benchmark::DoNotOptimize(h.nextLine());
    }
}
BENCHMARK(BM_SpawnOneLineProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string shortLines() {
    std::string s;
    while (s.size() < (64u << 20)) s += "{\"id\":1,\"op\":\"health\"}\n";
    return s;
}

void BM_LineBuffer64MiBIn64KiBChunks(benchmark::State& state) {
    static const std::string data = shortLines();
    for (auto _ : state) {
        MLXRunnerProtocol::LineBuffer b(std::int64_t{1} << 26);
        std::size_t lines = 0;
        for (std::size_t i = 0; i < data.size(); i += 65536)
            lines += b.append(std::string_view(data).substr(i, 65536)).size();
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_LineBuffer64MiBIn64KiBChunks)->Unit(benchmark::kMillisecond);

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
