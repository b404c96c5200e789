// The AI root's two per-request costs that grow with the user's data, each against its baseline in turns
// in the same run:
//   - the workspace snapshot of a window over a 200,000-cell sheet against Workbook::clone() of that
//     workbook (snapshot_ms, clone_ms, ratio; the snapshot reads no range of cells, so it must stay far
//     below a copy), and the snapshot taken from another thread (the hop to the main thread included)
//     against one empty turn of the main queue (hop_ms, turn_ms);
//   - today's spending over a 100,000-record usage ledger against an empty one, after the first call
//     (the ledger keeps its parsed tail, so a later call reads only what was appended).
//
//   bench_ai_host --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "in_turns.hpp"

#include "DiduzAIHost/AIServices.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzAIHost;

struct Window {
    Platform::MainQueue queue;
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handle =
        center->registerSession(session, DiduzHost::DocumentHooks::detached("Bench", session));

    explicit Window(std::int64_t cells) {
        auto& engine = session->engine();
        const std::int64_t cols = 100;
        for (std::int64_t i = 0; i < cells; ++i)
            engine.set(0, i / cols, i % cols, DiduzCore::CellInput::value(DiduzCore::Value::num(static_cast<double>(i))));
    }
};

std::shared_ptr<AIServices> root(const std::filesystem::path& folder, const std::shared_ptr<DiduzHost::CommandCenter>& center,
                                 Platform::MainQueue& queue) {
    auto env = AIEnvironment::app({"bench", "-ZELKTesting", "YES"});
    std::error_code ec;
    std::filesystem::remove_all(env.supportDirectory.parent_path(), ec);
    env.supportDirectory = folder / "AI";
    env.modelsDirectory = folder / "Models";
    env.center = center;
    env.mainQueue = &queue;
    return AIServices::make(std::move(env));
}

void BM_WorkspaceSnapshot200kCellsVsClone(benchmark::State& state) {
    Window w(200'000);
    AppWindows windows;
    windows.view = [](const DiduzHost::SessionWorkbookHandle&) { return std::optional(WindowView{0, {5, 5}, {0, 0, 1999, 99}}); };
    ZelkBench::inTurns(
        state, "snapshot_ms", "clone_ms",
        [&] { benchmark::DoNotOptimize(AppAgentWorkspaceProvider::snapshot(*w.handle, windows)); },
        [&] { benchmark::DoNotOptimize(w.session->workbook().clone()); });
}
BENCHMARK(BM_WorkspaceSnapshot200kCellsVsClone)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SnapshotFromAnotherThreadVsOneQueueTurn(benchmark::State& state) {
    Window w(200'000);
    TestSupport::TempDir dir{"zelk-bench-ai"};
    auto ai = root(dir.path, w.center, w.queue);
    std::thread main([&] { w.queue.run(); });
    const auto provider = ai->workspace(w.handle->id());
    ZelkBench::inTurns(
        state, "hop_ms", "turn_ms", [&] { benchmark::DoNotOptimize(provider->snapshotFromAnyThread()); },
        [&] { AppAgentWorkspaceProvider::onMain(w.queue, [] { return 0; }); });
    w.queue.stop();
    main.join();
}
BENCHMARK(BM_SnapshotFromAnotherThreadVsOneQueueTurn)->Unit(benchmark::kMillisecond)->Iterations(200);

void writeLedger(const std::filesystem::path& folder, std::int64_t records) {
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / DiduzAI::UsageLedger::fileName);
    const auto now = std::chrono::system_clock::now();
    for (std::int64_t i = 0; i < records; ++i) {
        DiduzAI::UsageRecord r;
        r.id = Platform::Uuid::random();
        r.startedAt = std::chrono::time_point_cast<HalyxCore::Date::duration>(now - std::chrono::seconds(records - i));
        r.modelID = "gpt-bench";
        r.costUSD = 0.001;
        r.costKind = DiduzAI::UsageRecord::CostKind::reported;
        out << DiduzAI::toJSON(r).dump() << '\n';
    }
}

void BM_SpentToday100kRecordsVsEmpty(benchmark::State& state) {
    Platform::MainQueue queue;
    auto center = DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    TestSupport::TempDir full{"zelk-bench-ledger"}, empty{"zelk-bench-ledger"};
    writeLedger(full.path / "AI", 100'000);
    writeLedger(empty.path / "AI", 0);
    auto big = root(full.path, center, queue), none = root(empty.path, center, queue);
    const auto now = std::chrono::system_clock::now();
    big->spentTodayUSD(now);  // the first call parses the file; later ones read only what was appended
    none->spentTodayUSD(now);
    ZelkBench::inTurns(
        state, "ledger_100k_ms", "empty_ms", [&] { benchmark::DoNotOptimize(big->spentTodayUSD(now)); },
        [&] { benchmark::DoNotOptimize(none->spentTodayUSD(now)); });
}
BENCHMARK(BM_SpentToday100kRecordsVsEmpty)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
