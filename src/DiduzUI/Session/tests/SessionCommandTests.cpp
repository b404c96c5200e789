/*
 * Runs the session commands that act on a selection: sizes, inserts and deletes, sort, styles,
 * merges, clear, fill and borders. Each test builds its own SessionFixture, so no state passes
 * between tests, but the steps inside one test build on each other and their order matters. The
 * usual path is to put text into cells, select a range, call the command, then read back the input
 * text, the sheet's metadata or a cell's style. Rows and columns given as numbers count from zero,
 * so column 2 is C.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "SessionTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::SessionFixture;

namespace {

TEST(SessionCommands, SizesAreLimited) {
    SessionFixture f;
    struct Case {
        double in, out;
    };
    // Widths are held between 0 and 2000. Infinity ends at 0, not at 2000 as plain clamping would
    // give, so non-finite input is handled apart from the limits.
    const Case cases[] = {{50, 50}, {5000, 2000}, {-3, 0}, {std::nan(""), 0}, {INFINITY, 0}};
    for (const auto& c : cases) {
        f.session->setColumnWidth(1, 2, c.in);
        // Column 2 is the end of the range 1 to 2, so this also shows that the range includes its
        // last column.
        EXPECT_EQ(f.session->sheet().meta().colWidths.at(2), c.out) << c.in;
    }
    f.session->setRowHeight(0, 0, 33);
    EXPECT_EQ(f.session->sheet().meta().rowHeights.at(0), 33);
    // Undo takes back the last step alone; the column widths set before it are separate steps.
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Row Height"});
}

TEST(SessionCommands, InsertDeleteAndHide) {
    SessionFixture f;
    f.put("A2", "x");
    // The number of selected rows is the number inserted: one row here, which moves x from A2 to
    // A3.
    f.session->select(f.range("A1:B1"));
    f.session->insertRows();
    EXPECT_EQ(f.input("A3"), "x");
    f.session->deleteRows();
    EXPECT_EQ(f.input("A2"), "x");
    // One insert from the window adds at most 10,000 rows or 1,000 columns; a delete takes the whole count.
    f.session->select(f.range("A1:A50000"));
    f.session->insertRows();
    EXPECT_EQ(f.input("A10002"), "x");
    // BBB is column 1406, so the limit of 1,000 applies and x moves from column 1 to column 1001,
    // which is ALM.
    f.session->select(f.range("A1:BBB1"));
    f.session->insertCols();
    EXPECT_EQ(f.input("ALM10002"), "x");
    // ALL is column 1000, so this range covers exactly the columns and rows that the two limited
    // inserts added, and deleting both brings x back to A2.
    f.session->select(f.range("A1:ALL10000"));
    f.session->deleteCols();
    f.session->deleteRows();
    EXPECT_EQ(f.input("A2"), "x");
    f.session->select(wholeSheet);
    const auto model = f.session->modelRevision();
    f.session->deleteRows();  // every row: nothing at all
    EXPECT_EQ(f.session->modelRevision(), model);
    f.session->select(f.range("B3:D3"));
    // The first argument false means columns; the second hides or shows. B to D are columns 1 to
    // 3, so 2 is the middle one.
    f.session->setHidden(false, true);
    EXPECT_TRUE(f.session->sheet().meta().hiddenCols.contains(2));
    f.session->setHidden(false, false);
    EXPECT_TRUE(f.session->sheet().meta().hiddenCols.empty());
}

TEST(SessionCommands, SortGuessesTheHeader) {
    SessionFixture f;
    for (auto [a, v] : std::vector<std::pair<const char*, const char*>>{{"A1", "Name"}, {"B1", "Score"}, {"A2", "b"},
                                                                       {"B2", "2"}, {"A3", "a"}, {"B3", "9"}})
        f.put(a, v);
    // Here a row of text stands above a column with numbers. From A2 on, both rows are text then
    // number, and no header is found.
    EXPECT_TRUE(f.session->guessHeader(f.range("A1:B3")));
    EXPECT_FALSE(f.session->guessHeader(f.range("A2:B3")));
    // One selected cell is enough: the sort takes in the block around it, keeps the header in
    // place and moves whole rows, so "a" travels with its 9.
    f.session->select(f.range("B2"));
    f.session->sortSelection(false);
    EXPECT_EQ(f.input("A1"), "Name");
    EXPECT_EQ(f.input("B2"), "9");
    EXPECT_EQ(f.input("A2"), "a");
}

TEST(SessionCommands, StyleTogglesFollowTheActiveCell) {
    SessionFixture f;
    f.session->select(f.range("A1:B2"));
    f.session->toggleBold();
    // B2 is the corner opposite A1, so the toggle must have reached the whole selection.
    EXPECT_TRUE(f.session->workbook().styles[f.session->sheet().styleID(1, 1)].bold);
    f.session->toggleBold();
    EXPECT_FALSE(f.session->workbook().styles[f.session->sheet().styleID(1, 1)].bold);
    f.session->toggleMerge();
    EXPECT_EQ(f.session->sheet().meta().merges.size(), 1u);
    f.session->toggleMerge();
    EXPECT_TRUE(f.session->sheet().meta().merges.empty());
}

// Merging keeps the top-left content and empties the other cells without asking; one undo brings them back.
TEST(SessionCommands, UndoingAMergeBringsBackTheEmptiedCells) {
    SessionFixture f;
    f.put("A1", "top");
    f.put("B1", "2");
    // A formula, so that the undo has to restore the input text and not just the result 4.
    f.put("B2", "=B1*2");
    f.session->select(f.range("A1:B2"));
    f.session->toggleMerge();
    EXPECT_EQ(f.session->sheet().meta().merges.size(), 1u);
    EXPECT_EQ(f.input("A1"), "top");
    EXPECT_EQ(f.input("B1"), "");
    EXPECT_EQ(f.input("B2"), "");
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Merge Cells"});
    EXPECT_TRUE(f.session->sheet().meta().merges.empty());
    EXPECT_EQ(f.input("B1"), "2");
    EXPECT_EQ(f.input("B2"), "=B1*2");
}

TEST(SessionCommands, ClearRespectsProtection) {
    SessionFixture f;
    f.put("A1", "1");
    // Set directly in the metadata, so protecting the sheet is not itself an undo step.
    f.session->sheet().meta().isProtected = true;
    f.session->clearSelection(ClearMode::contents);
    EXPECT_EQ(f.input("A1"), "1");
    EXPECT_EQ(f.beeps, 1);
    f.session->sheet().meta().isProtected = false;
    f.session->clearSelection(ClearMode::all);
    EXPECT_EQ(f.input("A1"), "");
}

// Edit > Clear on cells with nothing of that kind to clear leaves no step to undo and the model unchanged.
TEST(SessionCommands, ClearingEmptyCellsRecordsNothing) {
    SessionFixture f;
    f.session->select(f.range("C3:D4"));
    for (const ClearMode mode : {ClearMode::contents, ClearMode::formats, ClearMode::all}) {
        const std::int64_t revision = f.session->modelRevision();
        f.session->clearSelection(mode);
        EXPECT_FALSE(f.session->canUndo()) << static_cast<int>(mode);
        EXPECT_EQ(f.session->modelRevision(), revision) << static_cast<int>(mode);
    }
}

TEST(SessionCommands, FillDownAndHandle) {
    SessionFixture f;
    // ROW() has no reference to shift, so the filled copies keep the same text.
    f.put("A1", "=ROW()");
    f.session->select(f.range("A1:A3"));
    f.session->fillDown();
    EXPECT_EQ(f.input("A3"), "=ROW()");
    f.put("C1", "Mon");
    f.session->select(f.range("C1"));
    // The target range includes the source cell; the series continues through Tue in C2 to Wed in
    // C3.
    f.session->fill(f.range("C1"), f.range("C1:C3"));
    EXPECT_EQ(f.input("C3"), "Wed");
    EXPECT_EQ(f.session->selection().primary(), f.range("C1:C3"));
}

}  // namespace

namespace {

TEST(SessionCommands, BorderPresets) {
    SessionFixture f;
    const BorderEdge thin{BorderStyle::thin, RGBA::black};
    // Looks the style up again at each call, because applying a preset can give the cell another
    // style ID.
    auto borders = [&](const char* a1) {
        const auto c = SessionFixture::cell(a1);
        return f.session->workbook().styles[f.session->sheet().styleID(c.row, c.col)].borders;
    };
    f.session->select(f.range("B2:C3"));
    f.session->applyBorders(WorkbookSession::BorderPreset::outline, thin);
    // B2 is the top-left corner of the selection, so an outline gives it two edges and leaves its
    // inner ones empty.
    EXPECT_TRUE(borders("B2").top && borders("B2").left && !borders("B2").right && !borders("B2").bottom);
    EXPECT_TRUE(borders("C3").bottom && borders("C3").right && !borders("C3").top);
    f.session->applyBorders(WorkbookSession::BorderPreset::inside, thin);
    EXPECT_TRUE(borders("C3").top && borders("C3").left);
    f.session->applyBorders(WorkbookSession::BorderPreset::thickOutline, thin);
    // The thick outline uses its own medium style in place of the thin one passed in.
    EXPECT_EQ(borders("B2").top->style, BorderStyle::medium);
    f.session->applyBorders(WorkbookSession::BorderPreset::none, thin);
    EXPECT_FALSE(borders("B2").top);
    EXPECT_EQ(WorkbookSession::borderPresetFromString("topAndBottom"), WorkbookSession::BorderPreset::topAndBottom);
    EXPECT_EQ(WorkbookSession::borderPresetFromString("Top"), std::nullopt);
    // A merge that only touches the selection is undone by the toggle.
    f.session->select(f.range("E1:F1"));
    f.session->toggleMerge();
    // This range shares only F1 with the merge E1:F1. The toggle removes that merge and does not
    // create one for F1:G2.
    f.session->select(f.range("F1:G2"));
    f.session->toggleMerge();
    EXPECT_TRUE(f.session->sheet().meta().merges.empty());
}

}  // namespace
