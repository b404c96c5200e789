// The pass reads a precedent and evaluates it on demand in one step, and the evaluator takes numbers, cell
// references and operators without building operands. These tests run a table of formulas over constants
// and over dirty formulas queued after their readers, and compare both with an evaluation that reads stored
// values only.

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

// Replaces every "{1}" and "{2}" of a template by the two operand cells.
std::string fill(std::string text, const std::string& first, const std::string& second) {
    for (const auto& [mark, cell] :
         {std::pair{std::string("{1}"), first}, std::pair{std::string("{2}"), second}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + cell.size()))
            text.replace(at, mark.size(), cell);
    }
    return text;
}

using TestSupport::putFormula;

}  // namespace

TEST(RecalcReadPath, FormulasOverDirtyPrecedentsMatchFormulasOverConstants) {
    const std::vector<Value> inputs = {
        Value::num(3),    Value::text("x"), Value::boolean(true), Value::error(CellError::na),
        Value::text("4"), Value::num(-2.5), Value::num(0),        Value::boolean(false)};
    const std::vector<std::string> templates = {"{1}*2+1",
                                                "{1}+{2}",
                                                "{1}&{2}",
                                                "{1}>{2}",
                                                "{1}={2}",
                                                "-{1}",
                                                "IF({1}>0,{1},-{1})",
                                                "IF({1},1,2)",
                                                "IF({1}<>{2},{1}^2,{2})",
                                                "({1}+1)*{2}",
                                                "{1}/{2}",
                                                "T!A1+{1}",
                                                "IF({1}>{2},{2})",
                                                "{1}%+{2}"};
    constexpr std::int64_t inputRow = 1000;  // below every case, so the formula copies are queued last

    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S", "T"});
    CellStore& cells = wb->sheets[0]->cells();
    wb->sheets[1]->cells().set(0, 0, Cell(Value::num(10)));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto row = inputRow + static_cast<std::int64_t>(i);
        cells.set(row, 0, Cell(inputs[i]));
        putFormula(cells, row, 1, "A" + std::to_string(row + 1));  // B: a dirty formula giving the constant
    }
    struct Case {
        std::int64_t row;
        std::string overConstants;
    };
    std::vector<Case> cases;
    std::int64_t row = 0;
    for (const std::string& t : templates) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            for (std::size_t j = 0; j < inputs.size(); ++j) {
                const std::string a = std::to_string(inputRow + static_cast<std::int64_t>(i) + 1);
                const std::string b = std::to_string(inputRow + static_cast<std::int64_t>(j) + 1);
                const std::string overConstants = fill(t, "A" + a, "A" + b);
                putFormula(cells, row, 3, overConstants);
                putFormula(cells, row, 4, fill(t, "B" + a, "B" + b));
                cases.push_back({row, overConstants});
                ++row;
            }
        }
    }

    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    const RecalcStats stats = engine.recalculate();
    EXPECT_EQ(stats.remaining, 0);
    EXPECT_EQ(stats.evaluated, engine.formulaCount());
    for (const Case& c : cases) {
        const Value overConstants = engine.value(0, c.row, 3);
        EXPECT_EQ(engine.value(0, c.row, 4), overConstants) << c.overConstants;
        EXPECT_EQ(engine.evaluate(c.overConstants, 0, CellRef(c.row, 3)), overConstants) << c.overConstants;
    }
    // A few results spelled out, so that both sides cannot be wrong alike.
    EXPECT_EQ(engine.value(0, 0, 4), Value::num(7));                        // 3*2+1
    EXPECT_EQ(engine.value(0, 8, 4), Value::error(CellError::value));       // "x"*2+1
    EXPECT_EQ(engine.value(0, 24, 4), Value::error(CellError::na));         // #N/A*2+1
    EXPECT_EQ(engine.value(0, 64 + 1, 4), Value::error(CellError::value));  // 3+"x"
    EXPECT_EQ(engine.value(0, 64 + 4, 4), Value::num(7));                   // 3+"4"
}

TEST(RecalcReadPath, CyclesThroughConditionsAndOperators) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
    CellStore& cells = wb->sheets[0]->cells();
    putFormula(cells, 0, 0, "IF(A2>0,1,2)");  // A1 and A2 read each other
    putFormula(cells, 1, 0, "A1+1");
    putFormula(cells, 2, 0, "IF(A3>0,1,2)");  // A3 reads itself in its condition
    putFormula(cells, 3, 0, "A1*2");          // outside the cycle, reads a member
    putFormula(cells, 4, 0, "IF(TRUE,A6,0)+A6");
    putFormula(cells, 5, 0, "B6*3");
    cells.set(5, 1, Cell(Value::num(2)));
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    engine.recalculate();
    const Value circular = Value::error(CellError::circular);
    EXPECT_EQ(engine.value(0, 0, 0), circular);
    EXPECT_EQ(engine.value(0, 1, 0), circular);
    EXPECT_EQ(engine.value(0, 2, 0), circular);
    EXPECT_EQ(engine.value(0, 3, 0), circular);
    EXPECT_EQ(engine.value(0, 4, 0), Value::num(12));
    EXPECT_EQ(engine.pendingCount(), 0);
}
