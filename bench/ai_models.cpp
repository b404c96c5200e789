// The model manager's two costs that grow with what arrives from outside, each against its baseline in
// the same run:
//   - the usage report of a 100,000-record ledger (a fresh ledger reads and decodes the file, then the
//     report sums it by provider, model and day) against the same read of the file alone (report_ms,
//     parse_ms, ratio; the goal is ratio <= 1.2), and the summing alone (make_ms);
//   - load progress reported by a thread as fast as it can for one second, against what reaches the
//     model (reports, deliveries, per_second, ratio = deliveries / reports; the goal is per_second <= 20).
//
//   bench_ai_models --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "in_turns.hpp"

#include "AIModelsUI/ModelManagerModel.hpp"
#include "AIModelsUI/UsageReport.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace AIModelsUI;

constexpr const char* zone = "Europe/Berlin";

void writeLedger(const std::filesystem::path& dir, int count) {
    std::ofstream out(dir / "ai-usage.jsonl");
    const HalyxCore::ProviderKind kinds[] = {HalyxCore::ProviderKind::openAI, HalyxCore::ProviderKind::anthropic,
                                             HalyxCore::ProviderKind::mlx, HalyxCore::ProviderKind::google};
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
    for (int i = 0; i < count; ++i) {
        DiduzAI::UsageRecord r;
        r.id = Platform::Uuid::random();
        r.startedAt = start + std::chrono::seconds(i * 25);
        r.provider = kinds[i % 4];
        r.modelID = "model-" + std::to_string(i % 12);
        r.inputTokens = 100 + i % 900;
        r.outputTokens = 50 + i % 300;
        r.durationSeconds = 1.5;
        r.costUSD = 0.0004 * (i % 7);
        r.costKind = i % 4 == 2 ? DiduzAI::UsageRecord::CostKind::onDevice : DiduzAI::UsageRecord::CostKind::reported;
        if (i % 50 == 0) r.errorCategory = "timeout";
        out << DiduzAI::toJSON(r).dump() << '\n';
    }
}

void BM_UsageReport100kVsParse(benchmark::State& state) {
    TestSupport::TempDir dir;
    writeLedger(dir.path, 100'000);
    std::size_t rows = 0;
    ZelkBench::inTurns(
        state, "report_ms", "parse_ms",
        [&] {
            DiduzAI::UsageLedger ledger(dir.path, zone);  // fresh: reads the whole file
            const auto report = UsageReport::make(ledger.records(), zone);
            rows = report.byDay.size() + report.byModel.size();
            benchmark::DoNotOptimize(report);
        },
        [&] {
            DiduzAI::UsageLedger ledger(dir.path, zone);  // the same read, without the report
            benchmark::DoNotOptimize(ledger.records());
        });
    DiduzAI::UsageLedger ledger(dir.path, zone);
    const auto records = ledger.records();
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(UsageReport::make(records, zone));
    state.counters["make_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() / 5;
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_UsageReport100kVsParse)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadProgressReachesTheModelAtMost20TimesASecond(benchmark::State& state) {
    auto env = DiduzAIHost::AIEnvironment::app({"bench", "-ZELKTesting", "YES"});
    const auto folder = env.supportDirectory.parent_path();
    Platform::MainQueue queue;
    env.mainQueue = &queue;
    auto ai = DiduzAIHost::AIServices::make(std::move(env));
    double reports = 0, deliveries = 0, seconds = 0;
    for (auto _ : state) {
        ModelManagerModel::Options o;
        o.queue = &queue;
        auto model = ModelManagerModel::make(ai, std::nullopt, o);
        model->activity.set({{"tiny", ModelActivity::loading()}});
        auto progress = model->loadProgress("tiny");
        std::atomic<bool> done{false};
        std::uint64_t sent = 0;
        const auto begin = std::chrono::steady_clock::now();
        std::thread service([&] {
            while (!done.load(std::memory_order_relaxed)) progress(static_cast<double>(++sent % 1000) / 1000.0);
        });
        queue.runFor(std::chrono::seconds(1));
        done = true;
        service.join();
        queue.runFor(std::chrono::milliseconds(20));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        reports += static_cast<double>(sent);
        deliveries += static_cast<double>(model->progressDeliveries());
    }
    state.counters["reports"] = reports / static_cast<double>(state.iterations());
    state.counters["deliveries"] = deliveries / static_cast<double>(state.iterations());
    state.counters["per_second"] = deliveries / seconds;
    state.counters["ratio"] = deliveries / reports;
    ai.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_LoadProgressReachesTheModelAtMost20TimesASecond)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
