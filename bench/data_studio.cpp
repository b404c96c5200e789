// The two studios against what they are built on, each figure a ratio against a baseline measured in the
// same turns: the Transform preview ready after the last edit of a step against one validation, a count
// and a first page done directly; the preview after three quick edits, debounce included, against one
// edit validated at once; preview pages 2..n against pages of an equal stored table, and the first
// page against the CREATE TABLE AS of the same query; a 1,000,000-row import through the Data Studio
// against the engine's import alone; and an insert of 1,000,000 cells against writing them into the cell
// store directly.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Transform/TransformStudioModel.hpp"
#include "in_turns.hpp"

namespace {

using namespace FeatureData;
namespace T = DiduzData::Transform;

// One window's data side over a fresh workbook and a private main queue.
struct Window {
    Platform::MainQueue main;
    DiduzUI::Workspace registry;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zelk-bench-studio-" + std::to_string(::getpid()));
    Window() {
        std::filesystem::create_directories(folder);
        ::setenv("ZELK_DIDUZ_SUPPORT_DIR", folder.c_str(), 1);
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &registry;
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), false,
                                                   "en_US", services);
    }
    ~Window() {
        DataWorkspace::close(*session);
        main.processPending();
        std::filesystem::remove_all(folder);
    }
    std::shared_ptr<DataWorkspace> ws() { return DataWorkspace::of(*session); }
    void until(const std::function<bool()>& done) {
        if (!main.runUntil(done, std::chrono::seconds(60))) throw std::runtime_error("the window did not settle");
    }
};

// Never destroyed: the process-wide timer and queue threads the models use may be gone by then.
Window& window() {
    static Window& w = *new Window;
    static bool made = [] {
        auto e = w.ws()->engine();
        e->execute("CREATE TABLE sales AS SELECT range AS id, ['North','South','East','West'][1 + range % 4] AS region, "
                   "(range * 7919) % 1000 AS amount FROM range(2000000)");
        w.ws()->refreshDatasets();
        w.until([] { return w.ws()->info("sales") != nullptr; });
        return true;
    }();
    (void)made;
    return w;
}

T::TransformPipeline pipeline() {
    T::TransformPipeline p;
    p.id = Platform::Uuid::random();
    p.name = "bench";
    p.source = T::DatasetSource{"sales"};
    DiduzData::FilterCondition c{"amount", DiduzData::CompareOp::greater, {DiduzData::DataValue::integer(10)}, false};
    p.steps = {T::Steps::Filter{{DiduzData::FilterGroup::Mode::all, {c}}}, T::Steps::CalculatedColumn{"twice", "amount * 2"},
               T::Steps::Sort{{{"id", false, std::nullopt}}}};
    return p;
}

void PreviewAfterLastEditAgainstValidationCountAndPage(benchmark::State& state) {
    auto& w = window();
    auto model = TransformStudioModel::of(*w.session);
    model->adopt(pipeline(), 2);
    model->waitUntilSettled(std::chrono::seconds(60));
    std::int64_t limit = 10;
    auto e = w.ws()->engine();
    ZelkBench::inTurns(
        state, "preview_ms", "direct_ms",
        [&] {
            // The edit as the form reports it, the debounce left out: the figure is the work after it.
            auto draft = *model->draft;
            draft.values["keys"] = FieldValue::rows({FieldRow{{"column", FieldValue::text("id")},
                                                              {"direction", FieldValue::text(++limit % 2 ? "asc" : "desc")},
                                                              {"nulls", FieldValue::text("default")}}});
            model->update(draft);
            model->revalidate(false, {});
            w.until([&] {
                if (!model->isSettled()) return false;
                model->preview()->value(0, 0);  // the grid asks for the first page as a view would
                return model->preview()->isLoaded(0);
            });
        },
        [&] {
            auto p = *model->current();
            T::Compiler::validate(p, *e);
            const auto sql = T::Compiler::sql(p, std::nullopt, *e);
            e->query("SELECT count(*) FROM (" + sql + "\n)");
            EnginePageProvider provider(e);
            const GridQuery q{GridSource::sql(sql), {}, {}};
            const auto schema = provider.schema(q.source);
            benchmark::DoNotOptimize(provider.page(q, schema, 0, 200));
        });
}

// A step's form typed into as a user types: three edits 0.1 s apart. From the last edit, the time until
// the validation starts (the form's debounce) and until the preview's first page is ready, against one
// edit validated at once; "ratio" divides the preview's time by the undelayed time plus the 280 ms the
// form waits. "validations" counts the validations the three edits started (one, after the last).
void PreviewAfterTypingAgainstAnUndelayedEdit(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto& w = window();
    auto model = TransformStudioModel::of(*w.session);
    model->adopt(pipeline(), 2);
    model->waitUntilSettled(std::chrono::seconds(60));
    bool descending = false;
    const auto edit = [&] {
        auto draft = *model->draft;
        descending = !descending;
        draft.values["keys"] = FieldValue::rows({FieldRow{{"column", FieldValue::text("id")},
                                                          {"direction", FieldValue::text(descending ? "desc" : "asc")},
                                                          {"nulls", FieldValue::text("default")}}});
        model->update(draft);
    };
    // Runs the window until the preview shows its first page, counting the validations that start meanwhile.
    int validations = 0;
    std::optional<Clock::time_point> started;
    const auto previewReady = [&] {
        bool was = model->validating;
        w.until([&] {
            if (model->validating && !was) {
                ++validations;
                if (!started) started = Clock::now();
            }
            was = model->validating;
            if (!model->isSettled()) return false;
            model->preview()->value(0, 0);  // the grid asks for the first page as a view would
            return model->preview()->isLoaded(0);
        });
    };
    std::vector<double> debounce, typed, undelayed, ratios, counts;
    for (auto _ : state) {
        validations = 0;
        started.reset();
        for (int i = 0; i < 3; ++i) {
            if (i) w.main.runUntil([] { return false; }, std::chrono::milliseconds(100));
            edit();
        }
        const auto last = Clock::now();
        previewReady();
        typed.push_back(ms(Clock::now() - last));
        debounce.push_back(started ? ms(*started - last) : 0.0);
        counts.push_back(validations);

        edit();
        const auto at = Clock::now();
        model->revalidate(false, {});
        previewReady();
        undelayed.push_back(ms(Clock::now() - at));
        ratios.push_back(typed.back() / (undelayed.back() + 280.0));
    }
    state.counters["debounce_ms"] = ZelkBench::median(debounce);
    state.counters["preview_after_typing_ms"] = ZelkBench::median(typed);
    state.counters["undelayed_ms"] = ZelkBench::median(undelayed);
    state.counters["validations"] = ZelkBench::median(counts);
    state.counters["ratio"] = ZelkBench::median(ratios);
}

void PreviewPagesAgainstStoredTable(benchmark::State& state) {
    auto& w = window();
    auto e = w.ws()->engine();
    const auto sql = T::Compiler::sql(pipeline(), std::nullopt, *e);
    e->execute("CREATE OR REPLACE TABLE stored AS " + sql);
    EnginePageProvider preview(e), stored(e);
    const GridQuery qp{GridSource::sql(sql), {}, {}}, qs{GridSource::dataset("stored"), {}, {}};
    const auto sp = preview.schema(qp.source), ss = stored.schema(qs.source);
    preview.page(qp, sp, 0, 200);  // the relation of the preview's generation is made once
    std::int64_t page = 1;
    ZelkBench::inTurns(state, "preview_page_ms", "stored_page_ms", [&] { benchmark::DoNotOptimize(preview.page(qp, sp, 200 * page, 200)); },
                       [&] { benchmark::DoNotOptimize(stored.page(qs, ss, 200 * page++, 200)); });
}

void PreviewFirstPageAgainstCTAS(benchmark::State& state) {
    auto& w = window();
    auto e = w.ws()->engine();
    const auto sql = T::Compiler::sql(pipeline(), std::nullopt, *e);
    ZelkBench::inTurns(
        state, "first_page_ms", "ctas_ms",
        [&] {
            EnginePageProvider preview(e);
            const GridQuery q{GridSource::sql(sql), {}, {}};
            const auto s = preview.schema(q.source);
            benchmark::DoNotOptimize(preview.page(q, s, 0, 200));
        },
        [&] { e->execute("CREATE OR REPLACE TABLE ctas AS " + sql); });
}

void ImportThroughStudioAgainstEngine(benchmark::State& state) {
    auto& w = window();
    const auto csv = w.folder / "million.csv";
    {
        std::ofstream out(csv);
        out << "id,region,amount\n";
        for (int i = 0; i < 1'000'000; ++i) out << i << ",R" << (i % 4) << "," << (i % 1000) << "\n";
    }
    auto studio = DataStudioModel::of(*w.session);
    studio->showProfile = false;  // the profile is work of its own, queued after the import
    auto e = w.ws()->engine();
    int n = 0;
    ZelkBench::inTurns(
        state, "studio_ms", "engine_ms",
        [&] {
            studio->importDraft.reset();
            studio->prepareImport(csv);
            w.until([&] { return studio->importDraft.has_value(); });
            studio->importDraft->name = "studio_" + std::to_string(n);
            studio->confirmImport();
            w.until([&] { return !studio->importDraft && !studio->importRunning() && w.ws()->activities.empty(); });
        },
        [&] { e->importFile(csv, "engine_" + std::to_string(n++), DiduzData::DataFileFormat::csv, {}); });
}

void InsertMillionCellsAgainstCellStore(benchmark::State& state) {
    auto& w = window();
    auto studio = DataStudioModel::of(*w.session);
    auto e = w.ws()->engine();
    const std::string sql = "SELECT * FROM sales LIMIT 333333";  // 3 columns: 999,999 cells and the header
    const auto table = e->query(sql);
    ZelkBench::inTurns(
        state, "insert_ms", "cellstore_ms",
        [&] {
            studio->beginInsert(sql, "Bench", InsertDraft::Target::newSheet);
            w.until([&] { return studio->insertDraft && studio->insertDraft->rows; });
            studio->confirmInsert();
            w.until([&] { return !studio->insertDraft; });
        },
        [&] {
            // The same rows written straight into the cell store of the window's first sheet.
            w.session->perform("Bench", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& calc) {
                benchmark::DoNotOptimize(DiduzData::SheetExchange::materialize(table, calc, 0, {0, 0}, true, false));
            });
        });
}

}  // namespace

BENCHMARK(PreviewAfterLastEditAgainstValidationCountAndPage)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(PreviewAfterTypingAgainstAnUndelayedEdit)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(PreviewPagesAgainstStoredTable)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(PreviewFirstPageAgainstCTAS)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(ImportThroughStudioAgainstEngine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(InsertMillionCellsAgainstCellStore)->Unit(benchmark::kMillisecond)->Iterations(3);
