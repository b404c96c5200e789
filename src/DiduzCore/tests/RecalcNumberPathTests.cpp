// The pass evaluates compiled formulas over plain numbers straight from its walk and hands every other
// formula to the general evaluation. These tests stop such a pass at a poll and mix both kinds in one walk.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "TestSupport/Cells.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::putFormula;

struct Case {
    std::string formula;
    Value expected;
};

// Formulas in column B of a sheet whose A1 is 5 and A2 is "x", with their results.
std::vector<Case> mixedCases() {
    return {
        {"A1*2", Value::num(10)},                     // numbers only
        {"B4+1", Value::num(6)},                      // reads a formula queued after it
        {"B1*2+1", Value::num(21)},                   // reads a formula evaluated before it
        {"IF(A1>3,A1,-A1)", Value::num(5)},           // a condition
        {"B5+1", Value::error(CellError::circular)},  // reads itself
        {"A1/0", Value::error(CellError::div0)},      // fails on numbers
        {"A2&A1", Value::text("x5")},                 // a text operand
        {"B3>4", Value::boolean(true)},               // a comparison of a formula's result
        {"A2*1", Value::error(CellError::value)},     // a text that is not a number
        {"IF(B8,B1+B2+B3,0)", Value::num(37)},        // results of either evaluation
    };
}

}  // namespace

TEST(RecalcNumberPath, CancelledPassKeepsItsBookkeepingAndTheNextPassFinishes) {
    // A = r, B = A*2+1, C = C(previous row)+B: C of row r is (r+1)^2. Long enough that the second clock
    // poll (2 ms after the first) comes well before the end.
    constexpr std::int64_t rows = 100'000;
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
    CellStore& cells = wb->sheets[0]->cells();
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::string row = std::to_string(r + 1);
        cells.set(r, 0, Cell(Value::num(static_cast<double>(r))));
        putFormula(cells, r, 1, "A" + row + "*2+1");
        putFormula(cells, r, 2, r == 0 ? "B1" : "C" + std::to_string(r) + "+B" + row);
    }
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    // The walk on the pass's own thread is what is stopped here: threads of a parallel phase could book
    // every formula before the second poll, however long the sheet.
    engine.recalcThreads = 1;
    auto expectAllValues = [&] {
        for (std::int64_t r = 0; r < rows; r += 997) {
            const auto x = static_cast<double>(r);
            ASSERT_EQ(engine.value(0, r, 1), Value::num(2 * x + 1)) << r;
            ASSERT_EQ(engine.value(0, r, 2), Value::num((x + 1) * (x + 1))) << r;
        }
        EXPECT_EQ(engine.value(0, rows - 1, 2), Value::num(1e10));
    };

    // The first pass compiles the formulas; the second one runs them from the walk.
    ASSERT_EQ(engine.recalculate().evaluated, 2 * rows);
    expectAllValues();
    engine.markAllDirty();
    // Cancelled at the second clock poll, so that the pass stops inside its walk.
    int polls = 0;
    const RecalcStats s = engine.recalculate(nullptr, [&polls] { return ++polls >= 2; });
    ASSERT_TRUE(s.cancelled);
    EXPECT_FALSE(s.preempted);
    EXPECT_GT(s.evaluated, 0);
    EXPECT_GT(s.remaining, 0);
    EXPECT_EQ(s.evaluated + s.remaining, 2 * rows);
    EXPECT_EQ(engine.pendingCount(), s.remaining);
    // Each formula is either clean with its result or still waiting, never in between.
    std::int64_t clean = 0;
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c : {1, 2}) {
            const Formula* f = cells.formulaAt(r, c);
            ASSERT_NE(f, nullptr);
            ASSERT_TRUE(f->state == FormulaState::clean || f->state == FormulaState::dirty) << r;
            if (f->state == FormulaState::clean) ++clean;
        }
    }
    EXPECT_EQ(clean, s.evaluated);

    const RecalcStats rest = engine.recalculate();
    EXPECT_FALSE(rest.cancelled);
    EXPECT_EQ(rest.evaluated, s.remaining);
    EXPECT_EQ(engine.pendingCount(), 0);
    expectAllValues();
}

TEST(RecalcNumberPath, FormulasTheWalkCannotRunOnNumbersGoToTheGeneralEvaluation) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
    CellStore& cells = wb->sheets[0]->cells();
    cells.set(0, 0, Cell(Value::num(5)));
    cells.set(1, 0, Cell(Value::text("x")));
    const std::vector<Case> cases = mixedCases();
    for (std::size_t i = 0; i < cases.size(); ++i)
        putFormula(cells, static_cast<std::int64_t>(i), 1, cases[i].formula);
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    for (int pass = 0; pass < 2; ++pass) {  // compiling, then running the compiled form
        const RecalcStats s = engine.recalculate();
        EXPECT_EQ(s.evaluated, static_cast<std::int64_t>(cases.size())) << pass;
        EXPECT_EQ(s.remaining, 0) << pass;
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(engine.value(0, static_cast<std::int64_t>(i), 1), cases[i].expected)
                << pass << ": " << cases[i].formula;
        engine.markAllDirty();
    }
}

// A long dirty list is compiled on several threads before the walk, so the first pass already runs most
// formulas from the walk. The mixed cases above then give the same results in that first pass, and a
// formula the compiled form does not cover is left to the general evaluation.
TEST(RecalcNumberPath, ALongFirstPassCompilesAheadAndGivesTheSameResults) {
    constexpr std::int64_t chain = 6000;  // well above the list length that is compiled ahead
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
    CellStore& cells = wb->sheets[0]->cells();
    cells.set(0, 0, Cell(Value::num(5)));
    cells.set(1, 0, Cell(Value::text("x")));
    const std::vector<Case> cases = mixedCases();
    for (std::size_t i = 0; i < cases.size(); ++i)
        putFormula(cells, static_cast<std::int64_t>(i), 1, cases[i].formula);
    // Column D: a chain from B1 on, whose far end E1 reads.
    for (std::int64_t r = 0; r < chain; ++r)
        putFormula(cells, r, 3, r == 0 ? "B1+1" : "D" + std::to_string(r) + "+1");
    putFormula(cells, 0, 4, "D" + std::to_string(chain) + "*2");  // reads the far end of the chain
    putFormula(cells, 1, 4, "SUM(A1:A2)");                       // not covered by the compiled form

    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    const RecalcStats s = engine.recalculate();
    EXPECT_EQ(s.evaluated, static_cast<std::int64_t>(cases.size()) + chain + 2);
    EXPECT_EQ(s.remaining, 0);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(engine.value(0, static_cast<std::int64_t>(i), 1), cases[i].expected) << cases[i].formula;
    EXPECT_EQ(engine.value(0, chain - 1, 3), Value::num(10 + static_cast<double>(chain)));
    EXPECT_EQ(engine.value(0, 0, 4), Value::num(2 * (10 + static_cast<double>(chain))));
    EXPECT_EQ(engine.value(0, 1, 4), Value::num(5));
    EXPECT_EQ(cells.formulaAt(1, 4)->codeState, 2);
    for (std::int64_t r = 0; r < chain; r += 499) EXPECT_EQ(cells.formulaAt(r, 3)->codeState, 1) << r;
}
