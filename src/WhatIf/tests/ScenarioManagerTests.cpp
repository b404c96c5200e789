// Capturing, applying and summarising scenarios on small workbooks.

#include <gtest/gtest.h>

#include "TestSupport/Book.hpp"
#include "WhatIf/ScenarioManager.hpp"

using namespace WhatIf;
using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// Captures cells into scenarios, applies scenarios to the live workbook and summarises several
// side by side. Applying returns a restore point that is itself a scenario and can be applied in
// turn, while a summary evaluates its scenarios without changing the workbook. Scenario cells name
// their sheet by its id, whereas the model cells used for capture and for results use the sheet's
// index, so tests fetch the id from the workbook first.
const ModelCell A1{0, {0, 0}};
const ModelCell B1{0, {0, 1}};
const ModelCell B2{0, {1, 1}};

// A1 = 10, A2 = 2, B1 = A1 / A2, B2 = #N/A.
TestSupport::Book model() {
    TestSupport::Book b;
    b.number("A1", 10);
    b.number("A2", 2);
    b.formula("B1", "A1/A2");
    // A stored error, not a formula: scenarios cannot hold one, which the capture and restore
    // tests rely on.
    b.put("B2", Value::error(CellError::na));
    b.recalc();
    return b;
}

// Puts all the given cells on one sheet and keeps their order and any repeats, which the summary
// test needs.
Scenario withCells(std::string name, std::int64_t sheetID, std::vector<std::pair<DiduzCore::CellRef, ScenarioValue>> cells) {
    Scenario s;
    s.id = Platform::Uuid::random();
    s.name = std::move(name);
    for (auto& [at, v] : cells) s.cells.push_back({sheetID, at, v});
    return s;
}

}  // namespace

TEST(ScenarioManager, CaptureTakesFormulasNotResults) {
    auto b = model();
    // Four kinds of content in the order asked for: a formula, an error, a cell never written and
    // a number. The error and the unwritten cell both come back as the empty value.
    const auto s = ScenarioManager::capture("Now", "", {B1, B2, ModelCell{0, {5, 5}}, A1}, *b.engine);
    ASSERT_EQ(s.cells.size(), 4u);
    EXPECT_EQ(s.cells[0].value, ScenarioValue::formula("A1/A2"));
    EXPECT_EQ(s.cells[1].value, ScenarioValue());
    EXPECT_EQ(s.cells[2].value, ScenarioValue());
    EXPECT_EQ(s.cells[3].value, ScenarioValue::number(10));
    // The book has one sheet, so index 1 does not exist.
    EXPECT_THROW(ScenarioManager::capture("x", "", {ModelCell{1, {0, 0}}}, *b.engine), WhatIfError);
}

TEST(ScenarioManager, ApplyIsOneUndoStepWithARestorePoint) {
    auto b = model();
    const std::int64_t id = b.wb->sheets[0]->id();
    // The formula sums the new A1 and the old A2, 30+2 = 32, and the empty value for B1 clears its
    // formula.
    const auto s = withCells("Best case", id,
                             {{{0, 0}, ScenarioValue::number(30)},
                              {{1, 1}, ScenarioValue::formula("SUM(A1:A2)")},
                              {{0, 1}, ScenarioValue()}});
    const auto undoDepth = b.engine->undoStack().size();
    const auto restore = ScenarioManager::apply(s, *b.engine);
    EXPECT_EQ(b.value("B2"), Value::num(32));
    EXPECT_FALSE(b.stored("B1"));
    EXPECT_EQ(b.engine->undoLabel(), "Apply Scenario");
    // Three cells change, yet undo grows by one step.
    EXPECT_EQ(b.engine->undoStack().size(), undoDepth + 1);
    EXPECT_EQ(restore.name, "Before Best case");
    EXPECT_EQ(restore.comment, "Restore point");

    // Puts the old contents back by a second apply, which adds an undo step of its own; B1 is
    // again 10/2 = 5.
    ScenarioManager::apply(restore, *b.engine);
    EXPECT_EQ(b.input("B1"), "=A1/A2");
    EXPECT_EQ(b.value("B1"), Value::num(5));
    EXPECT_FALSE(b.stored("B2"));  // the error came back empty

    // The first undo takes back the restore and the second the scenario itself. Undo recovers the
    // error in B2, which the restore point could not hold.
    b.engine->undo();
    b.engine->undo();
    EXPECT_EQ(b.value("B2"), Value::error(CellError::na));
}

TEST(ScenarioManager, ApplyChecksEveryCellBeforeWriting) {
    auto b = model();
    const std::int64_t id = b.wb->sheets[0]->id();
    const auto undoDepth = b.engine->undoStack().size();
    // A valid write comes first in both: neither may reach the workbook.
    const struct {
        Scenario scenario;
        const char* description;
    } cases[] = {
        {withCells("gone", id, {{{0, 0}, ScenarioValue::number(1)}}), "Invalid cell: sheet id 7!B3"},
        {withCells("formula", id, {{{0, 0}, ScenarioValue::number(1)}, {{1, 0}, ScenarioValue::formula("1+")}}),
         "Invalid formula: 1+"},
    };
    // Each case is copied, since the table is const and the first scenario still has to gain a
    // cell.
    for (auto c : cases) {
        // The helper gives all its cells one sheet id, so the cell on the unknown sheet 7 is added
        // here, after the valid write.
        if (c.scenario.name == "gone") c.scenario.cells.push_back({7, {2, 1}, ScenarioValue::number(1)});
        try {
            ScenarioManager::apply(c.scenario, *b.engine);
            ADD_FAILURE() << c.description;
        } catch (const WhatIfError& e) {
            EXPECT_EQ(e.description(), c.description);
        }
    }
    // The leading write of 1 to A1 must not have gone through in either case, though the fault
    // came only in the second cell.
    EXPECT_EQ(b.value("A1"), Value::num(10));
    EXPECT_EQ(b.engine->undoStack().size(), undoDepth);
    // A scenario without cells is accepted, and its restore point is empty as well.
    const auto empty = ScenarioManager::apply(withCells("none", id, {}), *b.engine);
    EXPECT_TRUE(empty.cells.empty());
}

TEST(ScenarioManager, SummariesEvaluateEachScenarioOnItsOwn) {
    for (const WhatIfIsolation mode : allIsolations) {
        auto b = model();
        const std::int64_t id = b.wb->sheets[0]->id();
        const auto undoDepth = b.engine->undoStack().size();
        // The first scenario writes A1 twice and the later value, 20, counts. Two scenarios share
        // a name to show that columns go by position and are not merged.
        const std::vector<Scenario> scenarios{
            withCells("High", id, {{{0, 0}, ScenarioValue::number(40)}, {{0, 0}, ScenarioValue::number(20)}}),
            withCells("Zero", id, {{{1, 0}, ScenarioValue::number(0)}}),
            withCells("High", id, {{{1, 1}, ScenarioValue::formula("A1*3")}}),
        };
        const auto s = ScenarioManager::summary(scenarios, {B1}, *b.engine, mode);
        EXPECT_EQ(s.columns, (std::vector<std::string>{"Current Values", "High", "Zero", "High"}));
        // Each changed cell is listed once, in the order in which the scenarios first mention it.
        EXPECT_EQ(s.changingCellLabels, (std::vector<std::string>{"Sheet1!A1", "Sheet1!A2", "Sheet1!B2"}));
        // Where a scenario leaves a cell alone, its column shows the current value: only the first
        // one changes A1.
        EXPECT_EQ(s.changingValues[0], (std::vector<Value>{Value::num(10), Value::num(20), Value::num(10), Value::num(10)}));
        EXPECT_EQ(s.changingValues[2][0], Value::blank());  // an error shows blank
        EXPECT_EQ(s.changingValues[2][3], Value::text("=A1*3"));
        // The results are 10/2, 20/2, 10/0 and 10/2. If the zero written to A2 stayed for the next
        // scenario, the last would be an error too.
        EXPECT_EQ(s.resultValues[0],
                  (std::vector<Value>{Value::num(5), Value::num(10), Value::error(CellError::div0), Value::num(5)}));
        EXPECT_EQ(b.value("A1"), Value::num(10));
        EXPECT_EQ(b.engine->undoStack().size(), undoDepth);
    }
}

TEST(ScenarioManager, SummaryTables) {
    auto b = model();
    // Without scenarios the summary still evaluates the result cells, in the single column of
    // current values.
    const auto none = ScenarioManager::summary({}, {B1}, *b.engine, WhatIfIsolation::clone);
    const Statistics::Table expected{
        {Value::text("Scenario Summary"), Value::text("Current Values")},
        {Value::text("Changing Cells"), Value::blank()},
        {Value::text("Result Cells"), Value::blank()},
        {Value::text("Sheet1!B1"), Value::num(5)},
    };
    EXPECT_EQ(none.table(), expected);
    const auto noResults = ScenarioManager::summary({}, {}, *b.engine, WhatIfIsolation::clone).table();
    // The heading for results is kept as the last row even when no result cells follow it.
    EXPECT_EQ(noResults.back(), (Statistics::Row{Value::text("Result Cells"), Value::blank()}));
    // Result cells are checked even when there are no scenarios to evaluate.
    EXPECT_THROW(ScenarioManager::summary({}, {ModelCell{4, {0, 0}}}, *b.engine, WhatIfIsolation::clone), WhatIfError);
}
