#include <gtest/gtest.h>

#include "GridTestSupport.hpp"

using namespace DiduzUI;
using DiduzUITest::GridFixture;

namespace {

TEST(GridModelTest, GeometryWithoutFrozenPanes) {
    GridFixture f;
    EXPECT_EQ(f.grid->headerW(), 38.5);
    EXPECT_EQ(f.grid->xFor(0), f.grid->headerW());
    EXPECT_EQ(f.grid->yFor(0), 24);
    EXPECT_EQ(f.grid->rowAt(10), 0);
    EXPECT_EQ(f.grid->rowAt(24 + 20 * 3 + 1), 3);
    EXPECT_EQ(f.grid->colAt(f.grid->headerW() + 80 * 2), 2);
}

// A 96 dpi screen: points become 4/3 pixels, the bands grow with them, the user's zoom is unchanged, and
// scroll offsets land on whole pixels.
TEST(GridModelTest, DisplayScaleDrawsPointsAtTheScreensResolution) {
    GridFixture f;
    f.grid->setDisplayScale(96.0 / 72);
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 1.0);
    EXPECT_DOUBLE_EQ(f.grid->zoom(), 4.0 / 3);
    EXPECT_DOUBLE_EQ(f.grid->headerH(), 32);
    EXPECT_DOUBLE_EQ(f.grid->headerW(), 38.5 * 4 / 3);
    const Rect a1 = f.grid->rectFor(DiduzCore::RangeRef(0, 0, 0, 0));
    EXPECT_DOUBLE_EQ(a1.width, 80 * 4.0 / 3);
    EXPECT_DOUBLE_EQ(a1.height, 20 * 4.0 / 3);
    EXPECT_EQ(f.grid->rowAt(32 + 27), 1);
    f.grid->setScroll(0, 20);  // one row: 26⅔ pixels, kept at 26
    EXPECT_DOUBLE_EQ(f.grid->scrollPixelsY(), 26);
    EXPECT_DOUBLE_EQ(f.grid->yFor(1), 32 + 20 * 4.0 / 3 - 26);
    f.grid->setDisplayScale(0);  // refused
    EXPECT_DOUBLE_EQ(f.grid->displayScale(), 4.0 / 3);
}

TEST(GridModelTest, FrozenRowsStayWhileScrolling) {
    GridFixture f;
    f.meta([](DiduzCore::SheetMeta& m) { m.frozenRows = 2; });
    f.grid->setScroll(0, 500);
    EXPECT_EQ(f.grid->yFor(1), 24 + 20);
    EXPECT_EQ(f.grid->yFor(2), 24 + (40 - 500));
    EXPECT_EQ(f.grid->rowAt(30), 0);  // in the frozen band
}

TEST(GridModelTest, ZoomWheelAndClamp) {
    GridFixture f;
    f.grid->setZoom(10);
    EXPECT_EQ(f.session->zoom.get(), 4.0);
    f.grid->setZoom(0.1);
    EXPECT_EQ(f.session->zoom.get(), 0.25);
    f.grid->setZoom(1);
    f.grid->scrollWheel(0, -1, false, false, false);
    EXPECT_EQ(f.grid->scrollY(), 60);  // three rows a notch
    f.grid->setZoom(2);
    f.grid->setScroll(0, 0);
    f.grid->scrollWheel(0, -1, false, false, false);
    EXPECT_EQ(f.grid->scrollY(), 60);  // three rows at any zoom
    f.grid->setScroll(0, 0);
    f.grid->scrollWheel(0, -1, false, true, false);  // shift: sideways
    EXPECT_EQ(f.grid->scrollX(), 60);
    f.grid->scrollWheel(0, 10, true, false, true);  // command: zoom by 1 % per unit
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 2.2);
    // A mouse notch is one zoom step, either way, and notches back return to the zoom they left.
    f.grid->setZoom(1);
    const std::vector<std::pair<double, double>> steps{{1, 1.1}, {-1, 1.0}, {-1, 1 / 1.1}, {2, 1.1}, {1, 1.21}};
    for (const auto& [notches, zoom] : steps) {
        f.grid->scrollWheel(0, notches, false, false, true);
        EXPECT_NEAR(f.session->zoom.get(), zoom, 1e-9) << notches;
    }
    EXPECT_EQ(f.grid->scrollY(), 0);
    f.grid->setScroll(-50, 1e12);
    EXPECT_EQ(f.grid->scrollX(), 0);
    EXPECT_EQ(f.grid->rowAt(f.grid->height() - 1), AxisLayout::rowCount - 1);
}

// An object asked for is scrolled into view with the session's next change: its right edge when it lies
// beyond the view, its top-left corner first when it is larger than the view.
TEST(GridModelTest, RevealedObjectComesIntoView) {
    GridFixture f;
    const auto id = Platform::Uuid::random();
    f.meta([&](DiduzCore::SheetMeta& m) { m.objects.emplace_back(id, "chart", "Column", 1500, 40, 480, 300, std::vector<std::uint8_t>{}); });
    EXPECT_EQ(f.grid->scrollX(), 0);
    f.session->revealObject = id;
    f.session->invalidate(false);
    EXPECT_FALSE(f.session->revealObject);
    const double view = f.grid->viewportW();
    EXPECT_GE(f.grid->scrollX() + view, 1500 + 480);
    EXPECT_LE(f.grid->scrollX(), 1500);
    EXPECT_EQ(f.grid->scrollY(), 0) << "already in view down the sheet";
    f.meta([&](DiduzCore::SheetMeta& m) { m.objects.front().width = 5000; });
    f.session->revealObject = id;
    f.session->invalidate(false);
    EXPECT_LE(f.grid->scrollX(), 1500) << "the left edge of a wide object";
    EXPECT_GT(f.grid->scrollX() + view, 1500);
}

// A panel sliding in beside the grid narrows the view step by step after a new chart was scrolled into
// view: the chart stays whole in view where it fits, until the view is scrolled by hand.
TEST(GridModelTest, ARevealedObjectStaysInViewWhileTheViewNarrows) {
    GridFixture f;
    const auto id = Platform::Uuid::random();
    f.meta([&](DiduzCore::SheetMeta& m) { m.objects.emplace_back(id, "chart", "Column", 1500, 40, 360, 240, std::vector<std::uint8_t>{}); });
    f.session->revealObject = id;
    f.session->invalidate(false);
    for (double width = 800; width >= 500; width -= 60) {
        f.grid->setSize(width, 600);
        EXPECT_GE(f.grid->scrollX() + f.grid->viewportW(), 1500 + 360) << "the right edge at a view " << width << " wide";
        EXPECT_LE(f.grid->scrollX(), 1500) << width;
    }
    f.grid->scrollWheel(-2, 0, false, false, false);  // by hand, two notches further right
    const double kept = f.grid->scrollX();
    f.grid->setSize(420, 600);
    EXPECT_EQ(f.grid->scrollX(), kept) << "a view scrolled by hand stays where it was put";
}

TEST(GridModelTest, ScrollToVisibleAndExtent) {
    GridFixture f;
    f.put("A1", "1");
    auto [w, h] = f.grid->extent();
    EXPECT_GE(h, 200 * 20);
    f.grid->scrollToVisible(DiduzCore::CellRef{100, 0});
    EXPECT_GT(f.grid->scrollY(), 0);
    EXPECT_GE(f.grid->rowAt(f.grid->height() - 15), 100);
    f.meta([](DiduzCore::SheetMeta& m) { m.frozenRows = 3; });
    const double y = f.grid->scrollY();
    f.grid->scrollToVisible(DiduzCore::CellRef{1, 0});  // a frozen row: no vertical scroll
    EXPECT_EQ(f.grid->scrollY(), y);
    GridFixture tiny(200, 30);
    EXPECT_GE(tiny.grid->pageRows(), 1);
}

// Walking down (or right) with the keys scrolls the pane to whole rows (columns): the first one at the
// top or left edge, or under the frozen line, starts on it and the active cell stays whole, at any zoom on
// a 96 dpi screen, past a wide column as well.
TEST(GridModelTest, KeyScrollsStartThePaneOnAWholeRow) {
    struct Case {
        double zoom;
        std::int64_t frozenRows, frozenCols;
        double wideColumn = 0;  // the width of the second column past the frozen ones, where it is wide
    };
    for (const Case c : {Case{2, 1, 1}, Case{2, 3, 2}, Case{1, 1, 1}, Case{1.25, 2, 2}, Case{1, 0, 0, 190},
                         Case{1.25, 0, 0, 190}, Case{2, 0, 0, 120}, Case{1, 1, 1, 190}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", frozen " << c.frozenRows << "," << c.frozenCols);
        GridFixture f;
        f.grid->setDisplayScale(96.0 / 72);
        f.grid->setZoom(c.zoom);
        f.meta([&](DiduzCore::SheetMeta& m) {
            m.frozenRows = c.frozenRows;
            m.frozenCols = c.frozenCols;
            m.rowHeights[c.frozenRows + 7] = 33;  // a taller row among them
            if (c.wideColumn > 0) m.colWidths[c.frozenCols + 1] = c.wideColumn;  // and a wide column
        });
        const double y0 = f.grid->headerH() + f.grid->frozenH() * f.grid->zoom();
        const double x0 = f.grid->headerW() + f.grid->frozenW() * f.grid->zoom();
        f.session->select(DiduzCore::RangeRef(c.frozenRows, c.frozenCols, c.frozenRows, c.frozenCols));
        for (int step = 0; step < 40; ++step) {
            f.session->move(step % 4 == 3 ? MoveDirection::right : MoveDirection::down, false);
            if (f.grid->scrollY() > 0) {
                const std::int64_t top = f.grid->rowAt(y0 + 0.5);
                EXPECT_GT(f.grid->yFor(top), y0 - 1) << "step " << step << ": row " << top << " is cut at the frozen line";
                EXPECT_LE(f.grid->yFor(top), y0 + 1e-9);
            }
            if (f.grid->scrollX() > 0) {
                const std::int64_t left = f.grid->colAt(x0 + 0.5);
                EXPECT_GT(f.grid->xFor(left), x0 - 1) << "step " << step << ": column " << left << " is cut";
                EXPECT_LE(f.grid->xFor(left), x0 + 1e-9);
            }
            const auto active = f.session->selection().active;
            const Rect r = f.grid->rectFor(DiduzCore::RangeRef(active));
            EXPECT_LE(r.maxY(), f.grid->height()) << "step " << step;
            EXPECT_LE(r.maxX(), f.grid->width()) << "step " << step;
        }
        EXPECT_GT(f.grid->scrollY(), 0);
        EXPECT_GT(f.grid->scrollX(), 0);
    }
}

// Where the view starts: the first column (row) on screen, under any frozen line, is whole. Answers the
// pixels by which it is cut, 0 when whole.
double cutAtTheLeft(const GridFixture& f) {
    const double x0 = f.grid->headerW() + f.grid->frozenW() * f.grid->zoom();
    const double at = f.grid->xFor(f.grid->colAt(x0 + 0.5));
    return at > x0 - 1 && at <= x0 + 1e-6 ? 0 : x0 - at;
}
double cutAtTheTop(const GridFixture& f) {
    const double y0 = f.grid->headerH() + f.grid->frozenH() * f.grid->zoom();
    const double at = f.grid->yFor(f.grid->rowAt(y0 + 0.5));
    return at > y0 - 1 && at <= y0 + 1e-6 ? 0 : y0 - at;
}

// Ctrl+arrow to the last column and the last row: the view still starts on a whole column and row, and
// the cell is whole in view, also when the row numbers there widen the row header.
TEST(GridModelTest, TheFarEndOfTheSheetStartsOnAWholeColumnAndRow) {
    for (const double scale : {1.0, 96.0 / 72})
        for (const double zoom : {1.0, 1.1, 0.75}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " at " << scale * 72 << " dpi");
            GridFixture f;
            f.grid->setDisplayScale(scale);
            f.grid->setZoom(zoom);
            for (const auto d : {MoveDirection::right, MoveDirection::down, MoveDirection::left}) {
                f.session->moveToEdge(d, false);
                const auto active = f.session->selection().active;
                SCOPED_TRACE(testing::Message() << "at " << DiduzCore::CellRef(active).a1());
                EXPECT_EQ(cutAtTheLeft(f), 0);
                EXPECT_EQ(cutAtTheTop(f), 0);
                const Rect r = f.grid->rectFor(DiduzCore::RangeRef(active));
                EXPECT_GE(r.x, f.grid->headerW() - 1e-9);
                EXPECT_LE(r.maxX(), f.grid->width());
                EXPECT_LE(r.maxY(), f.grid->height());
            }
        }
}

// A new chart scrolled into view starts the view on a whole column and row, and is whole in view where it
// fits: the boundary before it when the chart fits after it, else the next one; a chart larger than the
// view shows its top-left corner.
TEST(GridModelTest, ARevealedObjectStartsTheViewOnAWholeColumn) {
    struct Case {
        double x, y, width, height, scale;
    };
    for (const Case c : {Case{1500, 40, 480, 300, 1}, Case{1500, 40, 480, 300, 96.0 / 72}, Case{610, 870, 300, 240, 96.0 / 72},
                         Case{300, 30, 420, 280, 96.0 / 72}, Case{1500, 700, 5000, 3000, 1}, Case{1530, 45, 150, 120, 96.0 / 72}}) {
        SCOPED_TRACE(testing::Message() << "a chart at " << c.x << "," << c.y << " of " << c.width << " by " << c.height);
        GridFixture f;
        f.grid->setDisplayScale(c.scale);
        f.meta([](DiduzCore::SheetMeta& m) { m.colWidths[5] = 33; });
        const auto id = Platform::Uuid::random();
        f.meta([&](DiduzCore::SheetMeta& m) { m.objects.emplace_back(id, "chart", "Column", c.x, c.y, c.width, c.height, std::vector<std::uint8_t>{}); });
        f.session->revealObject = id;
        f.session->invalidate(false);
        EXPECT_EQ(cutAtTheLeft(f), 0);
        EXPECT_EQ(cutAtTheTop(f), 0);
        const double x = f.grid->scrollX(), y = f.grid->scrollY(), w = f.grid->viewportW(), h = f.grid->viewportH();
        EXPECT_LE(x, c.x + 1e-9) << "its left edge";
        EXPECT_LE(y, c.y + 1e-9) << "its top edge";
        if (c.width + 80 <= w) {
            EXPECT_GE(x + w, c.x + c.width) << "its right edge";
        }
        if (c.height + 20 <= h) {
            EXPECT_GE(y + h, c.y + c.height) << "its bottom edge";
        }
    }
}

TEST(GridModelTest, HeaderWidensWithRowNumbers) {
    GridFixture f;
    EXPECT_EQ(f.grid->headerW(), 38.5);
    f.grid->setScroll(0, 990 * 20);
    EXPECT_EQ(f.grid->headerW(), 46);
}

TEST(GridModelTest, EachSheetKeepsItsScrollPosition) {
    GridFixture f;
    f.session->addSheet();
    f.session->activateSheet(0);
    f.grid->setScroll(0, 4000);
    f.session->activateSheet(1);
    EXPECT_EQ(std::pair(f.grid->scrollX(), f.grid->scrollY()), std::pair(0.0, 0.0));  // a new sheet starts at A1
    f.grid->setScroll(300, 0);
    f.session->activateSheet(0);
    EXPECT_EQ(std::pair(f.grid->scrollX(), f.grid->scrollY()), std::pair(0.0, 4000.0));
    f.session->activateSheet(1);
    EXPECT_EQ(std::pair(f.grid->scrollX(), f.grid->scrollY()), std::pair(300.0, 0.0));
}

TEST(GridModelTest, ScrollingOneRowDirtiesOneStrip) {
    GridFixture f;
    f.dirty.clear();
    f.grid->wheelLines = 1;
    f.grid->scrollWheel(0, -1, false, false, false);  // 20 points down
    ASSERT_EQ(f.dirty.size(), 1u);
    EXPECT_EQ(f.dirty[0], (Rect{0, 600 - 20, 800, 20}));
    auto delta = f.grid->takeScrollDelta();
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->dy, -20);
    // A change of the model repaints everything.
    f.dirty.clear();
    f.put("A1", "x");
    ASSERT_FALSE(f.dirty.empty());
    EXPECT_EQ(f.dirty.back(), (Rect{0, 0, 800, 600}));
    EXPECT_FALSE(f.grid->takeScrollDelta());
}

TEST(GridModelTest, NavigationScrollsTheTargetIntoView) {
    GridFixture f;
    f.session->select(DiduzCore::RangeRef(500, 0, 500, 0));
    f.session->move(MoveDirection::down, false);
    EXPECT_GE(f.grid->rowAt(f.grid->height() - 15), 501);
    EXPECT_FALSE(f.session->scrollTarget);
}

}  // namespace
