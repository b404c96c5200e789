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

}  // namespace
