// The window's conditional effects, filters and duplicate removal against the engine work they wrap,
// each run in turns with its baseline (ratios of medians):
// - a cold effects request for a 60 × 30 window with 5 rules over 200k rows against the rule engine's own
//   evaluation of that window; a repeated request, and a scroll by one screen, against the same baseline;
// - applying a filter over 1M rows against computing its hidden rows alone;
// - removing duplicates from 500k rows of alternating pairs against a block with a single duplicate;
// - the validation pane's scan for invalid cells over 1M validated cells against a walk of the stored cells;
// - the table pane's column profiles of 1M rows of 20 columns against one walk of those cells;
// - the filter popover's distinct values of 1M rows holding 100k distinct texts against counting them in a
//   hash map.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_map>

#include "Audit/Rules/ConditionalFormatter.hpp"
#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAudit/Rules/ConditionalEffectsAdapter.hpp"
#include "FeatureAudit/Tables/DataActions.hpp"
#include "FeatureAudit/Validation/ValidationActions.hpp"
#include "in_turns.hpp"

namespace {

using namespace DiduzCore;
using namespace FeatureAudit;

struct Session {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    explicit Session(WorkbookPtr wb) {
        DiduzEngine::bootstrap();
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::move(wb), true, "en_US", services);
    }
};

// 200k rows of 30 columns of numbers; five rules over the first five columns.
WorkbookPtr ruledSheet() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    auto& sheet = *wb->sheets[0];
    constexpr std::int64_t rows = 200'000;
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < 30; ++c) sheet.data.cells.set(r, c, Cell(Value::num(static_cast<double>((r * 7919 + c * 31) % 1000))));
    auto& rules = sheet.meta().conditionalFormats;
    const auto all = [](std::int64_t c) { return std::vector<RangeRef>{RangeRef(0, c, rows - 1, c)}; };
    DiffStyle bold(true, {}, {}, {});
    rules.emplace_back(all(0), ConditionalRuleKind::cellIs("greaterThan", {"500"}), bold, 0);
    rules.emplace_back(all(1), ConditionalRuleKind::top(10, true, false), bold, 1);
    rules.emplace_back(all(2), ConditionalRuleKind::colorScale({ScalePoint("min", std::nullopt, RGBA(0xF8696BFFu)),
                                                                ScalePoint("max", std::nullopt, RGBA(0x63BE7BFFu))}),
                       DiffStyle(), 2);
    rules.emplace_back(all(3), ConditionalRuleKind::dataBar(ScalePoint("min"), ScalePoint("max"), RGBA(0x2F6FEBFFu)), DiffStyle(), 3);
    rules.emplace_back(all(4), ConditionalRuleKind::iconSet("3Arrows", {ScalePoint("percent", "0"), ScalePoint("percent", "33"),
                                                                        ScalePoint("percent", "67")}, false),
                       DiffStyle(), 4);
    return wb;
}

Session& ruled() {
    static Session s(ruledSheet());
    return s;
}

std::weak_ptr<const void> ownedBy(const std::shared_ptr<int>& token) { return token; }

const RangeRef screen(100'000, 0, 100'059, 29);

void BM_EffectsColdAgainstFormatter(benchmark::State& state) {
    auto& s = ruled();
    auto& engine = s.session->engine();
    auto token = std::make_shared<int>(0);
    ZelkBench::inTurns(
        state, "adapterMs", "formatterMs",
        [&] {
            ConditionalEffectsAdapter adapter([&](const auto&, const auto&) { return ownedBy(token); });
            benchmark::DoNotOptimize(engine.read([&] { return adapter.effects(s.session->workbook(), engine, 0, screen, 1); }));
        },
        [&] {
            Audit::ConditionalFormatter formatter(engine);
            benchmark::DoNotOptimize(formatter.effects(0, screen));
        });
}
BENCHMARK(BM_EffectsColdAgainstFormatter)->Unit(benchmark::kMillisecond)->Iterations(7);

// A repeat of the same window, and the window one screen further down, each after a cold request for the
// window (untimed), against a cold formatter.
void BM_EffectsRepeatAndScroll(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto& s = ruled();
    auto& engine = s.session->engine();
    auto token = std::make_shared<int>(0);
    ConditionalEffectsAdapter adapter([&](const auto&, const auto&) { return ownedBy(token); });
    const bool scroll = state.range(0) == 1;
    const RangeRef next = scroll ? RangeRef(screen.r0 + 60, 0, screen.r1 + 60, 29) : screen;
    std::int64_t revision = 0;
    std::vector<double> oursMs, theirsMs, ratios;
    for (auto _ : state) {
        ++revision;  // a fresh cache each turn
        engine.read([&] { return adapter.effects(s.session->workbook(), engine, 0, screen, revision); });
        const auto start = Clock::now();
        benchmark::DoNotOptimize(engine.read([&] { return adapter.effects(s.session->workbook(), engine, 0, next, revision); }));
        const auto middle = Clock::now();
        Audit::ConditionalFormatter formatter(engine);
        benchmark::DoNotOptimize(formatter.effects(0, screen));
        const auto end = Clock::now();
        oursMs.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        theirsMs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        ratios.push_back(oursMs.back() / theirsMs.back());
    }
    state.counters[scroll ? "scrollMs" : "repeatMs"] = ZelkBench::median(oursMs);
    state.counters["formatterMs"] = ZelkBench::median(theirsMs);
    state.counters["ratio"] = ZelkBench::median(ratios);
}
BENCHMARK(BM_EffectsRepeatAndScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7);

// 1M rows: a text column of 100k distinct values and a number column.
Session& filtered() {
    static Session s([] {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
        auto& cells = wb->sheets[0]->data.cells;
        cells.set(0, 0, Cell(Value::text("Key")));
        cells.set(0, 1, Cell(Value::text("Amount")));
        for (std::int64_t r = 1; r <= 1'000'000; ++r) {
            cells.set(r, 0, Cell(Value::text("k" + std::to_string(r % 100'000))));
            cells.set(r, 1, Cell(Value::num(static_cast<double>(r % 997))));
        }
        return wb;
    }());
    return s;
}

void BM_SetFilterAgainstFilteredRows(benchmark::State& state) {
    auto& s = filtered();
    const DataTarget target{RangeRef(0, 0, 1'000'000, 1), true, std::nullopt, std::nullopt, {"Key", "Amount"}};
    const auto above = [](double x) {
        return Audit::FilterCriterion{Audit::FilterCriterion::Condition{{Audit::FilterOperator::greaterThan, x}}};
    };
    bool flip = false;
    ZelkBench::inTurns(
        state, "setFilterMs", "filteredRowsMs",
        [&] {
            flip = !flip;  // two criteria in turn, so each turn changes the hidden rows
            DataActions::setFilter(above(flip ? 500 : 400), 1, target, *s.session);
        },
        [&] {
            benchmark::DoNotOptimize(Audit::TableOps::filteredRows(s.session->sheet(), RangeRef(1, 0, 1'000'000, 1),
                                                                   {Audit::ColumnFilter(1, above(flip ? 500 : 400))}, false));
        });
}
BENCHMARK(BM_SetFilterAgainstFilteredRows)->Unit(benchmark::kMillisecond)->Iterations(5);

// 500k rows: alternating runs (each value twice in a row) against the same block with one duplicate.
WorkbookPtr pairs(bool alternating) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    auto& cells = wb->sheets[0]->data.cells;
    for (std::int64_t r = 0; r < 500'000; ++r) {
        const std::int64_t key = alternating ? r / 2 : (r == 1 ? 0 : r);
        cells.set(r, 0, Cell(Value::num(static_cast<double>(key))));
        cells.set(r, 1, Cell(Value::num(static_cast<double>(key * 3))));
    }
    return wb;
}

void BM_RemoveDuplicatesAlternatingAgainstOne(benchmark::State& state) {
    Session many(pairs(true)), one(pairs(false));
    const DataTarget target{RangeRef(0, 0, 499'999, 1), false, std::nullopt, std::nullopt, {"A", "B"}};
    ZelkBench::inTurns(
        state, "alternatingMs", "singleMs",
        [&] {
            DataActions::removeDuplicates(target, std::nullopt, *many.session);
            many.session->undo();
        },
        [&] {
            DataActions::removeDuplicates(target, std::nullopt, *one.session);
            one.session->undo();
        });
}
BENCHMARK(BM_RemoveDuplicatesAlternatingAgainstOne)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1M numbers under one whole-number rule, one in a hundred outside it.
void BM_InvalidCellScanAgainstWalk(benchmark::State& state) {
    constexpr std::int64_t rows = 1'000'000;
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    auto& sheet = *wb->sheets[0];
    for (std::int64_t r = 0; r < rows; ++r) sheet.data.cells.set(r, 0, Cell(Value::num(static_cast<double>(r % 100 == 0 ? 500 : r % 100))));
    sheet.meta().validations.emplace_back(std::vector<RangeRef>{RangeRef(0, 0, rows - 1, 0)}, DataValidation::Kind::whole,
                                          "between", "0", "100");
    Session s(std::move(wb));
    ZelkBench::inTurns(
        state, "scanMs", "walkMs",
        [&] { benchmark::DoNotOptimize(ValidationActions::violations(*s.session, 100)); },
        [&] {
            double sum = 0;
            s.session->sheet().data.cells.forEachAll([&](std::int64_t, std::int64_t, const auto& cell) {
                if (cell.value.isNumber()) sum += cell.value.asNumber();
            });
            benchmark::DoNotOptimize(sum);
        });
}
BENCHMARK(BM_InvalidCellScanAgainstWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

// A header and 1M rows of 20 columns: numbers, whole numbers, texts of 1,000 kinds and a few blanks.
void BM_TableProfileAgainstOnePass(benchmark::State& state) {
    constexpr std::int64_t rows = 1'000'000, columns = 20;
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    auto& cells = wb->sheets[0]->data.cells;
    std::vector<std::string> names;
    for (std::int64_t c = 0; c < columns; ++c) {
        names.push_back("C" + std::to_string(c + 1));
        cells.set(0, c, Cell(Value::text(names.back())));
    }
    for (std::int64_t r = 1; r <= rows; ++r)
        for (std::int64_t c = 0; c < columns; ++c) {
            if ((r + c) % 97 == 0) continue;
            if (c % 4 == 3) cells.set(r, c, Cell(Value::text("item " + std::to_string((r * 31 + c) % 1000))));
            else cells.set(r, c, Cell(Value::num(c % 2 ? static_cast<double>((r * 7 + c) % 5000) : (r % 1000) * 0.25)));
        }
    Session s(std::move(wb));
    const DataTarget target{RangeRef(0, 0, rows, columns - 1), true, std::nullopt, std::nullopt, names};
    ZelkBench::inTurns(
        state, "profileMs", "onePassMs",
        [&] { benchmark::DoNotOptimize(DataActions::profileColumns(*s.session, target)); },
        [&] {
            double sum = 0;
            std::int64_t texts = 0;
            s.session->sheet().data.cells.forEachAll([&](std::int64_t, std::int64_t, const auto& cell) {
                if (cell.value.isNumber()) sum += cell.value.asNumber();
                else ++texts;
            });
            benchmark::DoNotOptimize(sum);
            benchmark::DoNotOptimize(texts);
        });
}
BENCHMARK(BM_TableProfileAgainstOnePass)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DistinctValuesAgainstHashCount(benchmark::State& state) {
    auto& s = filtered();
    const RangeRef data(1, 0, 1'000'000, 1);
    ZelkBench::inTurns(
        state, "distinctMs", "hashCountMs",
        [&] { benchmark::DoNotOptimize(Audit::TableOps::distinctValues(s.session->sheet(), data, 0)); },
        [&] {
            std::unordered_map<std::string, std::int64_t> counts;
            s.session->sheet().data.cells.forEachAll([&](std::int64_t, std::int64_t c, const auto& cell) {
                if (c != 0) return;
                if (cell.value.isText()) ++counts[std::string(cell.value.textView())];
            });
            benchmark::DoNotOptimize(counts.size());
        });
}
BENCHMARK(BM_DistinctValuesAgainstHashCount)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
