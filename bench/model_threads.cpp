// Threads for models of real sizes: random-weight F16 models of about 30, 180 and 740 MB (written in
// the set-up, removed at exit), each timed in llama.cpp's own decode loop in this process at 1, 2, 4, 6,
// 8, ... threads up to the physical cores this process may use, prompt batches and generated tokens
// apart; and the helper generating on the same model with the threads it chooses, against the loop at
// the same thread counts.
//
// The machine may be shared, so no figure is compared across runs: every round times every thread count
// once (the order rotating from round to round) and divides by the best of that round; the table
// printed at the end holds the medians of those ratios over the rounds, and the median tokens per
// second beside them. The helper and the loop take turns in the same way, and their ratio is the
// median of the turns' ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../apps/zelk-mlx-runner/tests/HelperProcess.hpp"
#include "Platform/Llama/Llama.hpp"
#include "Platform/Llama/LlamaAPI.hpp"
#include "Threads.hpp"
#include "TinyModel.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int promptTokens = 256, generatedTokens = 32, rounds = 5;

struct Shape {
    const char* name;
    std::uint32_t embedding, feedForward, blocks, heads;
};
constexpr Shape shapes[] = {{"30 MB", 384, 1024, 8, 6}, {"180 MB", 768, 2048, 13, 12}, {"740 MB", 1536, 4096, 13, 12}};

// Never destroyed, so that the handler that removes them at exit still finds their names.
const fs::path& model(int shape) {
    static auto* folders = new std::map<int, fs::path>;
    if (auto it = folders->find(shape); it != folders->end()) return it->second;
    if (folders->empty())
        std::atexit([] {
            std::error_code ignored;
            for (const auto& [_, f] : *folders) fs::remove_all(f, ignored);
        });
    const auto& s = shapes[shape];
    const fs::path p = fs::temp_directory_path() / ("zelk-bench-f16-" + std::to_string(getpid()) + "-" + std::to_string(shape));
    MLXRunner::TinyModel::Options o;
    o.embedding = s.embedding;
    o.feedForward = s.feedForward;
    o.blocks = s.blocks;
    o.heads = s.heads;
    o.halfPrecision = true;
    MLXRunner::TinyModel::write(p, o);
    return folders->emplace(shape, p).first->second;
}

struct Loaded {
    llama_model* m = nullptr;
    llama_context* ctx = nullptr;
    llama_sampler* greedy = llama_sampler_init_greedy();
    explicit Loaded(int shape) {
        Platform::Llama::initialise();
        m = llama_model_load_from_file((model(shape) / "model.gguf").c_str(), llama_model_default_params());
        llama_context_params cp = llama_context_default_params();
        cp.n_ctx = 2048;
        cp.n_batch = 512;
        cp.n_ubatch = 512;
        ctx = llama_init_from_model(m, cp);
    }
    ~Loaded() {
        llama_sampler_free(greedy);
        llama_free(ctx);
        llama_model_free(m);
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    // Tokens per second of one prompt of `n` tokens from an empty cache.
    double prompt(int threads, int n) {
        llama_set_n_threads(ctx, threads, threads);
        auto p = tokens(n);
        llama_memory_clear(llama_get_memory(ctx), true);
        const auto start = Clock::now();
        llama_decode(ctx, llama_batch_get_one(p.data(), n));
        benchmark::DoNotOptimize(llama_sampler_sample(greedy, ctx, -1));
        return n / std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Tokens per second of greedy generation, one token at a time, after a short prompt: 32 tokens, or
    // as many as two seconds allow (a thread count whose workers wait for busy cores can fall to a few
    // tokens a second).
    double generate(int threads, int promptLength = 16) {
        llama_set_n_threads(ctx, threads, threads);
        auto p = tokens(promptLength);
        llama_memory_clear(llama_get_memory(ctx), true);
        llama_decode(ctx, llama_batch_get_one(p.data(), static_cast<std::int32_t>(p.size())));
        llama_token t = llama_sampler_sample(greedy, ctx, -1);
        const auto start = Clock::now();
        int done = 0;
        while (done < generatedTokens && (done < 2 || Clock::now() - start < std::chrono::seconds(2))) {
            llama_decode(ctx, llama_batch_get_one(&t, 1));
            t = llama_sampler_sample(greedy, ctx, -1);
            ++done;
        }
        return done / std::chrono::duration<double>(Clock::now() - start).count();
    }
    static std::vector<llama_token> tokens(int n) {
        std::vector<llama_token> p(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = 'a' + i % 26;
        return p;
    }
};

int cores() { return Platform::Llama::physicalCores(); }

std::vector<int> threadCounts() {
    std::vector<int> counts = {1, 2};
    for (int n = 4; n < cores(); n += 2) counts.push_back(n);
    if (cores() > 2) counts.push_back(cores());
    return counts;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The figures of one shape, printed as a table after the run.
struct Sweep;
void printRow(const std::string& key, const Sweep& s);
struct Sweep {
    std::map<int, std::vector<double>> rate, ratio;  // by thread count: tokens/s, and × the round's best
};
std::map<std::string, Sweep>& sweeps() {
    static std::map<std::string, Sweep> s;
    return s;
}
struct Turns {
    int threads = 0;
    std::vector<double> helper, loop, ratio;
};
std::map<std::string, Turns>& turns() {
    static std::map<std::string, Turns> t;
    return t;
}

template <typename Measure>
void sweep(benchmark::State& state, const std::string& key, Measure measure) {
    const auto counts = threadCounts();
    Sweep& s = sweeps()[key];
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            std::map<int, double> round;
            for (std::size_t i = 0; i < counts.size(); ++i) {
                const int n = counts[(i + static_cast<std::size_t>(r)) % counts.size()];
                round[n] = measure(n);
            }
            double best = 0;
            for (const auto& [_, v] : round) best = std::max(best, v);
            for (const auto& [n, v] : round) s.rate[n].push_back(v), s.ratio[n].push_back(v / best);
        }
    }
    int bestThreads = 1;
    for (const auto& [n, v] : s.ratio)
        if (median(v) > median(s.ratio[bestThreads])) bestThreads = n;
    // Also written at once, so that a run stopped part-way keeps what it measured.
    printRow(key, s);
    std::fflush(stdout);
    state.counters["best threads"] = bestThreads;
    state.counters["tokens/s there"] = median(s.rate[bestThreads]);
}

void BM_PromptThreads(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    Loaded l(shape);
    l.prompt(1, 8);
    sweep(state, std::string("prompt ") + shapes[shape].name, [&](int n) { return l.prompt(n, promptTokens); });
}
BENCHMARK(BM_PromptThreads)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_GenerationThreads(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    Loaded l(shape);
    l.generate(1);
    sweep(state, std::string("generation ") + shapes[shape].name, [&](int n) { return l.generate(n); });
}
BENCHMARK(BM_GenerationThreads)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The helper with the threads it chooses, a prompt of about 256 tokens and 32 generated ones (timed by
// the helper's summary), taking turns with the loop at the same thread counts.
void BM_HelperAgainstLoop(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    Loaded l(shape);
    MLXRunnerTest::HelperProcess h;
    h.send(json{{"id", 1}, {"op", "hello"}, {"hello", {{"protocolVersion", 1}, {"client", "bench"}}}});
    h.until(1);
    h.send(json{{"id", 2}, {"op", "load"}, {"load", {{"modelID", "f16"}, {"directory", model(shape).string()}, {"contextLength", 2048}}}});
    h.until(2);
    const auto choice = MLXRunner::chooseThreads(llama_model_size(l.m), cores());
    std::string text;
    for (int i = 0; i < 70; ++i) text += "ab ";
    std::uint64_t id = 3;
    Turns& g = turns()[std::string("generation ") + shapes[shape].name];
    Turns& p = turns()[std::string("prompt ") + shapes[shape].name];
    g.threads = choice.generation;
    p.threads = choice.prompt;
    for (auto _ : state) {
        for (int r = 0; r < rounds + 1; ++r) {
            // The request's number first, so that no stored prefix is reused.
            json req = {{"messages", json::array({{{"role", "user"}, {"text", std::to_string(id) + " " + text}, {"toolCalls", json::array()}}})},
                        {"tools", json::array()}, {"stop", json::array()}, {"thinking", false}, {"responseFormat", "text"},
                        {"temperature", 0}, {"maxTokens", generatedTokens}};
            h.send(json{{"id", id}, {"op", "generate"}, {"generate", req}});
            const auto summary = h.until(id++).back()["summary"];
            const double helperPrompt = summary.value("promptTokensPerSecond", 0.0);
            const double helperGeneration = summary.value("generationTokensPerSecond", 0.0);
            // The loop generates after a prompt of the helper's length, so that both attend to as many
            // positions.
            const int prompted = summary.value("promptTokens", promptTokens);
            const double loopPrompt = l.prompt(choice.prompt, prompted);
            const double loopGeneration = l.generate(choice.generation, prompted);
            if (r == 0) continue;  // the first turn warms both
            g.helper.push_back(helperGeneration), g.loop.push_back(loopGeneration), g.ratio.push_back(helperGeneration / loopGeneration);
            p.helper.push_back(helperPrompt), p.loop.push_back(loopPrompt), p.ratio.push_back(helperPrompt / loopPrompt);
        }
    }
    state.counters["generation × loop"] = median(g.ratio);
    state.counters["prompt × loop"] = median(p.ratio);
}
BENCHMARK(BM_HelperAgainstLoop)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void printRow(const std::string& key, const Sweep& s) {
    std::printf("%-18s", key.c_str());
    for (const int n : threadCounts()) {
        const auto r = s.rate.find(n);
        if (r == s.rate.end()) continue;
        char cell[32];
        std::snprintf(cell, sizeof cell, "%.0f (%.2f)", median(r->second), median(s.ratio.at(n)));
        std::printf(" %14s", cell);
    }
    std::printf("\n");
}

void printTables() {
    const auto counts = threadCounts();
    std::printf("\nMedians of %d rounds; a cell is tokens/s (× the round's best). Physical cores in use: %d.\n", rounds, cores());
    std::printf("%-18s", "");
    for (const int n : counts) std::printf(" %14d", n);
    std::printf("\n");
    for (const auto& [key, s] : sweeps()) printRow(key, s);
    if (turns().empty()) return;
    std::printf("\nThe helper against the loop at the helper's threads, medians of %d turns:\n", rounds);
    for (const auto& [key, t] : turns())
        std::printf("%-18s %2d threads: helper %.0f tokens/s, loop %.0f, ratio %.2f\n", key.c_str(), t.threads,
                    median(t.helper), median(t.loop), median(t.ratio));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTables();
    return 0;
}
