// Data tables: grids of outputs over input lists, errors and text kept, blanks that clear, the report
// tables' shapes and the checks' order.

#include <gtest/gtest.h>

#include "Platform/Dispatch/Cancellation.hpp"
#include "TestSupport/Book.hpp"
#include "WhatIf/DataTable.hpp"

using namespace WhatIf;
using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// Builds small workbooks, runs one- and two-variable data tables over them, and compares both the
// grid of results and the live cells afterwards. Each test fills cells through Book, recalculates,
// then hands the book's engine and the cell constants below to DataTable. The constants give sheet
// index, then row and column, counted from zero, so {0, {0, 1}} is B1 on the first sheet. Reading
// live cells after a run is what shows that the substituted inputs did not stay behind.
const ModelCell A1{0, {0, 0}};
const ModelCell B1{0, {0, 1}};
const ModelCell C1{0, {0, 2}};
const ModelCell D1{0, {0, 3}};

Value n(double x) { return Value::num(x); }

}  // namespace

TEST(DataTable, OneVariableKeepsErrorsAndLeavesTheWorkbookAlone) {
    for (const WhatIfIsolation mode : allIsolations) {
        TestSupport::Book b;
        // The input cell holds a formula, so putting back only its result would leave 7 where =7*1
        // was; the input check below tells the two apart.
        b.formula("A1", "7*1");
        b.formula("B1", "A1*2");
        // Input 1 gives 1/(1-2) = -1, input 2 divides by zero and input 3 gives 1, so the error
        // sits between two good rows and must not end the run.
        b.formula("C1", "1/(A1-2)");
        b.recalc();
        const auto t = DataTable::oneVariable(*b.engine, A1, std::vector<double>{1, 2, 3}, {B1, C1}, mode);
        const Statistics::Table expected{
            {Value::text("Sheet1!A1"), Value::text("Sheet1!B1"), Value::text("Sheet1!C1")},
            {n(1), n(2), n(-1)},
            {n(2), n(4), Value::error(CellError::div0)},
            {n(3), n(6), n(1)},
        };
        EXPECT_EQ(t.table(), expected);
        EXPECT_EQ(b.input("A1"), "=7*1");
        // 14 comes from the restored 7; a leftover last input of 3 would show 6.
        EXPECT_EQ(b.value("B1"), n(14));
    }
}

TEST(DataTable, BlanksClearAndEmptyListsGiveEmptyGrids) {
    TestSupport::Book b;
    b.number("A1", 5);
    b.formula("B1", "A1+3");  // an empty A1 counts as 0
    b.recalc();
    // The blank must replace the stored 5: B1 then gives 0+3 = 3, while a blank that was skipped
    // would give 5+3 = 8.
    const auto t = DataTable::oneVariable(*b.engine, A1, {Value::blank(), n(1)}, {B1}, WhatIfIsolation::clone);
    EXPECT_EQ(t.values, (std::vector<std::vector<Value>>{{n(3)}, {n(4)}}));
    // With no output cells each report row shrinks to its input, but the rows themselves remain.
    const auto none = DataTable::oneVariable(*b.engine, A1, std::vector<double>{0.5, 1}, {}, WhatIfIsolation::clone);
    EXPECT_EQ(none.inputs, (std::vector<Value>{n(0.5), n(1)}));
    EXPECT_EQ(none.table(), (Statistics::Table{{Value::text("Sheet1!A1")}, {n(0.5)}, {n(1)}}));
}

TEST(DataTable, TwoVariableGridsRunColumnsOutside) {
    TestSupport::Book b;
    b.number("A1", 1);
    b.number("B1", 1);
    b.formula("C1", "A1*10+B1");
    b.recalc();
    // The first list goes into A1 and runs across, the second into B1 and runs down: values[1][0]
    // has A1 = 1 and B1 = 8, so 1*10+8 = 18.
    const auto t = DataTable::twoVariable(*b.engine, A1, std::vector<double>{1, 2, 3}, B1, std::vector<double>{7, 8},
                                          C1, WhatIfIsolation::inPlace);
    EXPECT_EQ(t.values, (std::vector<std::vector<Value>>{{n(17), n(27), n(37)}, {n(18), n(28), n(38)}}));
    const auto table = t.table();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], (Statistics::Row{Value::text("Sheet1!C1"), n(1), n(2), n(3)}));
    EXPECT_EQ(table[2][0], n(8));
    EXPECT_EQ(b.value("C1"), n(11));

    // The output is itself an input cell, so both rows repeat 4 and 5 whatever B1 holds.
    const auto echo = DataTable::twoVariable(*b.engine, A1, std::vector<double>{4, 5}, B1, std::vector<double>{0, 1},
                                             A1, WhatIfIsolation::clone);
    EXPECT_EQ(echo.values, (std::vector<std::vector<Value>>{{n(4), n(5)}, {n(4), n(5)}}));
}

TEST(DataTable, ChecksComeInOrder) {
    TestSupport::Book b;
    const ModelCell missing{3, {0, 0}};
    try {
        // Two faults at once, a missing output cell and one cell used for both inputs; the message
        // shows that the cell check comes first.
        DataTable::twoVariable(*b.engine, A1, std::vector<double>{1}, A1, std::vector<double>{1}, missing,
                               WhatIfIsolation::clone);
        ADD_FAILURE();
    } catch (const WhatIfError& e) {
        EXPECT_EQ(e.description(), "Invalid cell: #REF!A1");
    }
    try {
        // D1 is empty but lies on an existing sheet, so the cell check passes and the clash of
        // inputs is reached.
        DataTable::twoVariable(*b.engine, A1, std::vector<double>{1}, A1, std::vector<double>{1}, D1,
                               WhatIfIsolation::clone);
        ADD_FAILURE();
    } catch (const WhatIfError& e) {
        EXPECT_EQ(e.kind(), WhatIfError::Kind::invalidOptions);
        EXPECT_EQ(e.message(), "the row and column input cells must differ");
    }
    EXPECT_THROW(DataTable::oneVariable(*b.engine, A1, std::vector<double>{1}, {missing}, WhatIfIsolation::clone),
                 WhatIfError);
}

TEST(DataTable, ACancelledRunLeavesTheLiveWorkbookRestored) {
    TestSupport::Book b;
    b.number("A1", 5);
    b.formula("B1", "A1*2");
    b.recalc();
    Platform::TaskContext context;
    // Cancelled before the run starts, so the outcome does not depend on timing.
    context.token.cancel();
    EXPECT_THROW(DataTable::oneVariable(*b.engine, A1, std::vector<double>{1, 2}, {B1}, WhatIfIsolation::inPlace,
                                        context),
                 Platform::Cancelled);
    EXPECT_EQ(b.value("B1"), n(10));
}
