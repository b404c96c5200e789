// Sorting ranges: class order and directions, stability, several keys, header rows, whole columns,
// formulas re-anchored, keys that still wait for calculation, and undo as one step.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditJournal.hpp"
#include "DiduzCore/Engine/Edit/SortRange.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"
#include "TestSupport/Values.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::num;
using TestSupport::range;
using TestSupport::txt;

// Cells by row and column index.
struct Book : TestSupport::Book {
    void put(std::int64_t row, std::int64_t col, Value v) { engine->set(0, row, col, CellInput::value(v)); }
    // Column `col` from row 0 down, as values.
    void column(std::int64_t col, const std::vector<Value>& values) {
        // Blanks are skipped, so those cells stay unset instead of being written as blank.
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!values[i].isBlank()) put(static_cast<std::int64_t>(i), col, values[i]);
        }
    }
    std::vector<Value> read(std::int64_t col, std::int64_t rows) {
        std::vector<Value> out;
        for (std::int64_t r = 0; r < rows; ++r) out.push_back(engine->value(0, r, col));
        return out;
    }
    std::string input(std::int64_t row, std::int64_t col) { return engine->inputText(0, row, col); }
};

}  // namespace

TEST(SortRange, ClassesAndDirections) {
    // One value of each class plus a second number, out of order, so both the order of classes and
    // the order within one show.
    const std::vector<Value> mixed{num(3),  txt("apple"), Value::boolean(true), Value::error(CellError::na),
                                   Value(), num(1)};
    {
        Book b;
        b.column(0, mixed);
        b.engine->sort(0, range("A1:A6"), {{0, true}}, false);
        EXPECT_EQ(b.read(0, 6), (std::vector<Value>{num(1), num(3), txt("apple"), Value::boolean(true),
                                                    Value::error(CellError::na), Value()}));
        EXPECT_EQ(b.engine->undoLabel(), "Sort");
    }
    {
        Book b;
        b.column(0, mixed);
        b.engine->sort(0, range("A1:A6"), {{0, false}}, false);
        // Descending turns the classes round as well as the numbers, but the blank stays last in
        // both directions.
        EXPECT_EQ(b.read(0, 6), (std::vector<Value>{Value::error(CellError::na), Value::boolean(true),
                                                    txt("apple"), num(3), num(1), Value()}));
    }
}

TEST(SortRange, StableCaseInsensitiveAndSeveralKeys) {
    Book b;
    b.column(0, {txt("bob"), txt("Al"), txt("Bob"), txt("al"), txt("bob")});
    b.column(1, {num(2), num(9), num(1), num(9), num(1)});
    b.column(2, {num(0), num(1), num(2), num(3), num(4)});  // original positions
    // "Al" and "al" tie on both keys and keep their order, positions 1 and 3. Among the bobs the
    // second key puts the two 1s first, positions 2 and 4, and the 2 from position 0 last.
    b.engine->sort(0, range("A1:C5"), {{0, true}, {1, true}}, false);
    EXPECT_EQ(b.read(0, 5), (std::vector<Value>{txt("Al"), txt("al"), txt("Bob"), txt("bob"), txt("bob")}));
    EXPECT_EQ(b.read(2, 5), (std::vector<Value>{num(1), num(3), num(2), num(4), num(0)}));
}

TEST(SortRange, HeaderWholeColumnsAndNothingToDo) {
    Book b;
    b.column(0, {txt("Name"), txt("c"), txt("a"), txt("b")});
    b.column(1, {txt("Score"), num(3), num(1), num(2)});
    b.put(5, 3, num(99));  // outside the sorted columns, below the data
    // Whole columns are cut down to the rows in use, and the header row stays in place. Three rows
    // of two cells change places, which gives the 6 cells counted below.
    b.engine->sort(0, range("A:B"), {{1, true}}, true);
    EXPECT_EQ(b.read(0, 6),
              (std::vector<Value>{txt("Name"), txt("a"), txt("b"), txt("c"), Value(), Value()}));
    EXPECT_EQ(b.engine->lastUndoStep()->cellCount, 6);

    const std::size_t steps = b.engine->undoStack().size();
    b.engine->sort(0, range("A1:B4"), {{1, true}}, true);   // already ordered
    b.engine->sort(0, range("A1:B4"), {}, true);            // no keys
    b.engine->sort(0, range("A2:B2"), {{0, true}}, false);  // one row
    // With a blank key in every row all rows tie, and a stable sort of ties changes nothing, so no
    // step is recorded.
    b.engine->sort(0, range("A1:B4"), {{6, false}}, true);  // key column entirely blank
    EXPECT_EQ(b.engine->undoStack().size(), steps);

    b.engine->undo();
    EXPECT_EQ(b.read(0, 4), (std::vector<Value>{txt("Name"), txt("c"), txt("a"), txt("b")}));
    b.engine->redo();
    EXPECT_EQ(b.read(1, 4), (std::vector<Value>{txt("Score"), num(1), num(2), num(3)}));
}

TEST(SortRange, FormulasMoveWithTheirRows) {
    Book b;
    // Rows 1-5 hold keys 5, 4, 3, 2, 1 in column A; row 5 (index 4) holds the formulas.
    b.column(0, {num(5), num(4), num(3), num(2), num(1)});
    b.column(1, {num(10), num(20), num(30), num(40), num(50)});
    // The same cell referred to once relatively and once absolutely, to show how differently the
    // two fare when the row moves.
    ASSERT_TRUE(b.engine->setFormula(0, 4, 2, "B5*2"));
    ASSERT_TRUE(b.engine->setFormula(0, 4, 3, "$B$5*2"));
    b.engine->recalculate();
    b.engine->sort(0, range("A1:D5"), {{0, true}}, false);
    // The row with key 1 moves from row 5 to row 1. The relative reference goes along to B1, while
    // $B$5 stays where it points.
    EXPECT_EQ(b.input(0, 2), "=B1*2");
    EXPECT_EQ(b.input(0, 3), "=$B$5*2");
    b.engine->recalculate();
    // B1 now holds the 50 that came with the row, so 50*2 = 100. The absolute formula reads the 10
    // that has moved down into B5: 10*2 = 20.
    EXPECT_EQ(b.engine->value(0, 0, 2), num(100));
    EXPECT_EQ(b.engine->value(0, 0, 3), num(20));  // B5 now holds 10
}

// Keys computed by formulas that have not been recalculated yet sort by their current results.
TEST(SortRange, PendingKeyFormulasAreCalculatedFirst) {
    Book b;
    // C1 lies outside the sorted range A1:B3, so the key formula's source stays put while the rows
    // move.
    b.put(0, 2, num(1));
    b.put(0, 0, num(3));
    b.put(1, 0, num(2));
    ASSERT_TRUE(b.engine->setFormula(0, 2, 0, "$C$1"));  // A3 = C1 = 1, still waiting
    b.put(0, 1, txt("three"));
    b.put(1, 1, txt("two"));
    b.put(2, 1, txt("one"));
    // Guards the premise: if nothing were waiting here, the test would pass without showing that
    // the sort calculates first.
    ASSERT_FALSE(b.engine->pendingFormulas().empty());
    b.engine->sort(0, range("A1:B3"), {{0, true}}, false);
    // The keys are 3, 2 and the freshly calculated 1, so the rows come out reversed. The 1 can
    // lead only if it was worked out before the comparison.
    EXPECT_EQ(b.read(1, 3), (std::vector<Value>{txt("one"), txt("two"), txt("three")}));
    EXPECT_EQ(b.input(0, 0), "=$C$1");
}
