// The local model service on the tiny test model: the first token of a cold start through the service
// (spawn, hello, load, one decoded token) against the same helper driven directly over its pipes
// (ratio <= 1.10), and the model registry built from 100 cards with 10 installed, the store's listing
// included, against reading and decoding the 10 manifests (ratio <= 2).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>

#include "../apps/zelk-mlx-runner/tests/HelperProcess.hpp"
#include "../src/LocalModelRuntime/tests/support/TinyInstall.hpp"
#include "LocalModelRuntime/LocalAIService.hpp"
#include "in_turns.hpp"

namespace {

namespace fs = std::filesystem;
using namespace LocalModelRuntime;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const fs::path& folder() {
    static const fs::path f = fs::temp_directory_path() / ("zelk-bench-runtime-" + std::to_string(::getpid()));
    return f;
}

// A recommended 4 GiB catalogue card that can call tools.
LocalModelCard catalogueCard(const std::string& id) {
    LocalModelCard c = LocalModelRuntimeTest::tinyCard(id);
    c.files = {{"model.gguf", 4ll << 30, std::nullopt, std::nullopt}};
    c.totalBytes = 4ll << 30;
    c.parameterCount = 1'000'000'000;
    c.sheet.categories = {ModelCategory::recommended};
    c.capabilities = {LocalCapability::text, LocalCapability::tools};
    return c;
}

// A store holding the tiny model as "tiny", installed as the model manager would.
const ModelStore& tinyStore() {
    static const ModelStore store = [] {
        ModelStore s(folder() / "Models");
        LocalModelRuntimeTest::installTiny(s, "tiny");
        return s;
    }();
    return store;
}

double millisecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void BM_FirstTokenServiceVsPipes(benchmark::State& state) {
    const auto& store = tinyStore();
    const fs::path directory = store.directory("tiny");
    // The pipes get the requests the client writes: its sessions and cache limit with the load, and
    // the context the service's load decision grants with the generation.
    constexpr std::int64_t cacheLimit = 256ll << 20;
    std::vector<double> ours, theirs, ratios;
    bool serviceFirst = true;
    for (auto _ : state) {
        double serviceMs = 0, pipesMs = 0;
        auto throughService = [&] {
            RunnerConfiguration c;
            c.executable = ZELK_MLX_RUNNER_EXE;
            c.cacheLimitBytes = cacheLimit;
            const auto start = Clock::now();
            LocalAIService service(store.root(), std::make_shared<MLXRunnerClient>(c));
            service.load("tiny");
            LocalGenerationRequest r;
            r.modelID = "tiny";
            r.messages.push_back({MLXRunnerProtocol::WireMessage::Role::user, "Go on.", {}, std::nullopt, std::nullopt});
            r.options.temperature = 0;
            r.options.maxTokens = 1;
            service.stream(r, [&](const LocalStreamEvent& e) {
                if (e.kind == LocalStreamEvent::Kind::textDelta && serviceMs == 0) serviceMs = millisecondsSince(start);
            });
        };
        auto throughPipes = [&] {
            const auto start = Clock::now();
            MLXRunnerTest::HelperProcess h;
            h.send(json{{"id", 1}, {"op", "hello"}, {"hello", {{"protocolVersion", 1}, {"client", "bench"}}}});
            h.until(1);
            h.send(json{{"id", 2},
                        {"op", "load"},
                        {"load", {{"modelID", "tiny"}, {"directory", directory.string()}, {"maxSessions", 2},
                                  {"cacheLimitBytes", cacheLimit}}}});
            h.until(2);
            h.send(json{{"id", 3}, {"op", "generate"},
                        {"generate", {{"messages", json::array({{{"role", "user"}, {"text", "Go on."}, {"toolCalls", json::array()}}})},
                                      {"tools", json::array()}, {"stop", json::array()}, {"thinking", false},
                                      {"responseFormat", "text"}, {"temperature", 0}, {"maxTokens", 1}, {"contextLength", 4096}}}});
            while (auto reply = h.next())
                if ((*reply)["type"] == "delta" || (*reply)["type"] == "finished") break;
            pipesMs = millisecondsSince(start);
            h.until(3);
        };
        // Taken in alternating order, so that neither side always meets a warmer page cache.
        if (serviceFirst) throughService(), throughPipes();
        else throughPipes(), throughService();
        serviceFirst = !serviceFirst;
        ours.push_back(serviceMs);
        theirs.push_back(pipesMs);
        ratios.push_back(serviceMs / pipesMs);
    }
    state.counters["service_ms"] = ZelkBench::median(ours);
    state.counters["pipes_ms"] = ZelkBench::median(theirs);
    state.counters["ratio"] = ZelkBench::median(ratios);
}
BENCHMARK(BM_FirstTokenServiceVsPipes)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegistryVsManifests(benchmark::State& state) {
    ModelStore store(folder() / "Registry");
    std::vector<LocalModelCard> catalog;
    for (int i = 0; i < 100; ++i) catalog.push_back(catalogueCard("model-" + std::to_string(i)));
    store.prepare();
    for (int i = 0; i < 10; ++i) {
        const auto& card = catalog[static_cast<std::size_t>(i * 10)];
        const fs::path staging = store.stagingDirectory(card);
        fs::create_directories(staging);
        std::ofstream(staging / "model.gguf") << "weights";
        store.install(card, staging, {{"model.gguf", std::string(64, 'a')}}, std::chrono::sys_seconds{});
    }
    const LocalHardware hardware = LocalHardware::current();
    const MemorySituation situation{32ll << 30, 20ll << 30, MemoryPressure::normal, 0, 0};
    const CompatibilityEngine engine{MemoryGovernor{}, RuntimeSupport::installed()};
    std::size_t entries = 0;
    ZelkBench::inTurns(
        state, "registry_ms", "manifests_ms",
        [&] {
            const ModelRegistry registry(catalog, store.installed(), hardware, situation, engine, {}, {});
            entries += registry.entries().size();
        },
        [&] {
            for (int i = 0; i < 10; ++i) {
                std::ifstream in(store.directory("model-" + std::to_string(i * 10)) / ModelStore::manifestName);
                const std::string text((std::istreambuf_iterator<char>(in)), {});
                benchmark::DoNotOptimize(decodeManifest(text));
            }
        });
    benchmark::DoNotOptimize(entries);
}
BENCHMARK(BM_RegistryVsManifests)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Cleanup {
    ~Cleanup() { fs::remove_all(folder()); }
} cleanup;

}  // namespace
