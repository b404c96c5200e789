/*
 * Builds a chain of doubling formulas directly in the cell store, then checks that one call
 * settles it and a second finds no work.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Engine/RecalcUntilSettled.hpp"
#include "DiduzCore/Formula/Parser.hpp"

using namespace DiduzCore;

TEST(RecalcUntilSettled, LeavesNothingPendingAndSumsThePasses) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
    CellStore& cells = wb->sheets[0]->cells();
    cells.set(0, 0, Cell(Value::num(2)));
    for (std::int64_t r = 1; r < 50; ++r) {
        // The text counts rows from one, so "A" + r names the cell just above row index r.
        cells.set(r, 0, Cell(Value(), makeFormula(FormulaParser::parse("A" + std::to_string(r) + "*2"))));
    }
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    const RecalcStats stats = recalculateUntilSettled(engine);
    EXPECT_EQ(stats.evaluated, 49);
    EXPECT_EQ(stats.remaining, 0);
    EXPECT_FALSE(engine.hasPendingWork());
    // Doubling 2 another 49 times gives 2^50, which a double holds exactly.
    EXPECT_EQ(wb->sheets[0]->value(49, 0), Value::num(2.0 * static_cast<double>(1ULL << 49)));
    const RecalcStats idle = recalculateUntilSettled(engine);
    EXPECT_EQ(idle.evaluated, 0);
}
