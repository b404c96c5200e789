// Parsing and printing speed of formula text: one million mixed formulas per iteration.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"

using namespace DiduzCore;

namespace {

// Builds one fixed set of formula texts and measures copying, parsing and printing them, so that
// the parse and print times can be read against a plain string pass. The inputs are built inside
// function statics on first use: formulas() feeds the copy and parse runs, and trees() parses
// those same texts for the two print runs. BM_ParseInBlocks works on its own smaller set from
// loadFormulas(). Each benchmark fetches its input before its timing loop starts, so building the
// set is never part of the measured time.
constexpr std::size_t kFormulas = 1'000'000;

// A deterministic mix of everyday formulas: references, ranges, calls, operators, texts, sheet
// prefixes, structured references and array constants.
const std::vector<std::string>& formulas() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        out.reserve(kFormulas);
        for (std::size_t k = 0; k < kFormulas; ++k) {
            // Rows run from 1 to 5000 and then start again, while r2 lies nine rows further down:
            // k = 0 gives rows 1 and 10, so case 0 adds two cells of one column.
            const std::int64_t row = static_cast<std::int64_t>(k % 5000) + 1;
            const std::string col = A1::columnName(static_cast<std::int64_t>(k % 40));
            const std::string r = std::to_string(row);
            const std::string r2 = std::to_string(row + 9);
            switch (k % 10) {
                case 0:
                    out.push_back(col + r + "+" + col + r2);
                    break;
                case 1:
                    out.push_back("SUM(" + col + r + ":" + col + r2 + ")");
                    break;
                case 2:
                    out.push_back("IF(" + col + r + ">0," + col + r + "*1.5,\"none\")");
                    break;
                case 3:
                    out.push_back("VLOOKUP($A" + r + ",'Price List'!$A$1:$D$500,3,FALSE)");
                    break;
                case 4:
                    out.push_back("ROUND((" + col + r + "-B" + r + ")/B" + r + "*100,2)&\"%\"");
                    break;
                case 5:
                    out.push_back("SUMIFS(Sales[Amount],Sales[Region],\"North\",Sales[Year],2024)");
                    break;
                case 6:
                    // The only text here with a leading equals sign, so the parser meets both ways
                    // of writing a formula.
                    out.push_back("=AVERAGE(Data!B:B)-MIN(Data!B" + r + ":B" + r2 + ")^2");
                    break;
                case 7:
                    out.push_back("INDEX({1,2,3;4,5,6}," + std::to_string(k % 2 + 1) + ",2)+[@Price]");
                    break;
                case 8:
                    out.push_back("LET(x," + col + r + ",y,x*2,IFERROR(x/y,#N/A))");
                    break;
                default:
                    // The number differs from one k to the next and has six decimals: k = 9 gives
                    // row 10 and ends in %+1.285714. The other cases repeat their texts every 5000
                    // steps.
                    out.push_back("-" + col + r + "%+" + std::to_string(static_cast<double>(k) / 7.0));
                    break;
            }
        }
        return out;
    }();
    return all;
}

const std::vector<Expr>& trees() {
    static const std::vector<Expr> all = [] {
        std::vector<Expr> out;
        out.reserve(kFormulas);
        // Keeps the order of formulas(), so the tree at an index belongs to the text at the same
        // index.
        for (const auto& f : formulas()) out.push_back(FormulaParser::parse(f));
        return out;
    }();
    return all;
}

// Baseline: copying every formula text once.
void BM_CopyText(benchmark::State& state) {
    const auto& fs = formulas();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& f : fs) {
            std::string copy(f);
            bytes += copy.size();
            benchmark::DoNotOptimize(copy.data());
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}
BENCHMARK(BM_CopyText)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
    const auto& fs = formulas();
    for (auto _ : state) {
        for (const auto& f : fs) {
            // The tree is destroyed at the end of each pass, so its release is timed along with
            // the parse.
            Expr e = FormulaParser::parse(f);
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// The formulas of a chain-and-condition workbook as a loader meets them, row by row: a computed
// column, a running chain over it and a condition on it.
const std::vector<std::string>& loadFormulas() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        constexpr std::size_t rows = 100'000;
        out.reserve(3 * rows);
        for (std::size_t k = 1; k <= rows; ++k) {
            const std::string r = std::to_string(k);
            out.push_back("A" + r + "*2+1");
            // The chain has no earlier row to add in row 1, so it starts as B1; row 2 gives C1+B2,
            // row 3 gives C2+B3.
            out.push_back(k == 1 ? "B1" : "C" + std::to_string(k - 1) + "+B" + r);
            out.push_back("IF(B" + r + ">100000,B" + r + ",-B" + r + ")");
        }
        return out;
    }();
    return all;
}

// Parsing as a loading thread does: nodes carved from one NodeBlocks, trees kept until the end (the
// workbook holds them), and freed untimed.
void BM_ParseInBlocks(benchmark::State& state) {
    const auto& fs = loadFormulas();
    std::vector<Expr> kept;
    // Reserved once outside the loop; clear() keeps the capacity, so growing the vector never
    // enters the timing.
    kept.reserve(fs.size());
    for (auto _ : state) {
        {
            NodeBlocks blocks;
            // Declared after blocks, so the scope ends before the blocks it refers to are
            // destroyed. Both go at the inner closing brace, while the clock still runs and kept
            // still holds the trees.
            const NodeBlocks::Scope scope(blocks);
            for (const auto& f : fs) kept.push_back(FormulaParser::parse(f));
        }
        state.PauseTiming();
        kept.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}
BENCHMARK(BM_ParseInBlocks)->Unit(benchmark::kMillisecond);

void BM_Print(benchmark::State& state) {
    const auto& ts = trees();
    for (auto _ : state) {
        for (const auto& t : ts) {
            // A new string for each formula, so the cost of getting its memory counts here.
            std::string s = t.formulaText();
            benchmark::DoNotOptimize(s.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ts.size()));
}
BENCHMARK(BM_Print)->Unit(benchmark::kMillisecond);

void BM_PrintSemicolon(benchmark::State& state) {
    const auto& ts = trees();
    const FormulaPrinter printer(FormulaSyntax::semicolon);
    for (auto _ : state) {
        std::string s;
        for (const auto& t : ts) {
            // Empties the text but keeps its memory, so after the longest formula the later ones
            // need no new allocation.
            s.clear();
            printer.write(t, s);
            benchmark::DoNotOptimize(s.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ts.size()));
}
BENCHMARK(BM_PrintSemicolon)->Unit(benchmark::kMillisecond);

}  // namespace
