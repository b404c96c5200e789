// Cell writes, the setters, typed input, the editing text and the structural bracket.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

// Drives a calculation engine over a small in-memory workbook and checks what each write leaves
// behind: cell values, styles, the undo stack and the count of cells waiting for recalculation. A
// write goes through the engine, which records an undo step; formulas are queued at that point, so
// tests call recalculate before they read a formula's result. Undo and redo then have to reproduce
// the states seen earlier. The local Book adds a helper that puts a styled blank cell straight
// into the sheet, past the engine's setters, so that a test can start from formatting alone.
struct Book : TestSupport::Book {
    // A blank cell with a style, written straight into the sheet.
    void styled(std::string_view a1, std::int32_t style) {
        const CellRef c = TestSupport::at(a1);
        // The style number is stored as given, without interning a CellStyle for it here, so tests
        // compare the number and do not look it up in the style table.
        wb->sheets[0]->cells().set(c.row, c.col, Cell(Value(), nullptr, style));
    }
};

}  // namespace

TEST(CellWrites, BlankKeepsTheStyleOrRemovesTheCell) {
    Book b;
    b.styled("A1", 5);
    b.engine->set(0, "A1", CellInput::blank());
    ASSERT_TRUE(b.cell("A1").has_value());
    EXPECT_EQ(b.cell("A1")->style, 5);
    b.engine->set(0, "B1", CellInput::value(Value::num(1)));
    b.engine->set(0, "B1", CellInput::blank());
    EXPECT_FALSE(b.cell("B1").has_value());
    // A blank Value is treated like CellInput::blank(): on a cell without a style it leaves no
    // cell at all, not a stored blank.
    b.engine->set(0, "C1", CellInput::value(Value::blank()));
    EXPECT_FALSE(b.cell("C1").has_value());
    b.styled("D1", 7);
    b.engine->set(0, "D1", CellInput::value(Value::num(3)));
    EXPECT_EQ(b.cell("D1")->style, 7);
    EXPECT_EQ(b.engine->undoLabel(), "Edit Cell");
}

TEST(CellWrites, EachStepUndoesToItsOwnStateBefore) {
    // Steps one after another: one cell, the same cell again, two sheets at once, a cell written twice in
    // a step, a step of many cells and small ones after it. Each undo takes back one step, each redo
    // brings it back.
    TestSupport::Book b({"One", "Two"});
    struct Write {
        std::int64_t sheet;
        std::string a1;
        double value;
    };
    std::vector<Write> many;
    // Row n of column C receives 100 + n, so C7 holds 107 and C100 holds 200 after this step.
    for (int row = 1; row <= 100; ++row) many.push_back({0, "C" + std::to_string(row), 100.0 + row});
    // The overlaps are deliberate test data: undoing the step that writes 7 and then 8 must return
    // to 6, not to the intermediate 7, and undoing C7 = 9 must return to the 107 from the large
    // step.
    const std::vector<std::vector<Write>> steps = {
        {{0, "A1", 1}}, {{0, "A1", 2}}, {{0, "B2", 3}}, {{1, "A1", 4}}, {{0, "A1", 5}, {1, "A1", 6}},
        {{1, "A1", 7}, {1, "A1", 8}}, many, {{0, "C7", 9}}, {{1, "B2", 10}}, {{0, "A1", 11}},
    };
    // Samples four addresses on both sheets, eight values in a fixed order, so whole snapshots can
    // be compared with one equality.
    const auto state = [&] {
        std::vector<Value> values;
        for (std::int64_t sheet : {0, 1}) {
            for (const char* a1 : {"A1", "B2", "C7", "C100"}) values.push_back(b.value(a1, sheet));
        }
        return values;
    };
    // states[0] is the empty book and states[i] the book after i steps, so ten steps give eleven
    // snapshots.
    std::vector<std::vector<Value>> states{state()};
    for (const auto& step : steps) {
        // The transaction joins its set calls into a single undo step, even when they touch two
        // sheets.
        b.engine->transaction("step", [&] {
            for (const auto& w : step) b.engine->set(w.sheet, w.a1, CellInput::value(Value::num(w.value)));
        });
        states.push_back(state());
    }
    // i is the number of steps still applied, so undoing step i has to show states[i - 1].
    for (std::size_t i = steps.size(); i > 0; --i) {
        ASSERT_TRUE(b.engine->undo());
        EXPECT_EQ(state(), states[i - 1]) << "undo to " << i - 1;
    }
    for (std::size_t i = 1; i <= steps.size(); ++i) {
        ASSERT_TRUE(b.engine->redo());
        EXPECT_EQ(state(), states[i]) << "redo to " << i;
    }
}

TEST(CellWrites, ReferenceTextForms) {
    Book b;
    const Value one = Value::num(1);
    b.engine->set(0, "A1", CellInput::value(one));
    // Dollar signs are accepted and ignored for the position: $B$2 writes to B2.
    b.engine->set(0, "$B$2", CellInput::value(one));
    EXPECT_EQ(b.value("A1"), one);
    EXPECT_EQ(b.value("B2"), one);
    const std::int64_t steps = static_cast<std::int64_t>(b.engine->undoStack().size());
    // A range, a sheet prefix, a trailing space, empty text, a column one past XFD and row 0 do
    // not name a single cell. They are dropped without an exception and without an undo step.
    for (const char* bad : {"A1:B2", "Sheet1!C3", "C3 ", "", "XFE1", "A0"})
        b.engine->set(0, bad, CellInput::value(one));
    EXPECT_EQ(static_cast<std::int64_t>(b.engine->undoStack().size()), steps);
    EXPECT_FALSE(b.cell("C3").has_value());
}

TEST(CellWrites, SetFormulaAnswersAndBounds) {
    Book b;
    // Text that does not parse is reported by the return value, and no undo step is left behind.
    EXPECT_FALSE(b.engine->setFormula(0, 0, 0, "1+"));
    EXPECT_FALSE(b.engine->canUndo());
    // A valid formula at a position outside the grid or the sheet list is not written and says so.
    EXPECT_FALSE(b.engine->setFormula(0, Limits::maxRows, 0, "1+1"));
    EXPECT_FALSE(b.engine->setFormula(3, 0, 0, "1+1"));
    EXPECT_FALSE(b.engine->setFormula(0, 0, -1, "1+1"));
    EXPECT_FALSE(b.engine->canUndo());
    EXPECT_TRUE(b.engine->setFormula(0, 0, 0, "1+1"));
    EXPECT_EQ(b.engine->pendingCount(), 1);
    b.engine->recalculate();
    EXPECT_EQ(b.value("A1"), Value::num(2));
}

TEST(CellWrites, WritingIntoASpillRequeuesTheAnchor) {
    Book b;
    // The semicolons separate rows, so the anchor in A1 spills down over A1:A3.
    ASSERT_TRUE(b.engine->setFormula(0, 0, 0, "{1;2;3}"));
    b.engine->recalculate();
    // A2 now holds a constant that blocks the spill. The write must queue the anchor again, or A1
    // would go on showing 1 instead of the spill error.
    b.engine->set(0, "A2", CellInput::value(Value::num(9)));
    EXPECT_EQ(b.engine->pendingCount(), 1);
    b.engine->recalculate();
    EXPECT_EQ(b.value("A1"), Value::error(CellError::spill));
    // Undo removes the blocking 9 but leaves A2 empty until the queued anchor is recalculated and
    // spills the 2 back.
    b.engine->undo();
    EXPECT_FALSE(b.cell("A2").has_value());  // the spilled value is not restored, only the style
    EXPECT_EQ(b.engine->pendingCount(), 1);
    b.engine->recalculate();
    EXPECT_EQ(b.value("A2"), Value::num(2));
}

TEST(CellWrites, TypedInputIsOneStepWithItsFormat) {
    Book b;
    const InputParser parser(InputLocale::enUS(), false);
    // The percent sign does two things: the value becomes 12.5 / 100 = 0.125 and the cell gets a
    // number format other than General. One undo has to remove both.
    b.engine->setInput(0, 0, 0, "12.5%", parser);
    EXPECT_EQ(b.value("A1"), Value::num(0.125));
    const std::int32_t style = b.cell("A1")->style;
    EXPECT_NE(b.wb->styles[style].numberFormat, "General");
    EXPECT_EQ(b.engine->undoStack().size(), 1u);
    EXPECT_EQ(b.engine->undoLabel(), "Typing");
    b.engine->undo();
    EXPECT_FALSE(b.cell("A1").has_value());

    // A cell with its own number format keeps it.
    CellStyle twoDecimals;
    twoDecimals.numberFormat = "0.00";
    b.engine->setStyle(0, 1, 0, twoDecimals);
    b.engine->setInput(0, 1, 0, "50%", parser);
    EXPECT_EQ(b.wb->styles[b.cell("A2")->style].numberFormat, "0.00");
    EXPECT_EQ(b.value("A2"), Value::num(0.5));

    // Unlike setFormula, which returns false, typed input throws on a formula that does not parse,
    // and the cell stays unwritten.
    EXPECT_THROW(b.engine->setInput(0, 2, 0, "=1+", parser), ParseError);
    EXPECT_FALSE(b.cell("A3").has_value());
    const std::size_t steps = b.engine->undoStack().size();
    // Rows count from zero, so maxRows is one past the last row; the input is ignored and adds no
    // step.
    b.engine->setInput(0, Limits::maxRows, 0, "5", parser);
    EXPECT_EQ(b.engine->undoStack().size(), steps);
}

TEST(CellWrites, EditingText) {
    Book b;
    // Text that typing would turn into a number or a formula is shown with a leading apostrophe,
    // which keeps it text when it is entered again.
    b.engine->set(0, "A1", CellInput::value(Value::text("007")));
    b.engine->set(0, "A2", CellInput::value(Value::text("=A1")));
    b.engine->set(0, "A3", CellInput::value(Value::text("TRUE")));
    b.engine->set(0, "A4", CellInput::value(Value::num(1.5)));
    b.engine->set(0, "A5", CellInput::value(Value::boolean(true)));
    ASSERT_TRUE(b.engine->setFormula(0, 5, 0, "SUM(A1:A4)"));
    EXPECT_EQ(b.input("A1"), "'007");
    EXPECT_EQ(b.input("A2"), "'=A1");
    EXPECT_EQ(b.input("A3"), "TRUE");
    EXPECT_EQ(b.input("A4"), "1.5");
    // The semicolon syntax also writes the decimal comma, so 1.5 is edited as 1,5.
    EXPECT_EQ(b.input("A4", 0, FormulaSyntax::semicolon), "1,5");
    EXPECT_EQ(b.input("A5"), "TRUE");
    EXPECT_EQ(b.input("A6"), "=SUM(A1:A4)");
    EXPECT_EQ(b.input("A9"), "");
    // A sheet index outside the book gives empty text, the same as an empty cell.
    EXPECT_EQ(b.engine->inputText(7, 0, 0), "");
}

TEST(CellWrites, StructuralEditStripsSpillsAndUndoBringsThemBack) {
    Book b;
    ASSERT_TRUE(b.engine->setFormula(0, 0, 0, "{1;2;3}"));
    b.engine->recalculate();
    // Holding the pointer keeps the old formula object alive, so the later checks can tell the
    // same object from an equal copy.
    const FormulaPtr original = b.cell("A1")->formula;
    // The callback changes nothing but frozenRows, so the changes to the cells below come from the
    // structural bracket itself.
    b.engine->structural("Insert Rows", [&] { b.wb->sheets[0]->meta().frozenRows = 1; });
    EXPECT_FALSE(b.cell("A2").has_value());
    // The anchor gets a new formula object that carries over the last result, 1, and waits for
    // recalculation; the original object is left for undo to put back.
    EXPECT_NE(b.cell("A1")->formula, original);
    EXPECT_EQ(b.cell("A1")->formula->value, Value::num(1));
    EXPECT_EQ(b.engine->pendingCount(), 1);
    EXPECT_TRUE(b.engine->spills().empty());
    b.engine->undo();
    // Here the spilled values return without a recalculation, unlike after undoing a plain cell
    // write.
    EXPECT_EQ(b.value("A2"), Value::num(2));
    EXPECT_EQ(b.cell("A1")->formula, original);
    // Row 2, column 0 is A3, a spilled cell; asking from there still yields the whole area with
    // its anchor.
    EXPECT_EQ(b.engine->spillArea(0, CellRef(2, 0)), RangeRef::fromA1("A1:A3"));
    EXPECT_EQ(b.wb->sheets[0]->meta().frozenRows, 0);
    b.engine->redo();
    EXPECT_EQ(b.wb->sheets[0]->meta().frozenRows, 1);
}
