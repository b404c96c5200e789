// Formulas filled down columns, as a loader meets them a row at a time: every text parsed on its own
// against RowShapes, which parses each shape once per stretch of 100 rows and moves the template's rows
// for the others. 24 columns of short formulas with relative, mixed and absolute references, calls and
// sheet prefixes, 20,000 rows (480,000 formulas an iteration).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/RowShapes.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"

using namespace DiduzCore;

namespace {

// Times two ways of turning the same column-filled texts into trees. texts() builds them once, row
// after row, and both benchmarks walk them in that order, collecting the trees in a vector under a
// NodeBlocks made anew for each iteration. The second also hands over the row of each text,
// empties its RowShapes at the start of each stretch, and reports the share of trees that were
// reused.
constexpr std::int64_t kRows = 20'000;
constexpr std::int64_t kStretchRows = 100;

struct Text {
    std::string text;
    // Counted from zero, one less than the row number written in the text: the fifth row holds
    // A4+1 with row 4.
    std::int64_t row;
};

const std::vector<Text>& texts() {
    static const std::vector<Text> all = [] {
        std::vector<Text> out;
        for (std::int64_t r = 1; r <= kRows; ++r) {
            // The row above, held at 1 for the first row since there is no row 0. Rows 1 and 2
            // therefore both start with A1+1, though the reference lies at a different distance
            // from each.
            const std::string R = std::to_string(r), up = std::to_string(r > 1 ? r - 1 : 1);
            // Makes the NPV range twelve rows long: row 5 covers M5:M16.
            const std::string last = std::to_string(r + 11);
            for (const std::string& t : std::vector<std::string>{
                     "A" + up + "+1", "MOD(A" + R + "-1,12)+1", "'Unit 01'!C" + R + "*(1+Inputs!$B$2)",
                     "INDEX(Inputs!$I$1:$I$12,MATCH(B" + R + ",Inputs!$H$1:$H$12,0))", "C" + R + "*D" + R,
                     "E" + R + "*Inputs!$C$2", "E" + R + "-F" + R, "H" + up + "*(1+Inputs!$K$1/12)",
                     "ROUND(E" + R + "*0.05,2)", "MAX(0,K" + R + "*Inputs!$D$2)", "N" + up + "+M" + R,
                     "SUMIFS($E$1:$E$2000,$B$1:$B$2000,B" + R + ")", "IF(P" + R + "=0,0,E" + R + "/P" + R + ")",
                     "SUMIFS($E$1:$E$2000,$A$1:$A$2000,\"<=\"&A" + R + ")", std::string("Inputs!$E$2/12"),
                     "NPV(S" + R + ",M" + R + ":M" + last + ")", "T" + R + "+O" + R, "M" + R + "-'Unit 01'!M" + R,
                     "IF(E" + up + "=0,0,E" + R + "/E" + up + "-1)", "AVERAGE(E" + up + ":E" + R + ")",
                     "IF(M" + R + "<0,1,0)", "AB" + up + "+AA" + R, "MAX(0,AC" + up + "-M" + R + "*0.1)",
                     "$A" + R + "&\" of \"&A$1",
                 })
                out.push_back({t, r - 1});
        }
        return out;
    }();
    return all;
}

void BM_ParseEachText(benchmark::State& state) {
    const auto& all = texts();
    for (auto _ : state) {
        NodeBlocks blocks;
        const NodeBlocks::Scope scope(blocks);
        // Declared last, so the trees are destroyed before the scope and the blocks, and inside
        // the timed part.
        std::vector<Expr> trees;
        trees.reserve(all.size());
        for (const Text& t : all) trees.push_back(FormulaParser::parse(t.text));
        benchmark::DoNotOptimize(trees.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_ParseEachText)->Unit(benchmark::kMillisecond);

void BM_ParseByRowShape(benchmark::State& state) {
    const auto& all = texts();
    const auto parse = [](std::string_view text) { return FormulaParser::parse(text); };
    std::size_t reused = 0;
    for (auto _ : state) {
        NodeBlocks blocks;
        const NodeBlocks::Scope scope(blocks);
        RowShapes shapes;
        std::vector<Expr> trees;
        trees.reserve(all.size());
        // Starts again in each iteration, so the counter below describes one pass over the texts
        // and not the sum of them all.
        reused = 0;
        for (const Text& t : all) {
            // One tree is pushed per text, so a size divisible by 24 marks the first text of a
            // row; row 100 begins at 2400 trees. Without that test the shapes would be dropped
            // before every text of such a row. The 24 must equal the number of texts that texts()
            // makes per row.
            if (t.row % kStretchRows == 0 && trees.size() % 24 == 0) shapes.clear();
            RowShapes::Parsed p = shapes.parse(t.text, t.row, parse);
            reused += p.reused;
            trees.push_back(std::move(p.tree));
        }
        benchmark::DoNotOptimize(trees.data());
    }
    // A fraction from 0 to 1: if one row in each 100 were parsed and the rest reused, it would
    // read 0.99.
    state.counters["reused"] = static_cast<double>(reused) / static_cast<double>(all.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_ParseByRowShape)->Unit(benchmark::kMillisecond);

}  // namespace
