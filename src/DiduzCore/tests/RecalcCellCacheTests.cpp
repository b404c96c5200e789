// Compiled formulas remember where they found the cells they read; each case changes the sheet in a way
// that leaves a remembered place pointing at another cell, or at nothing, and checks the next results.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "TestSupport/Cells.hpp"
#include "TestSupport/Values.hpp"

using namespace DiduzCore;

namespace {

struct Fixture {
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
    std::unique_ptr<CalcEngine> engine;

    // A1..A4 = 1, 2, 3, 4; B1 = A1*10, B2 = A2+B1, C1 = IF(A3>2,A3,-A3).
    Fixture() {
        CellStore& cells = wb->sheets[0]->cells();
        for (std::int64_t r = 0; r < 4; ++r) cells.set(r, 0, Cell(Value::num(static_cast<double>(r + 1))));
        TestSupport::putFormula(cells, 0, 1, "A1*10");
        TestSupport::putFormula(cells, 1, 1, "A2+B1");
        TestSupport::putFormula(cells, 0, 2, "IF(A3>2,A3,-A3)");
        engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
        engine->recalculate();
    }
};

using TestSupport::num;

}  // namespace

TEST(RecalcCellCache, ResultsFollowEditsThatMoveOrDropTheCellsRead) {
    struct Case {
        std::string name;
        std::function<void(CalcEngine&)> edit;
        std::vector<CellRef> read;  // where B1, B2 and C1 are (or were) after the edit
        std::vector<Value> expected;
    };
    const std::vector<CellRef> same = {CellRef(0, 1), CellRef(1, 1), CellRef(0, 2)};
    const std::vector<Case> cases = {
        {"first read cell cleared (its slot now holds A2)",
         [](CalcEngine& e) { e.clear(0, RangeRef(0, 0, 0, 0), ClearMode::all); },
         same,
         {num(0), num(2), num(3)}},
        {"value replaced by a formula",
         [](CalcEngine& e) { e.set(0, 0, 0, CellInput::formula(FormulaParser::parse("A4*2"))); },
         same,
         {num(80), num(82), num(3)}},
        {"precedent replaced by text",
         [](CalcEngine& e) { e.set(0, 2, 0, CellInput::value(Value::text("x"))); },
         same,
         {num(10), num(12), Value::text("x")}},
        {"rows inserted above the cells read",
         [](CalcEngine& e) { e.insertRows(0, 0, 1); },
         {CellRef(1, 1), CellRef(2, 1), CellRef(1, 2)},
         {num(10), num(12), num(3)}},
        {"row deleted between the cells read",
         [](CalcEngine& e) { e.deleteRows(0, 1, 1); },
         same,
         {num(10), Value(), num(3)}},
    };
    const std::vector<Value> first = {num(10), num(12), num(3)};
    for (const Case& c : cases) {
        Fixture s;
        auto results = [&](const std::vector<CellRef>& at) {
            s.engine->recalculate();
            std::vector<Value> out;
            for (const CellRef& r : at) out.push_back(s.engine->value(0, r.row, r.col));
            return out;
        };
        ASSERT_EQ(results(same), first) << c.name;
        c.edit(*s.engine);
        EXPECT_EQ(results(c.read), c.expected) << c.name;
        // Undo brings back the first sheet (a restored store), and the results with it; redo the edit.
        s.engine->undo();
        EXPECT_EQ(results(same), first) << c.name << " undone";
        s.engine->redo();
        EXPECT_EQ(results(c.read), c.expected) << c.name << " redone";
    }
}
