// The assistant pane's costs, each against a baseline run in turns with it (ratios of medians):
// - a refresh whose inputs did not change against an empty turn of the main queue (the pane calls it on
//   every revision of its window and every keystroke in its request field);
// - the context of a 400,000-cell block (the table profile a describe task sends) built from a snapshot
//   against a raw scan of the block's values, and the part of it the main thread does (taking the
//   snapshot) against that same scan.

#include <benchmark/benchmark.h>

#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIntelligence/tests/support/ScriptedBackend.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureIntelligence/AssistantModel.hpp"
#include "FeatureIntelligence/SnapshotContext.hpp"
#include "in_turns.hpp"

namespace {

using namespace DiduzCore;
using namespace FeatureIntelligence;

struct Window {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    std::shared_ptr<AssistantModel> model;

    // A block of `rows` × 4 numbers under a header row.
    explicit Window(std::int64_t rows) {
        DiduzEngine::bootstrap();
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"Data"}), true, "en_US", services);
        session->perform("Fixture", DiduzUI::MutationOrigin::interface, [&](CalcEngine& e) {
            const char* names[] = {"Region", "Units", "Price", "Revenue"};
            for (int c = 0; c < 4; ++c) e.set(0, 0, c, CellInput::value(Value::text(names[c])));
            for (std::int64_t r = 1; r <= rows; ++r)
                for (int c = 0; c < 4; ++c) e.set(0, r, c, CellInput::value(Value::num(double((r * 7 + c * 13) % 1000))));
        });
        auto backend = std::make_shared<DiduzIntelligence::Testing::ScriptedBackend>();
        model = std::make_shared<AssistantModel>(
            std::make_shared<DiduzIntelligence::Intelligence>(backend, "en_US", FunctionRegistry::standard()));
    }
    double scan(const RangeRef& block) const {
        double sum = 0;
        const Sheet& sheet = *session->workbook().sheets[0];
        for (std::int64_t r = block.r0; r <= block.r1; ++r)
            for (std::int64_t c = block.c0; c <= block.c1; ++c) {
                const Value v = sheet.value(r, c);
                if (v.isNumber()) sum += v.asNumber();
            }
        return sum;
    }
};

void UnchangedRefreshAgainstAnEmptyTurn(benchmark::State& state) {
    Window w(200);
    w.session->select(RangeRef(1, 1, 1, 1), CellRef(1, 1));
    w.model->task.set(AssistantTask::describe);
    w.model->refresh(*w.session, true);
    w.main.runUntil([&] { return !w.model->isReadingContext.get(); }, std::chrono::seconds(30));
    ZelkBench::inTurns(
        state, "refreshMs", "emptyTurnMs", [&] { w.model->refresh(*w.session, false); },
        [&] {
            w.main.post([] {});
            w.main.processPending();
        });
}
BENCHMARK(UnchangedRefreshAgainstAnEmptyTurn)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void ProfileOf400kCellsAgainstARawScan(benchmark::State& state) {
    Window w(100'000 - 1);  // 100,000 rows × 4 columns with the header
    const RangeRef block(0, 0, 99'999, 3);
    SnapshotContext::Inputs in{AssistantTask::describe, SnapshotContext::take(*w.session), 0, block, CellRef(1, 1),
                               AssistantModel::limits(true), false, FunctionRegistry::standard()};
    ZelkBench::inTurns(
        state, "profileMs", "scanMs",
        [&] { benchmark::DoNotOptimize(SnapshotContext::build(in, AssistantModel::maxProfiledCells, AssistantModel::maxDocumentedCells)); },
        [&] { benchmark::DoNotOptimize(w.scan(block)); });
}
BENCHMARK(ProfileOf400kCellsAgainstARawScan)->Iterations(7)->Unit(benchmark::kMillisecond);

void MainThreadSnapshotAgainstARawScan(benchmark::State& state) {
    Window w(100'000 - 1);
    const RangeRef block(0, 0, 99'999, 3);
    ZelkBench::inTurns(
        state, "snapshotMs", "scanMs", [&] { benchmark::DoNotOptimize(SnapshotContext::take(*w.session)); },
        [&] { benchmark::DoNotOptimize(w.scan(block)); });
}
BENCHMARK(MainThreadSnapshotAgainstARawScan)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
