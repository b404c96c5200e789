/*
 * Drives the grid's mouse handling without a window: each test builds a fixture holding a session
 * and a grid, wraps the grid in a GridInteraction and feeds it view coordinates. Positions are
 * read from the grid's own xFor and yFor, so they follow its zoom and display scale and must be
 * read after those are set. Hit tests ask only what lies under a point; gesture tests run press,
 * drag, release and then check the selection, the sheet's metadata, the edit text or the labels of
 * undo steps. Cells are given row first, counted from zero.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/Autofit.hpp"
#include "GridTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::GridFixture;

namespace {

TEST(GridHit, BordersCornerAndCells) {
    GridFixture f;
    const double hw = f.grid->headerW();
    EXPECT_EQ(GridInteraction(*f.grid).hit(5, 5), Hit{Hit::Corner{}});
    GridInteraction in(*f.grid);
    const double rightOfA = f.grid->xFor(1);
    // Both limits are tight: 4 points from the column edge still resizes while 5 is plain header,
    // and for rows 3 resizes while 4 does not.
    EXPECT_EQ(in.hit(rightOfA - 4, 10), (Hit{Hit::ColHeader{0, true}}));
    EXPECT_EQ(in.hit(rightOfA - 5, 10), (Hit{Hit::ColHeader{0, false}}));
    EXPECT_EQ(in.hit(10, f.grid->yFor(1) - 3), (Hit{Hit::RowHeader{0, true}}));
    EXPECT_EQ(in.hit(10, f.grid->yFor(1) - 4), (Hit{Hit::RowHeader{0, false}}));
    // Columns are 80 wide and rows 20 high by default, so 100 across and 30 down from the headers
    // falls in the second column and the second row.
    EXPECT_EQ(in.hit(hw + 100, 24 + 30), (Hit{Hit::Cell{CellRef{1, 1}}}));
    // The fill handle of A1 sits at its bottom-right corner.
    EXPECT_EQ(in.hit(f.grid->xFor(1), f.grid->yFor(1)), Hit{Hit::FillHandle{}});
    // A hidden column A: the left border of B resizes the nearest visible column on the left (none: A).
    f.meta([](SheetMeta& m) { m.hiddenCols.insert(1); });
    // With index 1 hidden and taking no width, column 2 starts where column 0 ends. Three points
    // past that line is still in the grab zone, and the answer is column 0, not the hidden one.
    const double leftOfC = f.grid->xFor(2);
    EXPECT_EQ(in.hit(leftOfC + 3, 10), (Hit{Hit::ColHeader{0, true}}));
}

// The grab zone of a border is measured in points: 4 of them either side of a column's edge, 3 of a row's,
// as many pixels as the screen gives a point.
TEST(GridHit, BordersAreGrabbedWithinFourPointsForColumnsAndThreeForRows) {
    for (const double scale : {1.0, 4.0 / 3.0, 2.0}) {
        SCOPED_TRACE(scale);
        GridFixture f;
        f.grid->setDisplayScale(scale);
        GridInteraction in(*f.grid);
        // Read after the scale is set, as edges move with it: an edge taken at scale 1 would miss
        // the border at scale 2.
        const double rightOfB = f.grid->xFor(2), bottomOf2 = f.grid->yFor(2);
        const double headerY = f.grid->headerH() / 2, headerX = f.grid->headerW() / 2;
        // Both limits are inclusive: 3.0 still resizes a row and 4.0 a column, 3.2 only a column
        // and 4.2 neither. At scale 2 the 4.0 case is tried 8 pixels from the edge.
        const struct Case {
            double points;
            bool column, row;  // a resize hit
        } cases[] = {{0.5, true, true},  {2.9, true, true},  {3.0, true, true},   {3.2, true, false},
                     {3.9, true, false}, {4.0, true, false}, {4.2, false, false}, {5.0, false, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.points);
            const double d = c.points * scale;
            // Left of B's right edge is B's border; right of it, within the zone, still B's.
            EXPECT_EQ(in.hit(rightOfB - d, headerY), (Hit{Hit::ColHeader{1, c.column}}));
            // Beyond the zone the same point is an ordinary header hit on the next column, so
            // index and resize flag change together.
            EXPECT_EQ(in.hit(rightOfB + d, headerY), (Hit{Hit::ColHeader{c.column ? 1 : 2, c.column}}));
            EXPECT_EQ(in.hit(headerX, bottomOf2 - d), (Hit{Hit::RowHeader{1, c.row}}));
            EXPECT_EQ(in.hit(headerX, bottomOf2 + d), (Hit{Hit::RowHeader{c.row ? 1 : 2, c.row}}));
        }
    }
}

TEST(GridHit, NoFillHandleForWholeColumnsOrWhileEditing) {
    GridFixture f;
    GridInteraction in(*f.grid);
    f.session->selectCols(1, 1, false);
    // The point is the bottom right of what is visible of the selected column, where a handle
    // would be most likely to show.
    EXPECT_FALSE(std::holds_alternative<Hit::FillHandle>(in.hit(f.grid->xFor(2), f.grid->height() - 1).what));
    // A1 alone does have a handle at this corner, as the first test shows, so here it is the open
    // edit that removes it.
    f.session->select(RangeRef(0, 0, 0, 0));
    f.session->beginEdit(std::string("x"), true);
    EXPECT_FALSE(std::holds_alternative<Hit::FillHandle>(in.hit(f.grid->xFor(1), f.grid->yFor(1)).what));
}

TEST(GridDrag, SelectionFollowsThePointer) {
    GridFixture f;
    GridInteraction in(*f.grid);
    // Five points inside the cell keeps the press off the fill handle of A1, which sits on this
    // cell's top-left corner and would start a fill instead.
    in.mouseDown(f.grid->xFor(1) + 5, f.grid->yFor(1) + 5, {}, 1);
    in.mouseDragged(f.grid->xFor(3) + 5, f.grid->yFor(4) + 5);
    in.mouseUp();
    EXPECT_EQ(f.session->selection().primary(), RangeRef(1, 1, 4, 3));
    // Row headers with shift extend from the anchor row.
    in.mouseDown(10, f.grid->yFor(2) + 10, {}, 1);
    in.mouseDown(10, f.grid->yFor(5) + 10, Modifiers{true, false, false, false}, 1);
    // A row selection spans the full width of the sheet, from column 0 to the last.
    EXPECT_EQ(f.session->selection().primary(), RangeRef(2, 0, 5, AxisLayout::colCount - 1));
    in.mouseUp();
}

TEST(GridDrag, ColumnResizeIsOneStepForEverySelectedColumn) {
    GridFixture f;
    GridInteraction in(*f.grid);
    f.session->selectCols(1, 3, false);
    const double border = f.grid->xFor(3);  // right edge of C
    in.mouseDown(border - 1, 10, {}, 1);
    in.mouseDragged(border + 10, 10);
    // The width grows by the pointer's travel from the press, not from the border: from border - 1
    // to border + 10 is 11, and 80 + 11 = 91.
    EXPECT_EQ(f.session->sheet().meta().colWidths.at(2), 91);  // live preview
    in.mouseDragged(border + 20, 10);
    std::vector<std::string> labels;
    // Observing starts after the drags, so the list holds just what the release reports: one label
    // for three columns.
    auto sub = f.session->addMutationObserver([&](const SessionMutation& m) { labels.push_back(m.label); });
    in.mouseUp();
    EXPECT_EQ(labels, std::vector<std::string>{"Column Width"});
    // The travel is now 21, giving 101, and the release applies it to the whole selection, not
    // just to the dragged column.
    for (std::int64_t c : {1, 2, 3}) EXPECT_EQ(f.session->sheet().meta().colWidths.at(c), 101);
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Column Width"});
    // Undo removes the entries rather than writing 80 back, and the live preview leaves none
    // behind either.
    EXPECT_TRUE(f.session->sheet().meta().colWidths.empty());
}

TEST(GridDrag, ResizeAtZoomTwoAndClampedSizes) {
    GridFixture f;
    f.grid->setZoom(2);
    GridInteraction in(*f.grid);
    const double border = f.grid->xFor(1);
    in.mouseDown(border - 1, 10, {}, 1);
    in.mouseDragged(border + 9, 10);
    in.mouseUp();
    // The pointer travels 10 pixels, which at zoom 2 is 5 points, so 80 becomes 85: stored widths
    // do not depend on zoom.
    EXPECT_EQ(f.session->sheet().meta().colWidths.at(0), 85);
    // Widths and heights are finite and bounded, whatever a caller passes.
    in.setRowHeight({3}, std::numeric_limits<double>::infinity());
    // A value that is not finite becomes 0, not the upper bound; a finite one that is too large
    // stops at 2000.
    EXPECT_EQ(f.session->sheet().meta().rowHeights.at(3), 0);
    in.setRowHeight({4}, 1e9);
    EXPECT_EQ(f.session->sheet().meta().rowHeights.at(4), 2000);
}

// A chart moves by its body and resizes by the handle at its bottom-right corner, which answers only once
// the chart is selected; each release is one undo step, and a chart is never smaller than 120 by 80.
TEST(GridDrag, ObjectsMoveAndResizeByTheirHandle) {
    GridFixture f;
    GridInteraction in(*f.grid);
    const Platform::Uuid id = Platform::Uuid::random();
    f.meta([&](SheetMeta& m) { m.objects.push_back(SheetObject(id, "chart", "Sales", 100, 60, 200, 120, {})); });
    // Looks the object up on each call, so no reference is held across edits and undos that may
    // replace the list.
    const auto& object = [&]() -> const SheetObject& { return f.session->sheet().meta().objects.front(); };
    // The chart's right edge is 100 + 200 and its bottom 60 + 120 in sheet coordinates; the header
    // sizes turn these into view coordinates.
    const double cornerX = f.grid->headerW() + 300, cornerY = 24 + 180;
    // Not selected yet: the corner is the object's body; the press selects it and starts a move.
    EXPECT_EQ(in.hit(cornerX - 2, cornerY - 2), (Hit{Hit::Object{0, false}}));
    in.mouseDown(cornerX - 2, cornerY - 2, {}, 1);
    // A press and release without a drag selects the chart and leaves it where it is.
    in.mouseUp();
    EXPECT_EQ(f.session->selectedObjectID.get(), std::optional(id));
    EXPECT_EQ(in.hit(cornerX - 2, cornerY - 2), (Hit{Hit::Object{0, true}}));
    // The handle reaches a little outside the chart, while 11 points in from the right edge is
    // body again.
    EXPECT_EQ(in.hit(cornerX + 3, cornerY + 3), (Hit{Hit::Object{0, true}}));
    EXPECT_EQ(in.hit(cornerX - 11, cornerY - 2), (Hit{Hit::Object{0, false}}));
    EXPECT_EQ(in.cursor(cornerX - 2, cornerY - 2, {}), Cursor::crosshair);
    EXPECT_EQ(in.cursor(cornerX - 40, cornerY - 40, {}), Cursor::openHand);

    in.mouseDown(cornerX - 2, cornerY - 2, {}, 1);
    in.mouseDragged(cornerX + 48, cornerY + 18);
    // Travel from the press at -2 to +48 is 50 across, and from -2 to +18 is 20 down: 200 + 50 and
    // 120 + 20.
    EXPECT_EQ(object().width, 250);  // a live preview
    EXPECT_EQ(object().height, 140);
    in.mouseDragged(cornerX - 500, cornerY - 500);
    EXPECT_EQ(object().width, 120);
    EXPECT_EQ(object().height, 80);
    // Size is worked out from the size at the press, not from the last preview, so coming back
    // from the clamped 120 by 80 gives 250 by 140 again.
    in.mouseDragged(cornerX + 48, cornerY + 18);
    in.mouseUp();
    EXPECT_EQ(object().width, 250);
    EXPECT_EQ(object().height, 140);
    EXPECT_EQ(object().x, 100);
    // One undo goes back past all the drags, the clamped one included, to the size before the
    // press.
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Resize Object"});
    EXPECT_EQ(object().width, 200);
    EXPECT_EQ(object().height, 120);

    // The body moves it.
    in.mouseDown(f.grid->headerW() + 150, 24 + 100, {}, 1);
    // Travel is 20 across and 30 down, so the origin goes from 100, 60 to 120, 90.
    in.mouseDragged(f.grid->headerW() + 170, 24 + 130);
    in.mouseUp();
    EXPECT_EQ(object().x, 120);
    EXPECT_EQ(object().y, 90);
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Move Object"});
}

TEST(GridDrag, FillHandleFillsAlongOneAxis) {
    // The axis with the longer reach wins: 3 columns against 2 rows fills across. On a tie, as in
    // the next case, it fills down, and a target inside the source leaves the range unchanged.
    EXPECT_EQ(fillExtent(RangeRef(0, 0, 0, 0), CellRef{2, 3}), RangeRef(0, 0, 0, 3));
    EXPECT_EQ(fillExtent(RangeRef(0, 0, 0, 0), CellRef{2, 2}), RangeRef(0, 0, 2, 0));
    EXPECT_EQ(fillExtent(RangeRef(1, 1, 2, 2), CellRef{1, 2}), RangeRef(1, 1, 2, 2));
    GridFixture f;
    f.put("A1", "1");
    f.put("A2", "2");
    f.session->select(RangeRef(0, 0, 1, 0));
    GridInteraction in(*f.grid);
    in.mouseDown(f.grid->xFor(1), f.grid->yFor(2), {}, 1);
    in.mouseDragged(f.grid->xFor(0) + 5, f.grid->yFor(4) + 5);
    EXPECT_EQ(in.fillTarget(), RangeRef(0, 0, 4, 0));
    in.mouseUp();
    // The values 1 and 2 are continued as a series, so A5 holds 5; repeating the pair would have
    // given 1.
    EXPECT_EQ(f.session->engine().value(0, 4, 0).asNumber(), 5);
    EXPECT_EQ(f.session->selection().primary(), RangeRef(0, 0, 4, 0));
}

TEST(GridDrag, AutoscrollOnlyForSelectionDragsNearAnEdge) {
    GridFixture f;
    GridInteraction in(*f.grid);
    in.mouseDown(10, f.grid->yFor(3) + 5, {}, 1);  // a row header
    in.mouseDragged(f.grid->width() - 2, f.grid->yFor(5));
    // Being near the edge is enough to want autoscroll; whether anything can move is for the tick
    // to answer.
    EXPECT_TRUE(in.wantsAutoscroll());
    EXPECT_FALSE(in.autoscrollTick());  // rows never scroll sideways
    in.mouseDragged(10, f.grid->height() - 2);
    EXPECT_TRUE(in.autoscrollTick());
    // A single tick has run, so this is the distance of one step at this pointer position.
    EXPECT_EQ(f.grid->scrollY(), 28);
    in.mouseUp();
    EXPECT_FALSE(in.wantsAutoscroll());
}

TEST(GridAutofit, WidthsAndHeights) {
    GridFixture f;
    GridInteraction in(*f.grid);
    TextCache cache;
    EXPECT_EQ(fittedColumnWidth(*f.grid, cache, 2), std::nullopt);  // empty column keeps its width
    f.put("B1", "short");
    f.put("B2", std::string(200, 'W'));
    // The widest cell decides, and the result is capped at 600 however long the text is.
    EXPECT_EQ(fittedColumnWidth(*f.grid, cache, 1), 600);
    f.put("C1", "abc");
    const double w = *fittedColumnWidth(*f.grid, cache, 2);
    // The exact width depends on the font, so only a plausible range is checked.
    EXPECT_GT(w, 14);
    EXPECT_LT(w, 60);
    f.grid->setZoom(2);
    EXPECT_EQ(*fittedColumnWidth(*f.grid, cache, 2), w);  // zoom plays no part
    EXPECT_EQ(fittedRowHeight(*f.grid, cache, 40), 20);   // empty row: the default
    std::vector<std::string> labels;
    auto sub = f.session->addMutationObserver([&](const SessionMutation& m) { labels.push_back(m.label); });
    // Both calls go through the interaction, so each fit reaches the session as a labelled change
    // of its own.
    autofitColumn(in, *f.grid, cache, 2);
    autofitRow(in, *f.grid, cache, 0);
    EXPECT_EQ(labels, (std::vector<std::string>{"Column Width", "Row Height"}));
}

}  // namespace

namespace {

TEST(GridLinks, CommandClickFollowsThePolicy) {
    GridFixture f;
    GridInteraction in(*f.grid);
    std::vector<std::string> opened;
    std::string asked;
    in.links.open = [&](const std::string& u) { opened.push_back(u); };
    in.links.confirm = [&](const std::string& message, const std::string& details, std::function<void(bool)> answer) {
        asked = message + "|" + details;
        // Answers at once with yes, so a link that needs asking is opened before the click
        // returns.
        answer(true);
    };
    f.meta([](SheetMeta& m) {
        m.hyperlinks[CellRef{1, 1}] = Hyperlink{"https://example.com/", std::nullopt, std::nullopt};
        m.hyperlinks[CellRef{2, 1}] = Hyperlink{"ftp://example.com/", std::nullopt, std::nullopt};
        m.hyperlinks[CellRef{3, 1}] = Hyperlink{"#C9", std::nullopt, std::nullopt};
        m.hyperlinks[CellRef{4, 1}] = Hyperlink{"http://localhost:81/", std::nullopt, std::nullopt};
    });
    const Modifiers cmd{false, true, false, false};
    // Presses in column B of the given row with command held, then releases, so no gesture carries
    // over to the next click.
    auto click = [&](std::int64_t row) { in.mouseDown(f.grid->xFor(1) + 5, f.grid->yFor(row) + 5, cmd, 1); in.mouseUp(); };
    click(1);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/"});
    EXPECT_EQ(f.session->selection().active, CellRef(0, 0));  // the selection stays
    click(2);
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("Link not opened: only web and e-mail links can be opened"));
    click(3);
    // A link starting with # is a place in the workbook: C9 is row 8, column 2, and following it
    // moves the selection.
    EXPECT_EQ(f.session->selection().active, CellRef(8, 2));
    click(4);
    EXPECT_EQ(asked, "Open this link?|http://localhost:81/\n\nit leads to this computer or to the local network\nit uses an unusual port");
    // Only the first and the last link reached the opener; the refused one and the jump within the
    // sheet did not.
    EXPECT_EQ(opened.size(), 2u);
}

}  // namespace

namespace {

TEST(GridPointing, ClickAndDragInsertAReference) {
    GridFixture f;
    GridInteraction in(*f.grid);
    // The text ends in an operator, so a reference can follow and a click points at a cell instead
    // of ending the edit.
    f.session->beginEdit(std::string("=1+"), false);
    in.mouseDown(f.grid->xFor(2) + 5, f.grid->yFor(2) + 5, {}, 1);
    EXPECT_EQ(f.session->editText.get(), "=1+C3");
    in.mouseDragged(f.grid->xFor(3) + 5, f.grid->yFor(4) + 5);
    in.mouseUp();
    // The drag replaces the reference put in by the press, so C3 grows into C3:D5 and is not
    // followed by a second one.
    EXPECT_EQ(f.session->editText.get(), "=1+C3:D5");
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_EQ(f.session->selection().active, CellRef(0, 0));  // pointing leaves the selection alone
}

}  // namespace
