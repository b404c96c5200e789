/*
 * Checks how the window's width and height are shared between the grid and the inspector, sidebar
 * and bottom panels. PanelLayout::compute is fed plain numbers and returns a size for each panel,
 * or nothing when the panel does not fit. WindowPanels builds that input from the session's pane
 * ids and the stored chrome sizes. PaneMemory watches the same pane ids and keeps the last ones
 * that were open.
 */
#include <gtest/gtest.h>

#include <limits>

#include "DiduzUI/Shell/PanelLayout.hpp"
#include "ShellTestSupport.hpp"

using namespace DiduzUI;
using DiduzUITest::ShellFixture;
using Placement = WorkspacePane::Placement;

namespace {

constexpr double none = -1;  // "not shown" in the tables below
// Turns a missing panel into -1, which no expected size in the tables uses, so one number column
// can hold both outcomes.
double shown(const std::optional<double>& v) { return v.value_or(none); }

// Each shown panel takes its width plus 5 points from the grid: 1000 - 288 - 224 - 10 leaves 478.
// The grid keeps at least 280, so in 800 points a stored inspector of 400 shrinks to 800 - 280 -
// 176 - 10 = 334 while the sidebar drops to its minimum of 176. In 700 points the inspector gets
// its minimum of 240, and the 170 left for the sidebar is too little, so it is not shown.
TEST(PanelLayout, WidthsFollowTheRoomTheGridLeaves) {
    struct Case {
        double width;
        bool inspector, sidebar;
        double storedInspector, storedSidebar;
        double inspectorShown, sidebarShown, centre;
    } cases[] = {
        {1000, true, true, 288, 224, 288, 224, 478},
        {700, true, true, 288, 224, 240, none, 455},   // the inspector's upper bound falls to its minimum
        {520, true, true, 288, 224, none, 224, 291},   // the inspector needs 525 points
        {460, false, true, 288, 224, none, none, 460}, // room 175 is one short of the navigator's minimum
        {461, false, true, 288, 224, none, 176, 280},
        {800, true, true, 400, 224, 334, 176, 280},
        {1000, true, true, 400, 224, 400, 224, 366},   // a wider window shows the stored width again
        {1000, true, false, 100, 224, 240, none, 755}, // stored sizes below the bounds show at the bound
    };
    for (const auto& c : cases) {
        PanelLayout::Input in;
        in.width = c.width;
        in.height = 600;
        in.inspectorOpen = c.inspector;
        in.sidebarOpen = c.sidebar;
        in.inspectorWidth = c.storedInspector;
        in.sidebarWidth = c.storedSidebar;
        const auto layout = PanelLayout::compute(in);
        EXPECT_EQ(shown(layout.inspector), c.inspectorShown) << c.width << " " << c.storedInspector;
        EXPECT_EQ(shown(layout.sidebar), c.sidebarShown) << c.width;
        EXPECT_EQ(layout.centreWidth(c.width), c.centre) << c.width;
        // Whatever the panels ask for, the grid's minimum width has to survive in each case.
        EXPECT_GE(layout.centreWidth(c.width), ZELK::Layout::gridMinWidth) << c.width;
    }
}

// The upper bound is the height less 155, capped at 640: a height of 300 gives 145, and 267 gives
// exactly the minimum of 112. At 266 only 111 would remain, so the panel is not shown and the
// range reports the cap of 640 again.
TEST(PanelLayout, BottomHeightAndRanges) {
    struct Case {
        double height, stored, shownHeight, upper;
    } cases[] = {
        {266, 220, none, 640}, {267, 220, 112, 112}, {300, 220, 145, 145}, {1000, 220, 220, 640}, {1000, 900, 640, 640},
    };
    for (const auto& c : cases) {
        PanelLayout::Input in;
        in.width = 1000;
        in.height = c.height;
        in.bottomOpen = true;
        in.bottomHeight = c.stored;
        const auto layout = PanelLayout::compute(in);
        EXPECT_EQ(shown(layout.bottom), c.shownHeight) << c.height;
        EXPECT_EQ(layout.bottomRange.upper, c.upper) << c.height;
    }
    PanelLayout::Input in;
    in.width = 800;
    in.height = 600;
    in.inspectorOpen = in.sidebarOpen = true;
    const auto layout = PanelLayout::compute(in);
    EXPECT_EQ(layout.inspectorRange, (ZELK::ClosedRange{240, 334}));
    // The sidebar's upper bound depends on the inspector beside it: 800 - 280 - 10 - 288 = 222.
    EXPECT_EQ(layout.sidebarRange, (ZELK::ClosedRange{176, 222}));
}

// A stored size that is not finite falls back to the panel's minimum, even plus infinity, which
// does not turn into the upper bound. A window size that is not finite shows no panel at all.
TEST(PanelLayout, SizesThatAreNotNumbersNeverReachTheScreen) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    PanelLayout::Input in;
    in.width = 1200;
    in.height = 900;
    in.inspectorOpen = in.sidebarOpen = in.bottomOpen = true;
    in.inspectorWidth = nan;
    in.sidebarWidth = inf;
    in.bottomHeight = -inf;
    const auto layout = PanelLayout::compute(in);
    EXPECT_EQ(shown(layout.inspector), 240);
    EXPECT_EQ(shown(layout.sidebar), 176);
    EXPECT_EQ(shown(layout.bottom), 112);
    in.width = nan;
    in.height = inf;
    const auto squeezed = PanelLayout::compute(in);
    EXPECT_FALSE(squeezed.inspector || squeezed.sidebar || squeezed.bottom);
}

// The bottom panel needs a pane id that is registered and a studio id that is unset. An unknown
// bottom id shows nothing, while an unknown studio id still hides the bottom panel.
TEST(WindowPanels, BottomAndStudioFollowTheRegistry) {
    ShellFixture f;
    f.pane("log", Placement::bottom, 1);
    f.pane("studio", Placement::studio, 1);
    auto& s = *f.session;
    EXPECT_FALSE(WindowPanels::showsBottom(s));
    s.bottomPane.set("nothing");
    EXPECT_FALSE(WindowPanels::showsBottom(s));
    s.bottomPane.set("log");
    EXPECT_TRUE(WindowPanels::showsBottom(s));
    s.studioPane.set("unknown");  // any studio id hides the bottom panel, the grid stays
    EXPECT_FALSE(WindowPanels::showsBottom(s));
    EXPECT_FALSE(WindowPanels::studioPane(s));
    s.studioPane.set("studio");
    ASSERT_TRUE(WindowPanels::studioPane(s));
    EXPECT_EQ(WindowPanels::studioPane(s)->id, "studio");
    // Closing the studio clears only the studio id. The bottom pane's id was kept all along, so
    // the panel comes back without being chosen again.
    WindowPanels::closeStudio(s);
    EXPECT_TRUE(WindowPanels::showsBottom(s));
    EXPECT_EQ(s.bottomPane.get(), std::optional<std::string>("log"));

    auto& chrome = WorkspaceChrome::of(s);
    chrome.setBottomHeight(200);
    chrome.setInspectorWidth(300);
    // Open flags come from the session's panes and sizes from the chrome state. The last argument
    // says whether there is a navigator view.
    const auto in = WindowPanels::input(s, 1000, 700, false);
    EXPECT_TRUE(in.inspectorOpen);  // a fresh session opens on the format inspector
    EXPECT_FALSE(in.sidebarOpen);   // no navigator view
    EXPECT_TRUE(in.bottomOpen);
    EXPECT_EQ(in.bottomHeight, 200);
    EXPECT_EQ(in.inspectorWidth, 300);
}

// Closing a pane sets its id to nullopt, which must not overwrite the remembered one. That is why
// ai and log are still there after both panes close.
TEST(PaneMemory, KeepsTheLastPresentPanes) {
    ShellFixture f;
    auto& s = *f.session;
    auto& chrome = WorkspaceChrome::of(s);
    s.inspectorPane.set("functions");
    s.bottomPane.set("log");
    // Has to be created after the two panes are set, to prove that it reads the current state and
    // not just later changes. It must then stay alive, since it is what records the change to ai.
    PaneMemory memory(s);  // what is open when the window appears counts
    EXPECT_EQ(chrome.lastInspectorPane.get(), "functions");
    EXPECT_EQ(chrome.lastBottomPane.get(), std::optional<std::string>("log"));
    s.inspectorPane.set("ai");
    s.inspectorPane.set(std::nullopt);
    s.bottomPane.set(std::nullopt);
    EXPECT_EQ(chrome.lastInspectorPane.get(), "ai");
    EXPECT_EQ(chrome.lastBottomPane.get(), std::optional<std::string>("log"));
}

}  // namespace
