#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/GridAccessibility.hpp"
#include "GridTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::GridFixture;

namespace {

TEST(GridAccessibilityTest, LabelsAndValues) {
    GridFixture f;
    f.put("A1", "Region");
    f.put("B1", "Revenue");
    f.put("A2", "North");
    f.put("B2", "=40+2");
    f.meta([](SheetMeta& m) {
        m.comments[CellRef{1, 1}] = CellComment{};
        m.comments[CellRef{1, 1}].text = "checked";
        m.hyperlinks[CellRef{1, 0}] = Hyperlink{"https://example.com", std::nullopt, std::nullopt};
    });
    GridAccessibility ax(*f.grid);
    EXPECT_EQ(ax.label(), "Sheet1, spreadsheet grid");
    EXPECT_EQ(ax.cellLabel(CellRef{1, 1}), "B2, Revenue column");  // the guessed header row
    EXPECT_EQ(ax.cellLabel(CellRef{0, 1}), "B1");
    EXPECT_EQ(ax.cellValue(CellRef{1, 1}), "42, formula =40+2, note: checked");
    EXPECT_EQ(ax.cellValue(CellRef{1, 0}), "North, link: https://example.com");
    EXPECT_EQ(ax.cellValue(CellRef{5, 5}), "empty");
    EXPECT_EQ(ax.rowCount(), 2);
    f.session->select(RangeRef(1, 0, 3, 1), CellRef{1, 1});
    EXPECT_EQ(ax.value(), "B2, Revenue column: 42, formula =40+2, note: checked, selection A2:B4, 3 rows by 2 columns");
    f.session->select(RangeRef(1, 2, 3, 2));
    EXPECT_EQ(ax.value(), "C2: empty, selection C2:C4, 3 rows by 1 column");
    f.session->select(RangeRef(1, 2, 1, 5));
    EXPECT_EQ(ax.value(), "C2: empty, selection C2:F2, 1 row by 4 columns");
    f.session->selectCols(2, 2, false);
    EXPECT_EQ(ax.value(), "C1: empty, selection C:C");
}

// The table reaches every cell a reader can land on: one with only a note, a link or a format below or
// right of the last value widens it.
TEST(GridAccessibilityTest, TheTableSpansNotesLinksAndFormattedCells) {
    struct Case {
        const char* what;
        std::function<void(GridFixture&)> add;
        std::int64_t rows, columns;
    };
    const Case cases[] = {
        {"values only", [](GridFixture&) {}, 2, 2},
        {"a note in E9",
         [](GridFixture& f) { f.meta([](SheetMeta& m) { m.comments[CellRef{8, 4}].text = "check"; }); }, 9, 5},
        {"a link in C12",
         [](GridFixture& f) {
             f.meta([](SheetMeta& m) { m.hyperlinks[CellRef{11, 2}] = Hyperlink{"https://example.com", std::nullopt, std::nullopt}; });
         },
         12, 3},
        {"a bold G4",
         [](GridFixture& f) {
             f.session->perform("Format Cells", MutationOrigin::interface,
                                [](CalcEngine& e) { e.setStyle(0, RangeRef(3, 6, 3, 6), [](CellStyle& s) { s.bold = true; }); });
         },
         4, 7},
    };
    for (const Case& c : cases) {
        GridFixture f;
        f.put("A1", "x");
        f.put("B2", "2");
        c.add(f);
        GridAccessibility ax(*f.grid);
        EXPECT_EQ(ax.rowCount(), c.rows) << c.what;
        EXPECT_EQ(ax.columnCount(), c.columns) << c.what;
    }
    GridFixture empty;
    EXPECT_EQ(GridAccessibility(*empty.grid).rowCount(), 1) << "an empty sheet is A1 alone";
}

// A cell formatted through its column (as LibreOffice stores a column formatted as a whole) is heard as it
// shows: its text and its value both in the column's format.
TEST(GridAccessibilityTest, CellsFormattedThroughTheirColumnReadAsTheyShow) {
    GridFixture f;
    CellStyle amounts;
    amounts.numberFormat = "[$$-409]#,##0.00;[RED]\\-[$$-409]#,##0.00";
    const std::int32_t id = f.session->workbook().styles.intern(amounts);
    f.meta([&](SheetMeta& m) { m.colStyles[0] = id; });
    f.put("A1", "-450");
    GridAccessibility ax(*f.grid);
    EXPECT_EQ(ax.displayText(0, 0), "-$450.00");
    EXPECT_EQ(ax.cellValue(CellRef{0, 0}), "-$450.00");
}

TEST(GridAccessibilityTest, ChildrenSelectAndPress) {
    GridFixture f;
    f.put("C3", "x");
    f.put("A1", "y");
    GridAccessibility ax(*f.grid);
    f.session->select(RangeRef(5, 5, 5, 5));
    EXPECT_EQ(ax.children(), (std::vector<CellRef>{{0, 0}, {2, 2}, {5, 5}}));
    ax.select(CellRef{2, 2});
    EXPECT_EQ(f.session->selection().active, CellRef(2, 2));
    EXPECT_TRUE(ax.press(CellRef{2, 2}));
    EXPECT_TRUE(f.session->isEditing.get());
}

// The cells on screen that a reader lists are those with something to read: a note or a link on a cell
// without a value counts like a value (and a cell with both is listed once); hidden and off-screen cells
// are left out.
TEST(GridAccessibilityTest, ChildrenListCellsWithOnlyANoteOrALink) {
    GridFixture f;
    f.put("A1", "x");
    f.put("B2", "2");
    f.session->perform("Format Cells", MutationOrigin::interface,
                       [](CalcEngine& e) { e.setStyle(0, RangeRef(3, 6, 3, 6), [](CellStyle& s) { s.bold = true; }); });
    f.meta([](SheetMeta& m) {
        m.comments[CellRef{8, 4}].text = "look here";  // E9, empty
        m.comments[CellRef{1, 1}].text = "checked";    // B2, with its value
        m.comments[CellRef{3, 6}].text = "bold";       // G4, only a format
        m.hyperlinks[CellRef{11, 2}] = Hyperlink{"https://example.com", std::nullopt, std::nullopt};  // C12
        m.comments[CellRef{5, 3}].text = "hidden";      // D6, in a hidden column
        m.hiddenCols.insert(3);
        m.comments[CellRef{400, 1}].text = "far below";  // B401, off screen
    });
    GridAccessibility ax(*f.grid);
    EXPECT_EQ(ax.children(), (std::vector<CellRef>{{0, 0}, {1, 1}, {3, 6}, {8, 4}, {11, 2}}));
    EXPECT_EQ(ax.cellValue(CellRef{8, 4}), "empty, note: look here");
}

// The cells on screen are those the user sees: at 133 % zoom, with the view scrolled down (or right), a
// row (or column) that passed under the column header or under the frozen rows (or columns) is not among
// them, a row that shows in part is; and a listed cell's frame is the part that shows.
TEST(GridAccessibilityTest, ChildrenAreTheCellsTheUserSees) {
    struct Case {
        const char* what;
        std::int64_t frozenRows, frozenCols;
        double scrollRows, scrollCols;  // rows and columns scrolled past in the pane, in default sizes
        std::vector<std::int64_t> seenRows, hiddenRows, seenCols, hiddenCols;
    };
    const Case cases[] = {
        {"scrolled down, a row showing in part", 0, 0, 4.75, 0, {4, 5}, {0, 1, 2, 3}, {}, {}},
        {"scrolled down under a frozen top row", 1, 0, 10, 0, {0, 11, 12}, {1, 2, 5, 9, 10}, {}, {}},
        {"scrolled right past a frozen first column", 0, 1, 0, 5, {0, 1}, {}, {0, 6, 7}, {1, 3, 5}},
    };
    for (const Case& c : cases) {
        GridFixture f(800, 600);
        for (int r = 0; r < 40; ++r) f.put("A" + std::to_string(r + 1), "M" + std::to_string(r + 1));
        for (int k = 1; k < 14; ++k) f.put(CellRef{1, k}.a1(), std::to_string(k));
        f.meta([&](SheetMeta& m) {
            m.frozenRows = c.frozenRows;
            m.frozenCols = c.frozenCols;
        });
        f.grid->setZoom(1.33);
        f.grid->refreshLayout();
        const double rowH = f.grid->rows().offset(1) - f.grid->rows().offset(0);
        const double colW = f.grid->cols().offset(1) - f.grid->cols().offset(0);
        f.grid->setScroll(c.scrollCols * colW, c.scrollRows * rowH);
        f.session->select(RangeRef(1, 1, 1, 1));
        GridAccessibility ax(*f.grid);
        const auto children = ax.children();
        const auto listed = [&](CellRef cell) {
            return std::find(children.begin(), children.end(), cell) != children.end();
        };
        for (auto r : c.seenRows)
            EXPECT_TRUE(listed(CellRef{r, 0})) << c.what << ": " << CellRef{r, 0}.a1() << " shows";
        for (auto r : c.hiddenRows)
            EXPECT_FALSE(listed(CellRef{r, 0})) << c.what << ": " << CellRef{r, 0}.a1() << " is covered";
        for (auto k : c.seenCols)
            EXPECT_TRUE(listed(CellRef{1, k})) << c.what << ": " << CellRef{1, k}.a1() << " shows";
        for (auto k : c.hiddenCols)
            EXPECT_FALSE(listed(CellRef{1, k})) << c.what << ": " << CellRef{1, k}.a1() << " is covered";
        // What a listed cell reports as its frame lies wholly below the headers and clear of the frozen
        // panes.
        const double top = f.grid->headerH(), left = f.grid->headerW();
        for (const CellRef& cell : children) {
            const Rect r = f.grid->visibleRectFor(RangeRef(cell));
            ASSERT_GE(std::min(r.width, r.height), 1) << c.what << ": " << cell.a1();
            EXPECT_GE(r.y, cell.row < c.frozenRows ? top : top + f.grid->frozenH() * f.grid->zoom())
                << c.what << ": " << cell.a1();
            EXPECT_GE(r.x, cell.col < c.frozenCols ? left : left + f.grid->frozenW() * f.grid->zoom())
                << c.what << ": " << cell.a1();
        }
    }
}

}  // namespace
