// Storing results and dynamic-array spills: spilling, blocking, retrying, shrinking and clearing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::at;
using TestSupport::Book;

const Value spillError = Value::error(CellError::spill);

}  // namespace

TEST(Spill, ArraySpillsAndReportsItsArea) {
    Book b;
    b.formula("A1", "{1;2;3}");
    b.formula("C1", "A3*10");
    b.recalc();
    EXPECT_EQ(b.value("A1"), Value::num(1));
    EXPECT_EQ(b.value("A2"), Value::num(2));
    EXPECT_EQ(b.value("A3"), Value::num(3));
    EXPECT_TRUE(b.cell("A3")->isSpill);
    EXPECT_EQ(b.value("C1"), Value::num(30));
    EXPECT_EQ(b.engine->spillArea(0, at("A3")), RangeRef::fromA1("A1:A3"));
    EXPECT_EQ(b.engine->spillArea(0, at("B3")), std::nullopt);
}

TEST(Spill, BlockedSpillAndRetry) {
    Book b;
    b.formula("A1", "{1;2;3}");
    b.recalc();
    b.number("A2", 7);
    b.recalc();
    EXPECT_EQ(b.value("A1"), spillError);
    EXPECT_EQ(b.value("A2"), Value::num(7));
    EXPECT_FALSE(b.cell("A3").has_value());
    EXPECT_EQ(b.engine->blocked().at(b.key("A1")), *RangeRef::fromA1("A1:A3"));
    b.engine->set(0, "A2", CellInput::blank());
    EXPECT_EQ(b.engine->pendingCount(), 1);  // the anchor was queued again
    b.recalc();
    EXPECT_EQ(b.value("A1"), Value::num(1));
    EXPECT_EQ(b.value("A2"), Value::num(2));
    EXPECT_TRUE(b.engine->blocked().empty());
}

TEST(Spill, StyledCellsDoNotBlockAndKeepTheirStyle) {
    Book b;
    b.engine->setStyle(0, at("A2").row, at("A2").col, [] {
        CellStyle s;
        s.numberFormat = "0.00";
        return s;
    }());
    const std::int32_t style = b.cell("A2")->style;
    ASSERT_NE(style, 0);
    b.formula("A1", "{1;2}");
    b.recalc();
    EXPECT_EQ(b.value("A2"), Value::num(2));
    EXPECT_EQ(b.cell("A2")->style, style);
    // Shrinking to one element removes the spill and keeps a blank styled cell.
    b.formula("A1", "{5}");
    b.recalc();
    EXPECT_EQ(b.value("A1"), Value::num(5));
    ASSERT_TRUE(b.cell("A2").has_value());
    EXPECT_TRUE(b.cell("A2")->value.isBlank());
    EXPECT_FALSE(b.cell("A2")->isSpill);
    EXPECT_EQ(b.cell("A2")->style, style);
}

TEST(Spill, MergesTablesAndGridEdgeBlock) {
    Book b;
    b.engine->merge(0, *RangeRef::fromA1("B2:C2"));
    b.formula("B1", "{1;2}");
    b.recalc();
    EXPECT_EQ(b.value("B1"), spillError);

    TableDef t(1, "T", *RangeRef::fromA1("E2:E4"), {TableColumn("X")});
    b.engine->editMeta(0, [&](SheetMeta& m) { m.tables.push_back(t); });
    b.formula("E1", "{1;2}");
    b.recalc();
    EXPECT_EQ(b.value("E1"), spillError);

    const std::int64_t last = Limits::maxRows - 1;
    ASSERT_TRUE(b.engine->setFormula(0, last, 0, "{1;2}"));
    b.recalc();
    EXPECT_EQ(b.engine->value(0, last, 0), spillError);
    EXPECT_FALSE(b.engine->blocked().count(CellKey::make(0, last, 0)));
}

TEST(Spill, ShrinkingMarksReadersOfRemovedCells) {
    Book b;
    b.number("Z1", 3);
    b.formula("A1", "IF(Z1=3,{1;2;3},{1;2})");
    b.formula("B1", "A3+100");
    b.recalc();
    EXPECT_EQ(b.value("B1"), Value::num(103));
    b.number("Z1", 2);
    b.recalc();
    EXPECT_FALSE(b.cell("A3").has_value());
    EXPECT_EQ(b.value("B1"), Value::num(100));
}

TEST(Spill, UnchangedArrayRewritesNothing) {
    Book b;
    b.number("Z1", 1);
    b.formula("A1", "{1;2;3}+Z1*0");
    b.formula("B1", "A3");
    b.recalc();
    b.number("Z1", 2);
    RecalcStats s = b.engine->recalculate();
    EXPECT_EQ(s.evaluated, 1);  // B1 was not marked by the spill cells
}

TEST(Spill, NormalisedScalarResults) {
    Book b;
    b.number("Z5", 0);
    b.formula("A1", "{7}");
    b.formula("B1", "Z9");  // blank
    b.recalc();
    EXPECT_EQ(b.value("A1"), Value::num(7));
    EXPECT_EQ(b.value("B1"), Value::num(0));
    EXPECT_TRUE(b.engine->spills().empty());
}

TEST(Spill, UnregisteringClearsSpillAndRetriesBlockedAnchors) {
    Book b;
    b.formula("B2", "{1;2;3}");  // B2:B4
    b.formula("A3", "{7,8}");    // A3:B3 runs into B2's spill cell B3
    b.formula("D1", "B4*2");
    b.recalc();
    EXPECT_EQ(b.value("B3"), Value::num(2));
    EXPECT_EQ(b.value("A3"), spillError);
    EXPECT_EQ(b.value("D1"), Value::num(6));
    b.engine->set(0, "B2", CellInput::blank());
    EXPECT_FALSE(b.cell("B4").has_value());
    EXPECT_TRUE(b.engine->spills().empty());
    EXPECT_EQ(b.engine->pendingCount(), 2);  // A3 retried, D1 read a cleared cell
    b.recalc();
    EXPECT_EQ(b.value("A3"), Value::num(7));
    EXPECT_EQ(b.value("B3"), Value::num(8));
    EXPECT_EQ(b.value("D1"), Value::num(0));
}
