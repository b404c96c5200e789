/*
 * Checks the command palette in two layers: pure layout functions for panel size, scrolling, hit
 * testing and title runs, and the controller that turns keys and clicks into running an action and
 * closing. The controller tests use a real session with one registered probe action. A shared log
 * records the order of running and closing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/CommandPaletteLayout.hpp"
#include "DiduzUI/Session/Workspace.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
namespace CPL = DiduzUI::CommandPaletteLayout;

namespace {

// Each row gives window size and scale, then the expected panel. At 1200 by 800 the width is 580
// times the scale, so 1.2 gives 696 and the clamped 1.4 gives 812. A width that is not a number
// ends as 0, and a negative height gets the smallest list.
TEST(CommandPaletteLayout, PanelGeometryFollowsTheRoom) {
    struct Case {
        double w, h, scale, width, top, maxList;
    } cases[] = {
        {1200, 800, 1.0, 580, 96, 800 - 246},
        {1200, 560, 1.0, 580, 12, 560 - 174},  // 560 is not tall
        {400, 800, 1.0, 352, 96, 554},          // narrow: 48 points narrower than the window
        {1200, 200, 1.0, 580, 12, 120},         // never below 120
        {1200, 800, 1.2, 696, 96, 554},
        {1200, 800, 9.0, 812, 96, 554},  // the scale is clamped to 1.4
        {std::numeric_limits<double>::quiet_NaN(), -5, 1.0, 0, 12, 120},
    };
    for (const auto& c : cases) {
        const auto g = CPL::geometry(c.w, c.h, c.scale);
        EXPECT_DOUBLE_EQ(g.panelWidth, c.width) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(g.topMargin, c.top) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(g.maxListHeight, c.maxList) << c.w << "x" << c.h;
    }
}

TEST(CommandPaletteLayout, ListHeightScrollAndHitTest) {
    const auto g = CPL::geometry(1200, 800, 1.0);
    // Three rows need 107 points; a hundred would need 3114 and are cut to the 554 the geometry
    // allows.
    EXPECT_DOUBLE_EQ(CPL::listHeight(g, 3), 31 * 3 + 14);
    EXPECT_DOUBLE_EQ(CPL::listHeight(g, 100), 554);
    // A viewport of 100 points shows rows 0..2; row 10 scrolls just far enough, row 0 back to the top.
    EXPECT_DOUBLE_EQ(CPL::reveal(g, 1, 100, 0, 100), 0);
    // Row 10 starts at 6 + 310 = 316 and ends at 346; with 6 points of margin its end is at 352,
    // so a 100-point viewport scrolls to 252.
    EXPECT_DOUBLE_EQ(CPL::reveal(g, 10, 100, 0, 100), 6 + 31 * 10 + 30 + 6 - 100);
    EXPECT_DOUBLE_EQ(CPL::reveal(g, 0, 100, 250, 100), 0);
    EXPECT_DOUBLE_EQ(CPL::reveal(g, 100, 100, 40, 100), 40);  // out of range: unchanged
    EXPECT_DOUBLE_EQ(CPL::reveal(g, -1, 100, 40, 100), 40);
    // Rows repeat every 31 points after an inset of 6: row 0 covers 6 to 36, the next point
    // belongs to no row, and row 1 starts at 37.
    EXPECT_EQ(CPL::rowAt(g, 7, 5), 0);
    EXPECT_EQ(CPL::rowAt(g, 6 + 31 + 1, 5), 1);
    EXPECT_EQ(CPL::rowAt(g, 6 + 30.5, 5), -1);  // the point between two rows
    EXPECT_EQ(CPL::rowAt(g, 3, 5), -1);
    EXPECT_EQ(CPL::rowAt(g, 6 + 31 * 5 + 1, 5), -1);
    // An infinite position must give "no row" and not reach a conversion to an integer index.
    EXPECT_EQ(CPL::rowAt(g, std::numeric_limits<double>::infinity(), 5), -1);
}

TEST(CommandPaletteLayout, TitleRunsEmphasiseMatchedCharacters) {
    using Runs = std::vector<std::tuple<std::size_t, std::size_t, bool>>;
    // Flattens the runs to tuples so that a whole title compares in one line. Positions go in as
    // character indexes, while runs come out as half-open byte ranges.
    auto runs = [](std::string_view title, std::vector<std::int64_t> positions) {
        Runs out;
        for (const auto& r : CPL::titleRuns(title, FuzzyMatcher::Match{1, std::move(positions)}))
            out.emplace_back(r.begin, r.end, r.emphasised);
        return out;
    };
    // Characters 0 and 5 are Z and I; the unmatched text between and after them forms runs of its
    // own, so the runs cover the title without gaps.
    EXPECT_EQ(runs("Zoom In", {0, 5}), (Runs{{0, 1, true}, {1, 5, false}, {5, 6, true}, {6, 7, false}}));
    EXPECT_EQ(runs("Zoom", {}), (Runs{{0, 4, false}}));
    EXPECT_EQ(runs("", {0}), Runs{});
    // "é" written as e + combining accent is one character of three bytes; ß stays one character.
    EXPECT_EQ(runs("Ce\xCC\x81ß", {1, 2}), (Runs{{0, 1, false}, {1, 6, true}}));
    // A position past the end is ignored and the title stays one plain run.
    EXPECT_EQ(runs("ab", {7}), (Runs{{0, 2, false}}));
}

TEST(CommandPaletteLayout, Texts) {
    EXPECT_EQ(CPL::footerText(1), "1 commands");  // no singular form
    // The query is quoted as typed, spaces included.
    EXPECT_EQ(CPL::emptyText("  zz "), "No command matches \xE2\x80\x9C  zz \xE2\x80\x9D.");
    PaletteItem item;
    item.category = "View";
    EXPECT_EQ(CPL::accessibilityValue(item), "View");
    item.shortcut = "\xE2\x8C\x98K";
    // The command sign in the stored shortcut is read out as "Ctrl+".
    EXPECT_EQ(CPL::accessibilityValue(item), "View, Ctrl+K");
}

// The callbacks capture this fixture's address, so it must stay where it was built. The palette is
// declared last and therefore destroyed first, while the session, the host and the log it refers
// to still exist.
struct ControllerFixture {
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    PaletteHost host;
    std::vector<std::string> log;
    int beeps = 0;
    std::unique_ptr<CommandPaletteController> palette;
    ControllerFixture() {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        services.beep = [this] { ++beeps; };
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"One"}), true,
                                          "en_US", services);
        WorkspaceAction a;
        a.id = "probe";
        a.title = "Probe Everything";
        a.group = WorkspaceAction::Group::tools;
        a.perform = [this](WorkbookSession&) { log.push_back("run"); };
        workspace.registerAction(a);
        palette = std::make_unique<CommandPaletteController>(*session, host, [this] { log.push_back("close"); });
    }
};

TEST(CommandPaletteController, ReturnClosesBeforeRunningAndRefusesWithNoResults) {
    ControllerFixture f;
    f.palette->model().query.set("probe every");
    ASSERT_FALSE(f.palette->model().results().empty());
    f.palette->key(CommandPaletteController::Key::returnKey);
    EXPECT_EQ(f.log, (std::vector<std::string>{"close", "run"}));
    EXPECT_FALSE(f.palette->isOpen());

    // The first palette has closed, so the refusal is tried on a fresh fixture with its own log
    // and beep count.
    ControllerFixture g;
    g.palette->model().query.set("qqqqqqqq");
    ASSERT_TRUE(g.palette->model().results().empty());
    g.palette->key(CommandPaletteController::Key::returnKey);
    EXPECT_EQ(g.beeps, 1);
    EXPECT_TRUE(g.palette->isOpen());
    EXPECT_TRUE(g.log.empty());
}

TEST(CommandPaletteController, ArrowsWrapClicksRunAndEveryCloseIsOnce) {
    ControllerFixture f;
    auto& m = f.palette->model();
    const auto n = static_cast<std::int64_t>(m.results().size());
    // With more than two results, wrapping to the last row cannot be confused with a move to row
    // 1.
    ASSERT_GT(n, 2);
    // The selection starts at row 0, so up wraps to the last row and down wraps back.
    f.palette->key(CommandPaletteController::Key::up);
    EXPECT_EQ(m.selection.get(), n - 1);
    f.palette->key(CommandPaletteController::Key::down);
    EXPECT_EQ(m.selection.get(), 0);
    f.palette->clickRow(n);  // outside the results: nothing
    EXPECT_TRUE(f.palette->isOpen());
    // Narrowing the results puts the probe at row 0, so the press below runs the action that logs.
    m.query.set("probe every");
    f.palette->accessibilityPress(0);  // runs first, then closes
    EXPECT_EQ(f.log, (std::vector<std::string>{"run", "close"}));
    // The palette is already closed; neither the backdrop nor Escape may call the close callback
    // again, so the log stays at two entries.
    f.palette->clickBackdrop();
    f.palette->key(CommandPaletteController::Key::escape);
    EXPECT_EQ(f.log.size(), 2u);
}

}  // namespace
