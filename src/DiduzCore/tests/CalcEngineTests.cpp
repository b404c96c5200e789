// Engine state, formula registration, precedent and dependent queries, dirty propagation and pending work.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"
#include "TestSupport/Cells.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::area;
using TestSupport::at;

// Builds small workbooks and checks what the engine keeps about their formulas: precedents and
// dependents, the sets of volatile, table and visibility cells, and the list of dirty cells. Edits
// made through the helper reach the engine at once, so registrations and dirty marks can be read
// straight after them. A recalculation empties the dirty list, so tests of propagation first
// recalculate to a settled state, make one change, and read the list before recalculating again.
struct Book : TestSupport::Book {
    using TestSupport::Book::Book;
    std::vector<AreaRef> precedents(std::string_view a1, std::int64_t sheet = 0) {
        const CellRef c = at(a1);
        return engine->precedents(sheet, c.row, c.col);
    }
};

}  // namespace

TEST(CalcEngine, PrecedentCollection) {
    Book b({"Sheet1", "Data"});
    b.wb->setDefinedName(DefinedName("Rate", "Data!B2"));
    b.wb->setDefinedName(DefinedName("Chain", "Rate"));
    struct Case {
        const char* formula;
        std::vector<AreaRef> areas;
        bool isVolatile;
    };
    // Areas come back without duplicates, and names are followed to the cells they stand for, so
    // Chain leads through Rate to Data!B2. The end of A1:INDEX(B:B,5) isn't known before
    // evaluation, so the whole of columns A to B is registered beside the arguments. With OFFSET
    // just the arguments are listed and the formula is volatile instead. A missing sheet adds no
    // precedent.
    const std::vector<Case> cases = {
        {"SUM(A:A)", {AreaRef(0, RangeRef(0, 0, Limits::maxRows - 1, 0))}, false},
        {"A1+A1", {area(0, "A1")}, false},
        {"Data!C3*2", {area(1, "C3")}, false},
        {"Chain+1", {area(1, "B2")}, false},
        {"A1:INDEX(B:B,5)",
         {AreaRef(0, RangeRef(0, 0, Limits::maxRows - 1, 1)), area(0, "A1"),
          AreaRef(0, RangeRef(0, 1, Limits::maxRows - 1, 1))},
         false},
        {"SUM(A1:OFFSET(B1,1,1))", {area(0, "A1"), area(0, "B1")}, true},
        {"NoSuchVedur!A1+1", {}, false},
        {"NOW()", {}, true},
        {"1:2", {AreaRef(0, RangeRef(0, 0, 1, Limits::maxCols - 1))}, false},
    };
    for (const Case& c : cases) {
        // Each formula replaces the one before it in Z1, so the loop also checks that old
        // registrations are dropped: after the volatile OFFSET case, the next one must find Z1
        // gone from the volatile set.
        b.formula("Z1", c.formula);
        EXPECT_EQ(b.precedents("Z1"), c.areas) << c.formula;
        EXPECT_EQ(b.engine->volatiles().count(b.key("Z1")) == 1, c.isVolatile) << c.formula;
    }
}

// A sheet large enough that the graph's build collects precedents on several threads: every formula is
// registered with its own precedents, dirty, and volatile where it calls NOW.
TEST(CalcEngine, RebuildOfALargeSheetRegistersEveryFormula) {
    Book b({"Sheet1", "Data"});
    b.wb->setDefinedName(DefinedName("Rate", "Data!B2"));
    b.number("B2", 3, 1);
    constexpr int rows = 40000;
    for (int r = 1; r <= rows; ++r) {
        const std::string row = std::to_string(r);
        b.number("A" + row, r);
        // Every thousandth formula adds NOW()*0, which makes it volatile without changing its
        // value. That gives 40 volatile cells among 40000.
        b.formula("B" + row, r % 1000 == 0 ? "A" + row + "*Rate+NOW()*0" : "A" + row + "*Rate");
    }
    // Builds the whole graph anew over formulas that have not been calculated yet. They must still
    // be dirty afterwards, as the recalculation below has to evaluate all 40000.
    b.engine->rebuildGraph(false);
    EXPECT_EQ(b.engine->volatiles().size(), static_cast<std::size_t>(rows / 1000));
    for (int r = 1; r <= rows; ++r) {
        const std::string row = std::to_string(r);
        ASSERT_EQ(b.precedents("B" + row), (std::vector<AreaRef>{area(0, "A" + row), area(1, "B2")})) << r;
    }
    EXPECT_EQ(b.recalc().evaluated, rows);
    EXPECT_EQ(b.value("B1").asNumber(), 3);
    // Row 40000 is one of the volatile rows, and 40000 * 3 + 0 is still 120000.
    EXPECT_EQ(b.value("B40000").asNumber(), 120000);
    // One shared precedent changes, and the new value must reach formulas far down the sheet:
    // 39999 * 2 is 79998.
    b.number("B2", 2, 1);
    b.recalc();
    EXPECT_EQ(b.value("B39999").asNumber(), 79998);
}

// A name with a base cell points from the cell that uses it as it points from its base: "the cell to the
// left" gives each row its own neighbour, is a precedent of that cell only, and wraps round the grid.
TEST(CalcEngine, NamesRelativeToTheirBaseMoveWithTheirUser) {
    Book b;
    DefinedName left("LeftCell", "Sheet1!A1");
    // The base is B1, counted from zero, and the name refers to A1, so it means one column to the
    // left on the same row. Used in B3 it reads A3.
    left.base = CellRef(0, 1);
    b.wb->setDefinedName(left);
    for (int r = 1; r <= 3; ++r) {
        b.number("A" + std::to_string(r), r);
        b.formula("B" + std::to_string(r), "LeftCell*2");
    }
    b.formula("A5", "LeftCell");  // the column left of A is the grid's last
    // XFD is the grid's last column, where the reference from A5 lands after wrapping.
    b.number("XFD5", 7);
    b.engine->recalculate();
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(b.value("B" + std::to_string(r)), Value::num(2 * r)) << r;
    EXPECT_EQ(b.value("A5"), Value::num(7));
    EXPECT_EQ(b.precedents("B3"), (std::vector<AreaRef>{area(0, "A3")}));
    // A3 is read by B3 alone, so B3 becomes 20 and B2 keeps 4.
    b.number("A3", 10);
    b.engine->recalculate();
    EXPECT_EQ(b.value("B3"), Value::num(20));
    EXPECT_EQ(b.value("B2"), Value::num(4));
    // A row inserted above them moves the base with the references.
    b.engine->insertRows(0, 0, 1);
    b.engine->recalculate();
    EXPECT_EQ(b.wb->definedName("LeftCell")->base, CellRef(1, 1));
    // The data moved down a row, so row r holds what row r - 1 held: row 2 shows 2 * 1, row 3
    // shows 2 * 2, and row 4 shows 20 from the 10 written to the former A3.
    for (int r = 2; r <= 4; ++r) EXPECT_EQ(b.value("B" + std::to_string(r)), Value::num(r == 4 ? 20 : 2 * (r - 1))) << r;
}

TEST(CalcEngine, DefinedNameChainsStopAfterSixteenExpansions) {
    Book b;
    // N0 -> N1 -> ... -> N19 -> B7
    for (int i = 0; i < 19; ++i)
        b.wb->setDefinedName(DefinedName("Hop_" + std::to_string(i), "Hop_" + std::to_string(i + 1)));
    // This ends a chain of twenty names, longer than the sixteen expansions allowed, so B7 is
    // never reached and A1 is left without precedents. The two-name chain below stays within the
    // limit and resolves to B8.
    b.wb->setDefinedName(DefinedName("Hop_19", "B7"));
    b.wb->setDefinedName(DefinedName("Short_0", "Short_1"));
    b.wb->setDefinedName(DefinedName("Short_1", "B8"));
    b.formula("A1", "Hop_0");
    EXPECT_TRUE(b.precedents("A1").empty());
    b.formula("A2", "Short_0");
    EXPECT_EQ(b.precedents("A2"), std::vector<AreaRef>{area(0, "B8")});
}

TEST(CalcEngine, TablesVisibilityAndSets) {
    Book b;
    TableDef t(1, "MyTable", *RangeRef::fromA1("D1:E4"), {TableColumn("X"), TableColumn("Y")});
    // The table has to be in the sheet before the formula is entered, so that its name resolves
    // when the precedents are collected.
    b.engine->editMeta(0, [&](SheetMeta& m) { m.tables.push_back(t); });
    b.formula("A1", "SUM(MyTable)");
    // The table spans D1:E4, but its name stands for the data below the header row, which starts
    // at row 2.
    EXPECT_EQ(b.precedents("A1"), std::vector<AreaRef>{area(0, "D2:E4")});
    EXPECT_TRUE(b.engine->tableCells().count(b.key("A1")));
    b.formula("A2", "SUBTOTAL(9,B1:B10)");
    EXPECT_TRUE(b.engine->visibilityCells().count(b.key("A2")));
    EXPECT_FALSE(b.engine->visibilityCells().count(b.key("A1")));
    EXPECT_EQ(b.engine->formulaCount(), 2);
    // Blanking a formula must take it out of the count and out of the table set, leaving A2 as the
    // one formula.
    b.engine->set(0, "A1", CellInput::blank());
    EXPECT_EQ(b.engine->formulaCount(), 1);
    EXPECT_FALSE(b.engine->tableCells().count(b.key("A1")));
}

TEST(CalcEngine, ConditionalSumRegistersReanchoredSumRange) {
    Book b;
    for (int r = 1; r <= 4; ++r) {
        b.number("A" + std::to_string(r), 1);
        b.number("B" + std::to_string(r), r);
    }
    // The sum range B1 is re-anchored to the criteria range's size: B1:B4.
    b.formula("D1", "SUMIF(A1:A4,1,B1)");
    const auto p = b.precedents("D1");
    // The check looks for the area anywhere in the list, because the criteria range is a precedent
    // too.
    EXPECT_NE(std::find(p.begin(), p.end(), area(0, "B1:B4")), p.end());
    // Settles D1 first, as a new formula is dirty and would be on the list whatever is edited.
    b.engine->recalculate();
    // B3 lies outside B1 as written, so D1 becomes dirty only if the enlarged range was
    // registered.
    b.number("B3", 10);
    EXPECT_EQ(b.engine->dirtyList(), std::vector<std::uint64_t>{b.key("D1")});
}

TEST(CalcEngine, DependentsAreSortedAndUnique) {
    Book b({"Sheet1", "Sheet2"});
    // A1 is used twice here but C5 may appear once. B2 depends on it through a range and A9 from
    // the other sheet, while B1 reads A2 and must not be listed.
    b.formula("C5", "A1+A1*2");
    b.formula("B2", "SUM(A1:A3)");
    b.formula("A9", "Sheet1!A1", 1);
    b.formula("B1", "A2");
    const auto deps = b.engine->dependents(0, 0, 0);
    const std::vector<DependentCell> expected = {{0, at("B2")}, {0, at("C5")}, {1, at("A9")}};
    EXPECT_EQ(deps, expected);
}

TEST(CalcEngine, InitWithoutTrustQueuesEveryFormula) {
    // The formulas go straight into the cell stores before there is an engine, so its constructor
    // has to find and register them itself.
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1", "Sheet2"});
    auto put = [&](std::int64_t s, std::string_view a1, std::string_view text) {
        const CellRef c = at(a1);
        TestSupport::putFormula(wb->sheets[s]->cells(), c.row, c.col, text);
    };
    put(1, "A1", "1");
    put(0, "B2", "2");
    put(0, "A3", "3");
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    EXPECT_EQ(engine.pendingDirty(), 3);
    EXPECT_EQ(engine.formulaCount(), 3);
    // The list is ordered by sheet, then column, then row, whatever the order of entry: A3 comes
    // before B2, and Sheet2 last although it was filled first.
    const std::vector<std::uint64_t> expected = {CellKey::make(0, 2, 0), CellKey::make(0, 1, 1),
                                                 CellKey::make(1, 0, 0)};
    EXPECT_EQ(engine.dirtyList(), expected);
    // With trust the stored results are taken as current and nothing is queued.
    CalcEngine trusting(wb, FunctionRegistry::standard(), true);
    EXPECT_EQ(trusting.pendingDirty(), 0);
}

TEST(CalcEngine, PropagationMarksOnlyDependents) {
    Book b;
    b.number("A1", 1);
    b.formula("B1", "A1");
    b.formula("C1", "B1");
    // A constant formula with no precedents, which must stay out of the dirty list when A1
    // changes.
    b.formula("D1", "7");
    b.engine->recalculate();
    EXPECT_EQ(b.engine->pendingCount(), 0);
    b.number("A1", 2);
    EXPECT_EQ(b.engine->pendingCount(), 2);
    const std::vector<std::uint64_t> expected = {b.key("B1"), b.key("C1")};
    EXPECT_EQ(b.engine->dirtyList(), expected);
    b.number("A1", 3);  // already dirty: nothing new
    EXPECT_EQ(b.engine->dirtyList(), expected);
    // dirtyCols holds the number of dirty cells per column for each sheet. Column 1 is B, where B1
    // alone is waiting.
    EXPECT_EQ(b.engine->dirtyCols()[0].at(1), 1);
    b.engine->recalculate();
    EXPECT_EQ(b.value("C1"), Value::num(3));
    // A column whose count falls to zero is removed, not kept with a zero, so the map is empty
    // once all is calculated.
    EXPECT_TRUE(b.engine->dirtyCols()[0].empty());
    EXPECT_FALSE(b.engine->hasPendingWork());
}

TEST(CalcEngine, PendingWorkAndCost) {
    Book b;
    b.formula("B1", "NOW()");
    b.engine->recalculate();
    EXPECT_EQ(b.engine->pendingCount(), 0);
    // No cell is dirty, but a volatile formula leaves work for the next recalculation, so the two
    // queries differ.
    EXPECT_TRUE(b.engine->hasPendingWork());  // volatile

    Book c;
    for (int r = 1; r <= 10; ++r) c.number("A" + std::to_string(r), r);
    c.formula("A1", "SUM(A:A)");  // replaces the number; extent still ends at row 9
    const std::int64_t cost = c.engine->pendingCost(CalcEngine::suggestedSyncCostLimit);
    // One for the formula and ten for the cells of column A down to the last used row. A
    // whole-column range is not charged for the full grid.
    EXPECT_EQ(cost, 1 + 10);

    Book d;
    d.formula("A1", "SUM(B:B)");
    EXPECT_EQ(d.engine->pendingCost(100000), 1 + 0);  // column B has no extent beyond column 0
    EXPECT_EQ(d.engine->pendingCost(1), 1);
}

TEST(CalcEngine, VisibilityDependentsAfterHidingRows) {
    Book b;
    b.number("A1", 1);
    b.number("A2", 2);
    b.formula("B1", "SUBTOTAL(9,A1:A2)");
    b.formula("C1", "B1+1");
    b.engine->recalculate();
    // A column width doesn't affect which rows are visible, so it must not queue the SUBTOTAL.
    b.engine->editMeta(0, [](SheetMeta& m) { m.colWidths[3] = 50; });
    EXPECT_EQ(b.engine->pendingCount(), 0);
    // Index 1 is row 2, inside the summed range. B1 becomes dirty for its use of visibility and C1
    // because it depends on B1.
    b.engine->editMeta(0, [](SheetMeta& m) { m.hiddenRows.insert(1); });
    EXPECT_EQ(b.engine->pendingCount(), 2);
    const auto before = b.engine->dirtyList();
    b.engine->markVisibilityDependents();  // already dirty: unchanged
    EXPECT_EQ(b.engine->dirtyList(), before);
}

TEST(CalcEngine, MarkAllDirtyAndSettle) {
    Book b;
    b.formula("A1", "1");
    b.formula("A2", "2");
    b.engine->recalculate();
    // Both formulas are constants with current values, so nothing but this call could make them
    // dirty again.
    b.engine->markAllDirty();
    EXPECT_EQ(b.engine->pendingCount(), 2);
    // Marking everything must keep the column counts in step with the list: both cells are in
    // column 0. If they drifted apart, the map would not be empty after the next recalculation.
    EXPECT_EQ(b.engine->dirtyCols()[0].at(0), 2);
    b.engine->recalculate();
    EXPECT_EQ(b.engine->pendingCount(), 0);
    EXPECT_TRUE(b.engine->dirtyCols()[0].empty());
}
