// Tornado sensitivity: bars, elasticities, the order by swing, zero bases, the checks and the table.

#include <cmath>

#include <gtest/gtest.h>

#include "TestSupport/Book.hpp"
#include "WhatIf/Sensitivity.hpp"

using namespace WhatIf;
using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// Sheet index, then zero-based row and column: {0, {0, 3}} is D1 on the first sheet.
const ModelCell A1{0, {0, 0}};
const ModelCell B1{0, {0, 1}};
const ModelCell C1{0, {0, 2}};
const ModelCell D1{0, {0, 3}};

// B1 = 2·A1 + C1 + D1 with A1 = 10, C1 = 5 and D1 empty.
TestSupport::Book model() {
    TestSupport::Book b;
    b.number("A1", 10);
    b.number("C1", 5);
    b.formula("B1", "2*A1+C1+D1");
    b.recalc();
    return b;
}

}  // namespace

TEST(Sensitivity, BarsSortBySwingAndLeaveTheWorkbookAlone) {
    // Each isolation mode gets a fresh model and must give the same numbers, while cells and undo
    // history look untouched afterwards.
    for (const WhatIfIsolation mode : allIsolations) {
        auto b = model();
        // Taken after the model is built, so the edits that set it up are not counted.
        const auto undoDepth = b.engine->undoStack().size();
        // The inputs are given as C1, D1, A1, an order that differs from the expected bars, so the
        // result must come from sorting by swing.
        const auto r = Sensitivity::tornado(*b.engine, {C1, D1, A1}, std::nullopt, B1, 0.1, std::nullopt, mode);
        EXPECT_EQ(r.output, "Sheet1!B1");
        // 2·10 + 5 + 0 = 25, with the empty D1 counting as zero.
        EXPECT_EQ(r.baseOutput, 25);
        ASSERT_EQ(r.bars.size(), 3u);
        const auto& a = r.bars[0];
        EXPECT_EQ(a.input, "Sheet1!A1");
        EXPECT_EQ(a.lowInput, 9);
        EXPECT_EQ(a.highInput, 11);
        // A1 moves by 10% to 9 and 11, so the output goes to 2·9 + 5 = 23 and 2·11 + 5 = 27.
        EXPECT_EQ(a.outputAtLow, 23);
        EXPECT_EQ(a.outputAtHigh, 27);
        EXPECT_EQ(a.swing, 4);
        // Relative output change over relative input change: (4 / 25) / (2 / 10) = 0.8.
        EXPECT_DOUBLE_EQ(a.elasticity, 0.8);
        EXPECT_EQ(r.bars[1].input, "Sheet1!C1");
        EXPECT_DOUBLE_EQ(r.bars[1].outputAtLow, 24.5);
        EXPECT_DOUBLE_EQ(r.bars[1].swing, 1);
        const auto& d = r.bars[2];  // empty: no step
        EXPECT_EQ(d.lowInput, 0);
        EXPECT_EQ(d.swing, 0);
        // With a base of zero and no step the relative input change is undefined, so the
        // elasticity is NaN instead of zero.
        EXPECT_TRUE(std::isnan(d.elasticity));
        EXPECT_EQ(b.value("A1"), Value::num(10));
        // D1 must still be absent, not left behind as a stored zero.
        EXPECT_FALSE(b.stored("D1"));
        EXPECT_EQ(b.engine->undoStack().size(), undoDepth);
    }
}

TEST(Sensitivity, ZeroBasesStepAbsolutelyAndEqualSwingsKeepTheirOrder) {
    auto b = model();
    // D1 is zero, so the absolute step of 1 applies and the output runs from 24 to 26. C1 moves by
    // 20% of 5, which is also 1, and gives the same swing of 2. On this tie the input given first
    // stays first.
    const auto r = Sensitivity::tornado(*b.engine, {D1, C1}, std::vector<std::string>{"d", "c"}, B1, 0.2, 1.0,
                                        WhatIfIsolation::clone);
    ASSERT_EQ(r.bars.size(), 2u);
    EXPECT_EQ(r.bars[0].input, "d");  // both swing 2
    EXPECT_EQ(r.bars[0].lowInput, -1);
    EXPECT_EQ(r.bars[0].highInput, 1);
    EXPECT_TRUE(std::isnan(r.bars[0].elasticity));
    EXPECT_EQ(r.bars[1].input, "c");
}

TEST(Sensitivity, NonNumericOutputsSortLast) {
    TestSupport::Book b;
    b.number("A1", 1);
    b.number("C1", 1);
    // A1 moves to 0.5 and 1.5, neither equal to 1, so the output is text at both ends and the
    // swing is NaN. NaN compares false with every number, so the sort has to place it last
    // explicitly. C1 gives a numeric swing and comes first although it was passed second.
    b.formula("B1", "IF(A1=1,C1,\"x\")");
    b.recalc();
    const auto r = Sensitivity::tornado(*b.engine, {A1, C1}, std::nullopt, B1, 0.5, std::nullopt, WhatIfIsolation::clone);
    EXPECT_EQ(r.bars[0].input, "Sheet1!C1");
    EXPECT_TRUE(std::isnan(r.bars[1].swing));
}

TEST(Sensitivity, Refusals) {
    auto b = model();
    // E1 evaluates to the number 10, so its refusal below rests on the formula and not on the
    // value.
    b.formula("E1", "A1");
    b.recalc();
    const ModelCell E1{0, {0, 4}};
    // NaN is covered beside zero because a plain "percent <= 0" test would let it through. Sheet
    // index 5 does not exist and is shown as #REF! in the message.
    const struct {
        std::vector<ModelCell> inputs;
        std::optional<std::vector<std::string>> names;
        double percent;
        const char* description;
    } cases[] = {
        {{A1}, std::nullopt, 0, "Invalid options: percent must be positive"},
        {{A1}, std::nullopt, NAN, "Invalid options: percent must be positive"},
        {{A1, C1, D1}, std::vector<std::string>{"a", "c"}, 0.1, "Invalid options: one name per input is required"},
        {{A1, ModelCell{5, {0, 0}}}, std::nullopt, 0.1, "Invalid cell: #REF!A1"},
        {{E1}, std::nullopt, 0.1, "Invalid cell: Sheet1!E1 must contain a number, not a formula or text"},
    };
    for (const auto& c : cases) {
        try {
            Sensitivity::tornado(*b.engine, c.inputs, c.names, B1, c.percent, std::nullopt, WhatIfIsolation::inPlace);
            ADD_FAILURE() << c.description;
        } catch (const WhatIfError& e) {
            EXPECT_EQ(e.description(), c.description);
        }
    }
}

TEST(Sensitivity, TheTableHasFourHeadingRowsAndTenColumns) {
    auto b = model();
    const auto none = Sensitivity::tornado(*b.engine, {}, std::nullopt, B1, 0.1, std::nullopt, WhatIfIsolation::clone);
    auto t = none.table();
    // Without inputs only the heading rows remain, and the first bar goes in at row index 4. The
    // percentage is kept as a number in the third row.
    ASSERT_EQ(t.size(), 4u);
    for (const auto& row : t) EXPECT_EQ(row.size(), 10u);
    EXPECT_EQ(t[2][1], Value::num(0.1));
    TornadoResult r = none;
    // NaN and infinity cannot be cell numbers, so they become different errors: #N/A for an
    // undefined value and #NUM! for an infinite one.
    r.bars.push_back({"x", 1, 1, 1, NAN, 2, 0, 0, INFINITY, 0});
    t = r.table();
    EXPECT_EQ(t[4][4], Value::error(CellError::na));
    EXPECT_EQ(t[4][8], Value::error(CellError::num));
}
