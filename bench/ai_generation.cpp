// The AI generation service against same-run baselines:
// - route over a ledger of 100,000 usage records against route over an empty ledger, after the first call
//   (the ledger keeps its parsed records and reads only what was appended since);
// - prepare of a 200-message, 500 KB conversation against the token estimator over the same messages;
// - a descriptor lookup while another identity's model listing waits on its provider, against the same
//   lookup on an idle directory (no lock is held across the wait).
//
//   bench_ai_generation --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <atomic>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>

#include "DiduzAI/Detail/Files.hpp"
#include "DiduzAI/tests/support/AITesting.hpp"

using namespace DiduzAI;
using AITesting::model;
using HalyxCore::ModelRef;
using HalyxCore::ProviderKind;

namespace {

// Times three operations of the AI service, each beside a cheaper counterpart. The routing pair
// shares this fixture: its constructor lists twenty models and then writes a ledger file, and
// route() sends one fixed request through the service. The conversation pair feeds the same
// generated messages to prepare and to the bare estimator. The lookup pair runs one function with
// or without a listing held open on a second thread, coordinated by two atomic flags.
struct RoutingWorld {
    AITesting::World world;
    explicit RoutingWorld(int records) {
        std::vector<HalyxCore::ModelInfo> models;
        for (int i = 0; i < 20; ++i) models.push_back(model(ModelRef(ProviderKind::mlx, "model-" + std::to_string(i))));
        world.local->models = models;
        world.directory->models(ProviderIdentity(ProviderKind::mlx), 0, true);
        // Opening the stream creates the file even for zero records. It closes when the
        // constructor returns, which flushes the last lines before route() can read them.
        std::ofstream out(world.ledger->fileURL());
        for (int i = 0; i < records; ++i) {
            // Records lie one second apart and cycle through the twenty models, so 100,000 of them
            // give each model 5,000.
            auto r = UsageRecord::make(Platform::Uuid::random(), AITesting::at(1'700'000'000 + i), models[i % 20].ref, "served",
                                       HalyxCore::TokenUsage::make(1000, 200), 2.5, 0.3, 40.0 + i % 7,
                                       HalyxCore::StopReason::endOfTurn, std::nullopt, HalyxCore::CostEstimate::onDevice(),
                                       false, std::nullopt, std::string("agent"));
            out << Detail::dump(toJSON(r)) << '\n';
        }
    }
    void route() {
        const auto d = world.service->route(TaskRequirements(), RouterMode::fastestCompatible, {});
        benchmark::DoNotOptimize(d);
    }
};

void BM_RouteEmptyLedger(benchmark::State& state) {
    RoutingWorld w(0);
    // Untimed, as with the full ledger, so both loops measure repeat calls only.
    w.route();
    for (auto _ : state) w.route();
}

void BM_RouteLedger100k(benchmark::State& state) {
    RoutingWorld w(100'000);
    w.route();  // the first call reads the whole file
    for (auto _ : state) w.route();
}

HalyxCore::GenerationRequest conversation() {
    HalyxCore::GenerationRequest r;
    for (int i = 0; i < 200; ++i) {
        // Each sentence has 34 to 36 characters, so a text stops just past 2,500: message 0 ends
        // at 74 x 34 = 2,516, message 150 at 70 x 36 = 2,520.
        std::string text;
        while (text.size() < 2'500) text += "Row " + std::to_string(i) + " holds 1,234.50 in column C; ";
        r.messages.push_back(i % 2 ? HalyxCore::PromptMessage::assistant(text) : HalyxCore::PromptMessage::user(text));
    }
    return r;
}

void BM_PrepareConversation(benchmark::State& state) {
    AITesting::World w;
    DiduzGenerationRequest request;
    request.model = ModelRef(ProviderKind::mlx, "local");
    request.messages = conversation().messages;
    for (auto _ : state) benchmark::DoNotOptimize(w.service->prepare(request));
}

void BM_EstimateConversation(benchmark::State& state) {
    const auto messages = conversation().messages;
    for (auto _ : state) {
        std::int64_t total = 0;
        for (const auto& m : messages) total += HalyxCore::TokenEstimator::estimate(m);
        benchmark::DoNotOptimize(total);
    }
}

struct BlockedProvider : AITesting::ScriptedLocalProvider {
    std::atomic<bool> entered{false}, release{false};
    std::vector<HalyxCore::ModelInfo> listModels() override {
        // Set before the wait begins, so once lookups() sees it the listing is already inside the
        // provider call.
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {};
    }
};

void lookups(benchmark::State& state, bool busy) {
    AITesting::TempFolder folder;
    auto provider = std::make_shared<BlockedProvider>();
    auto settings = std::make_shared<ProviderSettingsStore>(folder.path);
    ProviderFactory factory(settings, std::make_shared<HalyxCore::InMemoryCredentialStore>(), nullptr, {provider});
    ModelDirectory directory(factory, folder.path);
    std::thread listing;
    if (busy) {
        listing = std::thread([&] { directory.models(ProviderIdentity(ProviderKind::mlx), 0, true); });
        while (!provider->entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const ModelRef ref(ProviderKind::openAI, "gpt-5");
    // In the busy case release is still false here, so every timed lookup overlaps the listing. A
    // lookup that waited for the listing would hang, because release is set only after this loop.
    for (auto _ : state) benchmark::DoNotOptimize(directory.descriptor(ref));
    // Must come before the join, which would otherwise wait forever for listModels() to return.
    provider->release = true;
    // In the idle case no thread was started, and joining an empty std::thread throws.
    if (listing.joinable()) listing.join();
}

void BM_DescriptorIdle(benchmark::State& state) { lookups(state, false); }
void BM_DescriptorDuringListing(benchmark::State& state) { lookups(state, true); }

}  // namespace

BENCHMARK(BM_RouteEmptyLedger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteLedger100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareConversation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EstimateConversation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DescriptorIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DescriptorDuringListing)->Unit(benchmark::kMicrosecond);
