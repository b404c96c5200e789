// The command palette widget under Qt's offscreen platform.

#include <cstdlib>

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/CommandPaletteView.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

using DiduzUITest::app;

// Builds a session on a two-sheet workbook, registers one action titled "Probe Everything", and
// opens a palette over it in a 900 by 700 window. Tests send keys and clicks to the view, then
// read what came back: the log gets "close" and "run" in the order the callbacks fire, and beeps
// counts refusals. Member order matters: members are destroyed in reverse, so the view goes first
// and leaves its parent window before the window would delete it as a child.
struct PaletteViewFixture {
    bool appReady = (app(), true);  // before the window below
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    PaletteHost host;
    std::vector<std::string> log;
    int beeps = 0;
    QWidget window;
    std::unique_ptr<CommandPaletteView> view;
    PaletteViewFixture() {
        SessionServices services;
        // The services hold pointers into this fixture and the lambdas capture this, so a fixture
        // has to stay where it was constructed.
        services.mainQueue = &main;
        services.workspace = &workspace;
        services.beep = [this] { ++beeps; };
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"One", "Two"}), true,
                                          "en_US", services);
        WorkspaceAction a;
        a.id = "probe";
        a.title = "Probe Everything";
        a.group = WorkspaceAction::Group::tools;
        a.perform = [this](WorkbookSession&) { log.push_back("run"); };
        workspace.registerAction(a);
        window.resize(900, 700);
        view = std::make_unique<CommandPaletteView>(*session, host, [this] { log.push_back("close"); }, 1.0, &window);
        window.show();
        // Handles the events queued by show(), so that focus and layout are settled before a test
        // sends its first key.
        QApplication::processEvents();
    }
};

TEST(CommandPaletteView, TypingFiltersAndReturnRuns) {
    PaletteViewFixture f;
    EXPECT_TRUE(f.view->field().hasFocus());
    EXPECT_DOUBLE_EQ(f.view->panelRect().width(), 580);
    EXPECT_DOUBLE_EQ(f.view->panelRect().top(), 96);
    QTest::keyClicks(&f.view->field(), "probe every");
    ASSERT_FALSE(f.view->controller().model().results().empty());
    EXPECT_EQ(f.view->controller().model().results()[0].item.title, "Probe Everything");
    QTest::keyClick(&f.view->field(), Qt::Key_Return);
    // The palette closes before the action runs, so the order of the entries matters as much as
    // their presence.
    EXPECT_EQ(f.log, (std::vector<std::string>{"close", "run"}));
}

TEST(CommandPaletteView, ArrowsWrapAndScrollTheLastRowIntoView) {
    PaletteViewFixture f;
    f.window.resize(900, 400);  // a short window: the list scrolls
    // The fixture gives the window no layout, so the view is sized by hand to match it.
    f.view->resize(900, 400);
    QApplication::processEvents();
    const auto n = static_cast<std::int64_t>(f.view->controller().model().results().size());
    ASSERT_GT(n, 10);
    // The selection starts on the first row, so Up wraps to the last: with 12 results it goes from
    // 0 to 11, and Down then returns it to 0.
    QTest::keyClick(&f.view->field(), Qt::Key_Up);
    EXPECT_EQ(f.view->controller().model().selection.get(), n - 1);
    EXPECT_GT(f.view->scrollOffset(), 0);
    QTest::keyClick(&f.view->field(), Qt::Key_Down);
    EXPECT_EQ(f.view->controller().model().selection.get(), 0);
    EXPECT_DOUBLE_EQ(f.view->scrollOffset(), 0);
    EXPECT_TRUE(f.log.empty());
}

TEST(CommandPaletteView, ClicksOnRowsAndBackdrop) {
    PaletteViewFixture f;
    QTest::keyClicks(&f.view->field(), "probe every");
    QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, f.view->rowRect(0).center().toPoint());
    EXPECT_EQ(f.log, (std::vector<std::string>{"close", "run"}));

    // A fresh fixture, because the first one's log already holds entries.
    PaletteViewFixture g;
    QTest::mouseClick(g.view.get(), Qt::LeftButton, {}, QPoint(5, 650));
    EXPECT_EQ(g.log, (std::vector<std::string>{"close"}));
}

TEST(CommandPaletteView, EscapeClosesAndReturnWithoutResultsBeeps) {
    PaletteViewFixture f;
    QTest::keyClicks(&f.view->field(), "qqqqqqqq");
    EXPECT_TRUE(f.view->controller().model().results().empty());
    // With no result to run, Return beeps once and leaves the palette open, hence the empty log.
    QTest::keyClick(&f.view->field(), Qt::Key_Return);
    EXPECT_EQ(f.beeps, 1);
    EXPECT_TRUE(f.log.empty());
    const QImage shot = f.view->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    QTest::keyClick(&f.view->field(), Qt::Key_Escape);
    EXPECT_EQ(f.log, (std::vector<std::string>{"close"}));
}

// Rows of a column of the palette's picture, between two heights, whose pixels differ from the panel's fill.
std::vector<int> marked(const QImage& shot, double x, double top, double bottom, const QColor& fill) {
    // The bottom row is excluded. Positions are used directly as image pixels, so they match the
    // view's coordinates only at a device pixel ratio of 1.
    std::vector<int> rows;
    for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y) {
        const QColor c = shot.pixelColor(static_cast<int>(x), y);
        // Sums the differences of the three channels: 8 in each gives 24 and still counts as fill,
        // 9 in each gives 27 and is marked.
        if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) > 24)
            rows.push_back(y);
    }
    return rows;
}

TEST(CommandPaletteView, ALongListShowsWhereItIsScrolledAndTheEmptyStateItsGlass) {
    PaletteViewFixture f;
    f.window.resize(900, 400);
    f.view->resize(900, 400);
    QApplication::processEvents();
    const QRectF list = f.view->listRect();
    // The panel's own fill, from the list's left-hand padding, where nothing is drawn.
    const QColor fill = f.view->grab().toImage().pixelColor(QPointF(list.left() + 3, list.center().y()).toPoint());
    const double bar = list.right() - 3.5;
    // Scrolled to the top, the bar starts at the top of the list and ends before its bottom; on the
    // last row it ends at the bottom.
    const auto atTop = marked(f.view->grab().toImage(), bar, list.top(), list.bottom(), fill);
    // Also guards front() and back() below, which are undefined on an empty vector.
    ASSERT_GT(atTop.size(), 20u);
    EXPECT_LT(atTop.front(), list.top() + 6);
    EXPECT_LT(atTop.back(), list.bottom() - 20);
    QTest::keyClick(&f.view->field(), Qt::Key_Up);
    const auto atEnd = marked(f.view->grab().toImage(), bar, list.top(), list.bottom(), fill);
    // Since atTop has more than 20 rows, an empty atEnd fails here, before its front() is read.
    ASSERT_NEAR(static_cast<double>(atEnd.size()), static_cast<double>(atTop.size()), 2);  // the same bar, moved
    EXPECT_GT(atEnd.front(), atTop.front() + 20);
    EXPECT_GT(atEnd.back(), list.bottom() - 6);

    // A list that fits has no bar.
    QTest::keyClicks(&f.view->field(), "probe every");
    const QRectF fits = f.view->listRect();
    EXPECT_TRUE(marked(f.view->grab().toImage(), fits.right() - 3.5, fits.top(), fits.bottom(), fill).empty());

    // Nothing matches: the magnifying glass stands over the sentence, centred in the panel.
    QTest::keyClicks(&f.view->field(), "qqqq");
    ASSERT_TRUE(f.view->controller().model().results().empty());
    const QRectF empty = f.view->listRect();
    const double centre = f.view->panelRect().center().x();
    const QImage shot = f.view->grab().toImage();
    std::size_t glass = 0;
    // Adds up the marked pixels of 22 columns by 22 rows around the centre, at most 484.
    for (double x = centre - 11; x < centre + 11; x += 1) glass += marked(shot, x, empty.top() + 24, empty.top() + 46, fill).size();
    EXPECT_GT(glass, 20u);
}

}  // namespace
