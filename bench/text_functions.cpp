// Text and date functions lifted over large ranges: TEXT and DATEVALUE over 1,000,000 cells, REGEXTEST over
// 100,000 cells, each beside a baseline (LEN over the same cells: reading the range and lifting a trivial
// text function) so the figures read as ratios.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FunctionsText/TextFunctions.hpp"

namespace {

using namespace DiduzCore;

// The workbook all benchmarks read: numbers in column A, dates as text in column B, and order
// texts in the first 100,000 rows of column C. Nothing changes the cells after construction.
struct Sheet {
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    std::shared_ptr<FunctionRegistry> registry = std::make_shared<FunctionRegistry>();
    std::unique_ptr<EvalContext> ctx;

    Sheet() {
        CoreBuiltins::registerInto(*registry);
        FunctionsText::TextFunctions::registerInto(*registry, DiduzFormat::FormatLocale::enUS());
        auto& cells = wb->sheets[0]->cells();
        static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        for (std::int64_t r = 0; r < 1'000'000; ++r) {
            // Date serials from 40000 to 59999, repeating every 20,000 rows; the added 0.25 is a
            // quarter of a day, so the time part formats as 06:00.
            cells.set(r, 0, Cell(Value::num(40000.0 + static_cast<double>(r % 20000) + 0.25)));
            // Days stop at 28, so every combination is a real date. Even rows are written year
            // first, odd rows with the month's name: row 0 gives "1990-01-01", row 13 gives "14
            // Feb 2003".
            const int m = static_cast<int>(r % 12) + 1, d = static_cast<int>(r % 28) + 1;
            const int y = 1990 + static_cast<int>(r % 40);
            std::string date = (r % 2 == 0)
                                   ? std::to_string(y) + "-" + (m < 10 ? "0" : "") + std::to_string(m) + "-" +
                                         (d < 10 ? "0" : "") + std::to_string(d)
                                   : std::to_string(d) + " " + months[m - 1] + " " + std::to_string(y);
            cells.set(r, 1, Cell(Value::text(date)));
            if (r < 100'000)
                cells.set(
                    r, 2,
                    Cell(Value::text("order-" + std::to_string(r) + (r % 3 ? "@example.com" : " none"))));
        }
        // The current time is taken once here, and the zone is fixed to UTC below, so evaluation
        // does not depend on the machine's own zone.
        ctx = std::make_unique<EvalContext>(wb, registry, 0, CellRef(0, 5), std::chrono::system_clock::now());
        ctx->timeZone = "UTC";
    }

    // Built by the first benchmark that asks and kept until the program ends, so the million rows
    // are filled only once.
    static Sheet& shared() {
        static Sheet s;
        return s;
    }
};

// Evaluates one formula repeatedly. Fetching the sheet and parsing come before the loop and are
// not timed. cells only feeds the items-per-second figure, so it must agree with the range written
// in the formula.
void run(benchmark::State& state, const char* formula, std::int64_t cells) {
    Sheet& s = Sheet::shared();
    const Expr expr = FormulaParser::parse(formula);
    for (auto _ : state) {
        auto r = s.ctx->evaluate(expr);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * cells);
}

// The baseline for both TEXT benchmarks, which read the same numbers in column A.
void BM_LenBaseline1M(benchmark::State& state) {
    run(state, "=LEN(A1:A1000000)", 1'000'000);
}
void BM_Text1M(benchmark::State& state) {
    run(state, "=TEXT(A1:A1000000, \"yyyy-mm-dd hh:mm\")", 1'000'000);
}
void BM_TextNumber1M(benchmark::State& state) {
    run(state, "=TEXT(A1:A1000000, \"#,##0.00\")", 1'000'000);
}
// A baseline of its own for DATEVALUE, because column B holds text where column A holds numbers.
void BM_LenDatesBaseline1M(benchmark::State& state) {
    run(state, "=LEN(B1:B1000000)", 1'000'000);
}
// Half of the cells take each of the two date spellings, so the figure is an average over both.
void BM_Datevalue1M(benchmark::State& state) {
    run(state, "=DATEVALUE(B1:B1000000)", 1'000'000);
}
void BM_LenBaseline100k(benchmark::State& state) {
    run(state, "=LEN(C1:C100000)", 100'000);
}
// The doubled backslashes are C++ escapes; the formula itself contains \d and \. once each. About
// two thirds of the cells match.
void BM_Regextest100k(benchmark::State& state) {
    run(state, "=REGEXTEST(C1:C100000, \"^[a-z]+-\\d+@[a-z]+\\.com$\")", 100'000);
}

}  // namespace

// Registered so that each baseline is reported before the functions to be compared with it.
BENCHMARK(BM_LenBaseline1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextNumber1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LenDatesBaseline1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Datevalue1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LenBaseline100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Regextest100k)->Unit(benchmark::kMillisecond);
