// Threads for a model of a real size: prompt processing and generation on a model of about 180 MB in
// F16 (768 wide, 13 blocks, written in the set-up and removed at the end), in llama.cpp's own decode
// loop in this process at 1, 2, 4 and 8 threads and at the physical core count, in tokens per second;
// and the helper's own generation on the same model with the thread counts it chooses, against which
// the loop's figures are the baseline of the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "../apps/zelk-mlx-runner/tests/HelperProcess.hpp"
#include "Platform/Llama/Llama.hpp"
#include "Platform/Llama/LlamaAPI.hpp"
#include "TinyModel.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int promptTokens = 512, generatedTokens = 48;

// Never destroyed, so that the handler that removes it at exit still finds its name.
const fs::path& model() {
    static const fs::path* folder = [] {
        auto* p = new fs::path(fs::temp_directory_path() / ("zelk-bench-f16-" + std::to_string(getpid())));
        MLXRunner::TinyModel::Options o;
        o.embedding = 768;
        o.feedForward = 2048;
        o.blocks = 13;
        o.heads = 12;
        o.halfPrecision = true;
        MLXRunner::TinyModel::write(*p, o);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(model(), ignored);
        });
        return p;
    }();
    return *folder;
}

struct Loaded {
    llama_model* m = nullptr;
    llama_context* ctx = nullptr;
    llama_sampler* greedy = llama_sampler_init_greedy();
    explicit Loaded(int threads) {
        Platform::Llama::initialise();
        m = llama_model_load_from_file((model() / "model.gguf").c_str(), llama_model_default_params());
        llama_context_params cp = llama_context_default_params();
        cp.n_ctx = 2048;
        cp.n_batch = promptTokens;
        cp.n_ubatch = promptTokens;
        ctx = llama_init_from_model(m, cp);
        llama_set_n_threads(ctx, threads, threads);
    }
    ~Loaded() {
        llama_sampler_free(greedy);
        llama_free(ctx);
        llama_model_free(m);
    }
};

std::vector<llama_token> prompt(int n) {
    std::vector<llama_token> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = 'a' + i % 26;
    return p;
}

void threadCounts(benchmark::internal::Benchmark* b) {
    std::set<int> counts = {1, 2, 4, 8, Platform::Llama::physicalCores()};
    for (const int n : counts)
        if (n <= static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))) b->Arg(n);
}

// One prompt of 512 tokens in one batch, from an empty cache.
void BM_PromptLoop(benchmark::State& state) {
    Loaded l(static_cast<int>(state.range(0)));
    auto p = prompt(promptTokens);
    for (auto _ : state) {
        llama_memory_clear(llama_get_memory(l.ctx), true);
        llama_decode(l.ctx, llama_batch_get_one(p.data(), promptTokens));
        benchmark::DoNotOptimize(llama_sampler_sample(l.greedy, l.ctx, -1));
    }
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * promptTokens, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PromptLoop)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

// Greedy generation one token at a time after a short prompt; only the generation is timed.
void BM_GenerationLoop(benchmark::State& state) {
    Loaded l(static_cast<int>(state.range(0)));
    auto p = prompt(32);
    for (auto _ : state) {
        state.PauseTiming();
        llama_memory_clear(llama_get_memory(l.ctx), true);
        llama_decode(l.ctx, llama_batch_get_one(p.data(), static_cast<std::int32_t>(p.size())));
        llama_token t = llama_sampler_sample(l.greedy, l.ctx, -1);
        state.ResumeTiming();
        for (int i = 0; i < generatedTokens; ++i) {
            llama_decode(l.ctx, llama_batch_get_one(&t, 1));
            t = llama_sampler_sample(l.greedy, l.ctx, -1);
        }
    }
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * generatedTokens, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenerationLoop)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The helper on the same model with its own thread counts: a prompt of about 500 tokens and up to 48
// generated ones, timed by the helper's summary (prompt and generation apart).
void BM_Helper(benchmark::State& state) {
    MLXRunnerTest::HelperProcess h;
    h.send(json{{"id", 1}, {"op", "hello"}, {"hello", {{"protocolVersion", 1}, {"client", "bench"}}}});
    h.until(1);
    h.send(json{{"id", 2}, {"op", "load"}, {"load", {{"modelID", "f16"}, {"directory", model().string()}, {"contextLength", 2048}}}});
    h.until(2);
    // About 500 byte tokens, starting with the request's number so that no stored prefix is reused.
    std::string text;
    for (int i = 0; i < 160; ++i) text += "ab ";
    std::uint64_t id = 3;
    double promptSeconds = 0, generationSeconds = 0;
    std::int64_t prompted = 0, generated = 0;
    for (auto _ : state) {
        json g = {{"messages", json::array({{{"role", "user"}, {"text", std::to_string(id) + " " + text}, {"toolCalls", json::array()}}})},
                  {"tools", json::array()}, {"stop", json::array()}, {"thinking", false}, {"responseFormat", "text"},
                  {"temperature", 0}, {"maxTokens", generatedTokens}};
        h.send(json{{"id", id}, {"op", "generate"}, {"generate", g}});
        const auto summary = h.until(id++).back()["summary"];
        prompted += summary.value("promptTokens", 0);
        generated += summary.value("completionTokens", 0);
        promptSeconds += summary.value("promptSeconds", 0.0);
        generationSeconds += summary.value("generationSeconds", 0.0);
    }
    state.counters["prompt tokens/s"] = promptSeconds > 0 ? static_cast<double>(prompted) / promptSeconds : 0;
    state.counters["generated tokens/s"] = generationSeconds > 0 ? static_cast<double>(generated) / generationSeconds : 0;
}
BENCHMARK(BM_Helper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
