// The dataset grid on a 10,000,000-row table, each figure a ratio against a baseline measured in the same
// turns: the first page against DuckDB's bare LIMIT 200, a page at offset 9,000,000 against offset 0, a
// sorted page at 50 % against page 0 of the same order, pages of an SQL source against pages of an equal
// stored table, a 100,000-row copy of alternating runs against one run, and a pivot refresh against the
// pivot engine alone. Cancel latency is reported as its 99th percentile in milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"
#include "FeatureData/Core/DatasetGridModel.hpp"
#include "FeatureData/Pivot/PivotController.hpp"
#include "FeatureData/Pivot/PivotZones.hpp"
#include "in_turns.hpp"

namespace {

using namespace FeatureData;
// Has to equal the count in the range() of the SELECT below: the grid model is told this row
// count, and the halfway offset is taken from it.
constexpr std::int64_t rows = 10'000'000;
// The body of a SELECT, used both behind CREATE TABLE AS and as the query of a dataset. DuckDB
// lists count from 1, hence the 1 + in the region index. For id 5 the index is 1 + 5 % 4 = 2, so
// 'South', and the amount is 39595 / 4.0 = 9898.75. As 7919 shares no factor with 100000, each
// amount occurs exactly 100 times in the ten million rows, so a sort by it meets many ties.
const char* table =
    "SELECT range AS id, ['North','South','East','West'][1 + range % 4] AS region, (range * 7919) % 100000 / 4.0 AS amount "
    "FROM range(10000000)";

// Built on the first call and shared by the benchmarks that call it afterwards. They call it ahead
// of their turns, so making the tables is not part of a figure.
std::shared_ptr<DiduzData::DataEngine> engine() {
    static auto e = [] {
        auto e = DiduzData::DataEngine::open();
        std::string create = "CREATE TABLE t AS ";
        create.append(table);
        e->execute(create);
        // Equal rows under a second name, so that the SQL source can read t while its baseline
        // reads a table of its own.
        e->execute("CREATE TABLE t2 AS SELECT * FROM t");
        return e;
    }();
    return e;
}

// Called before the turns, so that a page's time does not include finding the schema.
std::vector<DiduzData::ColumnInfo> schemaOf(EnginePageProvider& p, const GridQuery& q) { return p.schema(q.source); }

void PageZeroAgainstBareLimit(benchmark::State& state) {
    auto e = engine();
    EnginePageProvider p(e);
    const GridQuery q{GridSource::dataset("t"), {}, {}};
    const auto s = schemaOf(p, q);
    // Both sides run on the same engine and ask for the same 200 rows; the ratio shows what the
    // page provider adds to the plain statement.
    ZelkBench::inTurns(state, "grid_ms", "limit_ms", [&] { benchmark::DoNotOptimize(p.page(q, s, 0, 200)); },
                       [&] { benchmark::DoNotOptimize(e->query("SELECT * FROM t LIMIT 200")); });
}

void UnsortedOffsetAgainstZero(benchmark::State& state) {
    auto e = engine();
    EnginePageProvider p(e);
    const GridQuery q{GridSource::dataset("t"), {}, {}};
    const auto s = schemaOf(p, q);
    // Rows 9,000,000 to 9,000,199 still lie inside the table, so both sides fetch a full page.
    ZelkBench::inTurns(state, "offset9M_ms", "offset0_ms", [&] { benchmark::DoNotOptimize(p.page(q, s, 9'000'000, 200)); },
                       [&] { benchmark::DoNotOptimize(p.page(q, s, 0, 200)); });
}

void SortedHalfwayAgainstPageZero(benchmark::State& state) {
    auto e = engine();
    EnginePageProvider p(e);
    const GridQuery q{GridSource::dataset("t"), {{"amount", false, std::nullopt}}, {}};
    const auto s = schemaOf(p, q);
    // Made ahead of the turns, as otherwise the first halfway page would carry the cost of the
    // ordering and distort the ratio.
    p.page(q, s, rows / 2, 200);  // orders once
    ZelkBench::inTurns(state, "half_ms", "page0_ms", [&] { benchmark::DoNotOptimize(p.page(q, s, rows / 2, 200)); },
                       [&] { benchmark::DoNotOptimize(p.page(q, s, 0, 200)); });
}

void SQLPagesAgainstStoredTable(benchmark::State& state) {
    auto e = engine();
    EnginePageProvider sql(e), stored(e);
    const GridQuery qs{GridSource::sql("SELECT * FROM t"), {}, {}}, qt{GridSource::dataset("t2"), {}, {}};
    const auto ss = schemaOf(sql, qs), st = schemaOf(stored, qt);
    sql.page(qs, ss, 0, 200);  // the relation, made once per generation
    std::int64_t k = 1;
    // Only the stored side advances k, so an SQL page followed by a stored page reads the same
    // offset: 200 for k = 1, then 400. Starting at 1 skips the page fetched above, and the largest
    // offset, 39,999 * 200 = 7,999,800, stays inside the table.
    ZelkBench::inTurns(state, "sql_ms", "stored_ms", [&] { benchmark::DoNotOptimize(sql.page(qs, ss, (k % 40000) * 200, 200)); },
                       [&] { benchmark::DoNotOptimize(stored.page(qt, st, (k++ % 40000) * 200, 200)); });
}

void CopyAlternatingRunsAgainstOneRun(benchmark::State& state) {
    Platform::MainQueue main;
    auto model = DatasetGridModel::make(main);
    model->load(GridSource::dataset("t"), std::make_shared<EnginePageProvider>(engine()), rows);
    model->waitUntilSettled(std::chrono::seconds(30));
    std::vector<std::pair<std::int64_t, std::int64_t>> alternate, one{{0, 100'000}};
    // Runs are half-open, so this gives 100,000 runs of one row each (0, 2, 4 up to 199,998), as
    // many rows as the single run holds.
    for (std::int64_t r = 0; r < 200'000; r += 2) alternate.emplace_back(r, r + 1);
    const auto copy = [&](const std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
        bool done = false;
        model->copyText(runs, std::nullopt, false, [&](Result<std::string> r) {
            benchmark::DoNotOptimize(r);
            done = true;
        });
        // copyText reports through its callback, so the wait belongs to the measured time; without
        // it only the start of the copy would be timed.
        main.runUntil([&] { return done; }, std::chrono::seconds(60));
    };
    ZelkBench::inTurns(state, "alternate_ms", "one_run_ms", [&] { copy(alternate); }, [&] { copy(one); });
}

void PivotRefreshAgainstEngine(benchmark::State& state) {
    DiduzEngine::bootstrap();
    Platform::MainQueue main;
    DiduzUI::Workspace registry;
    DiduzUI::SessionServices services;
    // The services hold plain pointers to the queue and the registry, which are therefore declared
    // before the session and destroyed after it.
    services.mainQueue = &main;
    services.workspace = &registry;
    auto session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"V"}),
                                                    false, "en_US", services);
    auto ws = DataWorkspace::of(*session);
    bool ready = false;
    // The session's workspace gets its own dataset t, apart from the table in engine() above.
    ws->createDataset("t", table, std::nullopt, [&](auto) { ready = true; });
    main.runUntil([&] { return ready; }, std::chrono::seconds(120));
    auto controller = PivotController::of(*session);
    DiduzData::Pivot::PivotSpec spec;
    spec.id = Platform::Uuid::random();
    spec.name = std::string(16, 'p');  // (a literal here trips a false -Wrestrict of GCC 12)
    spec.source = DiduzData::Pivot::DatasetSource{"t"};
    // Region on rows and amount as value give one group for each of the four regions.
    PivotEdit::add(spec, "region", DiduzData::DataType::string, PivotZone::rows);
    PivotEdit::add(spec, "amount", DiduzData::DataType::double_, PivotZone::values);
    std::optional<Platform::Uuid> id;
    // The new object's id arrives through the callback, and the refresh below addresses the pivot
    // by it.
    controller->create(spec.source, PivotDestination::at({0, 0}), spec, [&](Result<DiduzCore::SheetObject> r) {
        if (r) id = r->id;
    });
    main.runUntil([&] { return id.has_value(); }, std::chrono::seconds(60));
    auto e = ws->engine();
    ZelkBench::inTurns(
        state, "refresh_ms", "engine_ms",
        [&] {
            controller->refresh(*id);
            // refresh() is followed by a wait for both the controller and the workspace's
            // activities, so that the figure covers the whole refresh.
            main.runUntil([&] { return controller->isIdle() && ws->activities.empty(); }, std::chrono::seconds(60));
        },
        [&] {
            auto result = DiduzData::Pivot::PivotEngine::compute(spec, nullptr, *e);
            // The baseline renders the grid as well as computing it, on the same engine and with
            // the same spec.
            benchmark::DoNotOptimize(DiduzData::Pivot::PivotEngine::renderGrid(result, spec));
        });
    DataWorkspace::close(*session);
}

void CancelLatency(benchmark::State& state) {
    DiduzEngine::bootstrap();
    Platform::MainQueue main;
    DiduzUI::Workspace registry;
    DiduzUI::SessionServices services;
    services.mainQueue = &main;
    services.workspace = &registry;
    auto session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"V"}),
                                                    false, "en_US", services);
    auto ws = DataWorkspace::of(*session);
    std::vector<double> ms;
    for (auto _ : state) {
        // Atomic because the job sets it on another thread: the loop that waits for it does not
        // run the main queue.
        std::atomic<bool> started{false};
        bool done = false;
        const auto id = ws->run<int>("long", [&](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
            started = true;
            e.query("SELECT count(*) FROM range(100000000000) a");
            return 0;
        }, [&](Result<int>) { done = true; });
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The flag is raised just before the query is called, so this pause lets the statement get
        // under way before it is cancelled.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto t0 = std::chrono::steady_clock::now();
        ws->cancel(id);
        // The latency runs until the callback has been delivered on the main queue, not merely
        // until the statement stops. The callback ignores its result, so a cancelled job ends the
        // wait too.
        main.runUntil([&] { return done; }, std::chrono::seconds(30));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // The index needs the sorted order. With 40 samples, 40 * 0.99 = 39.6 is cut to 39, the last
    // one, so the figure reported is the slowest cancel.
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, static_cast<std::size_t>(ms.size() * 0.99))];
    state.counters["median_ms"] = ZelkBench::median(ms);
    DataWorkspace::close(*session);
}

}  // namespace

// With a fixed iteration count Google Benchmark does not first probe for a suitable one, which
// would repeat the set-up in front of the turns.
BENCHMARK(PageZeroAgainstBareLimit)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(UnsortedOffsetAgainstZero)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(SortedHalfwayAgainstPageZero)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLPagesAgainstStoredTable)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAlternatingRunsAgainstOneRun)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(PivotRefreshAgainstEngine)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(CancelLatency)->Iterations(40)->Unit(benchmark::kMillisecond);
