// The save preflight of the text formats on a sheet of 200,000 rows x 5 mixed columns (numbers,
// texts, date-formatted serials, formulas), against writing the same sheet as CSV, which runs the
// CSV preflight itself: the ratio shows what the report adds to an export.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"
#include "DiduzIO/Preflight.hpp"

namespace {

// Times four preflight reports and one full CSV export over a single workbook that the benchmarks
// only read. Each benchmark fetches it through sample() before its loop, so whichever runs first
// pays for building it, outside the timed part. Every loop hands its result to DoNotOptimize,
// because a report nobody reads could otherwise be dropped along with the work. Items are counted
// as cells, 200,000 x 5 = 1,000,000 per iteration, so the item rates compare directly.
constexpr int kRows = 200'000;

const DiduzCore::Workbook& sample() {
    static const std::unique_ptr<DiduzCore::Workbook> wb = [] {
        auto book = std::make_unique<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
        DiduzCore::CellStyle dateStyle;
        dateStyle.numberFormat = "yyyy-mm-dd hh:mm";
        // The style has to be interned first: the cells below carry only the number returned here.
        const std::int32_t date = book->styles.intern(dateStyle);
        DiduzCore::CellStyle twoDecimals;
        twoDecimals.numberFormat = "0.00";
        const std::int32_t money = book->styles.intern(twoDecimals);
        // Parsed once; every row's formula is made from this one expression, so the setup does not
        // parse 200,000 times.
        const DiduzCore::Expr expr = DiduzCore::FormulaParser::parse("A1*2");
        auto& cells = book->sheets[0]->cells();
        // Apart from "alpha", these are texts that a program opening the CSV may take for a
        // formula, a number or a date.
        const char* names[] = {"alpha", "-beta", "007", "2024-01-02", "=x"};
        for (int r = 0; r < kRows; ++r) {
            cells.set(r, 0, DiduzCore::Cell(DiduzCore::Value::num(r * 1.25)));
            cells.set(r, 1, DiduzCore::Cell(DiduzCore::Value::text(names[r % 5])));
            // One minute per row: row 1440 holds 45,001, one day after row 0. The 1440.0 keeps the
            // division from truncating to whole days.
            cells.set(r, 2, DiduzCore::Cell(DiduzCore::Value::num(45'000 + r / 1440.0), nullptr, date));
            // Sevenths rarely end within two decimals, so the stored and the displayed value
            // differ: row 1 holds 0.142857... and shows 0.14.
            cells.set(r, 3, DiduzCore::Cell(DiduzCore::Value::num(r / 7.0), nullptr, money));
            auto f = DiduzCore::makeFormula(expr);
            // The result is stored by hand, so nothing has to be calculated: row 4 has 5 in its
            // first column and 10 here.
            f->value = DiduzCore::Value::num(r * 2.5);
            cells.set(r, 4, DiduzCore::Cell(DiduzCore::Value(), f));
        }
        return book;
    }();
    return *wb;
}

void BM_PreflightCSVRaw(benchmark::State& state) {
    const auto& wb = sample();
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::Preflight::csv(wb, false, {}));
    state.SetItemsProcessed(state.iterations() * kRows * 5);
}
BENCHMARK(BM_PreflightCSVRaw)->Unit(benchmark::kMillisecond);

void BM_PreflightCSVDisplayed(benchmark::State& state) {
    const auto& wb = sample();
    DiduzIO::CSVWriteOptions options;
    options.values = DiduzIO::CSVWriteOptions::Values::asDisplayed;
    options.encoding = DiduzIO::TextEncoding::latin1;
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::Preflight::csv(wb, false, options));
    state.SetItemsProcessed(state.iterations() * kRows * 5);
}
BENCHMARK(BM_PreflightCSVDisplayed)->Unit(benchmark::kMillisecond);

void BM_PreflightJSON(benchmark::State& state) {
    const auto& wb = sample();
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::Preflight::json(wb, false, {}));
    state.SetItemsProcessed(state.iterations() * kRows * 5);
}
BENCHMARK(BM_PreflightJSON)->Unit(benchmark::kMillisecond);

void BM_PreflightNative(benchmark::State& state) {
    const auto& wb = sample();
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::Preflight::native(wb));
    state.SetItemsProcessed(state.iterations() * kRows * 5);
}
BENCHMARK(BM_PreflightNative)->Unit(benchmark::kMillisecond);

// Baseline: the whole CSV export (raw values), preflight included.
void BM_WriteCSVRaw(benchmark::State& state) {
    const auto& wb = sample();
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::CSVWriter::data(wb, false, {}));
    state.SetItemsProcessed(state.iterations() * kRows * 5);
}
BENCHMARK(BM_WriteCSVRaw)->Unit(benchmark::kMillisecond);

}  // namespace
