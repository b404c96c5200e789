/*
 * Checks the models behind the inspector and the bottom panel: which tabs they offer, which
 * content a pane id leads to, and what choosing and closing leave behind. Both models write the
 * open pane's id to the session and a remembered id to the chrome state, from which the toggle
 * reopens a panel. They differ in two ways: the inspector falls back to its format tab for an
 * unknown id where the bottom panel shows no pane, and the inspector remembers on choosing where
 * the bottom panel does so on closing.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Shell/Panels.hpp"
#include "ShellTestSupport.hpp"

using namespace DiduzUI;
using DiduzUITest::ShellFixture;
using Placement = WorkspacePane::Placement;

namespace {

// Reduces tabs to their ids in display order, so one comparison covers both membership and order.
std::vector<std::string> ids(const std::vector<PaneTab>& tabs) {
    std::vector<std::string> out;
    for (const auto& t : tabs) out.push_back(t.id);
    return out;
}

// The panes are registered after the model is built and still appear, so tabs() must read the
// registry on each call. Order 10 puts sooner before later with 20, and the bottom pane stays out.
TEST(InspectorPanel, BuiltInTabsComeFirstThenRegisteredPanesInOrder) {
    ShellFixture f;
    InspectorPanelModel m(*f.session);
    EXPECT_EQ(ids(m.tabs()), (std::vector<std::string>{"format", "functions"}));
    EXPECT_EQ(m.tabs()[0], (PaneTab{"format", "Format", "paintbrush"}));
    f.pane("later", Placement::inspector, 20, "Later");
    f.pane("sooner", Placement::inspector, 10, "Sooner");
    f.pane("log", Placement::bottom, 1);
    EXPECT_EQ(ids(m.tabs()), (std::vector<std::string>{"format", "functions", "sooner", "later"}));
    EXPECT_EQ(m.tabs()[2].title, "Sooner");
    const auto strip = m.strip();
    EXPECT_EQ(strip.identifierPrefix, "inspector");
    EXPECT_EQ(strip.style, PaneTabStrip::Style::iconsWithSelectedTitle);
}

// Goes through built-in, registered, unknown and absent ids. The last two show the format tab, but
// only on screen: the session's own value is not corrected.
TEST(InspectorPanel, SelectionAndContentFollowThePaneID) {
    ShellFixture f;
    f.pane("audit", Placement::inspector, 5);
    f.pane("format", Placement::inspector, 6);  // a tab of its own, but never its own view
    InspectorPanelModel m(*f.session);
    using Kind = InspectorPanelModel::Content::Kind;
    struct Case {
        std::optional<std::string> pane;
        std::string selected;
        Kind kind;
    } cases[] = {
        {"format", "format", Kind::format},     {"functions", "functions", Kind::functions},
        {"audit", "audit", Kind::pane},         {"missing", "format", Kind::format},
        {std::nullopt, "format", Kind::format},
    };
    for (const auto& c : cases) {
        f.session->inspectorPane.set(c.pane);
        EXPECT_EQ(m.selectedTab(), c.selected) << c.pane.value_or("(none)");
        EXPECT_EQ(m.content().kind, c.kind) << c.pane.value_or("(none)");
        // The session keeps the id it was given, also one without a tab.
        EXPECT_EQ(f.session->inspectorPane.get(), c.pane);
    }
    f.session->inspectorPane.set("audit");
    ASSERT_TRUE(m.content().pane);
    EXPECT_EQ(m.content().pane->id, "audit");
}

// No PaneMemory exists here, so the remembered tab must come from the model itself. Closing clears
// the session's id, and the toggle then finds functions in the chrome state.
TEST(InspectorPanel, ChoosingRemembersAndClosingReopensTheSameTab) {
    ShellFixture f;
    auto& chrome = WorkspaceChrome::of(*f.session);
    InspectorPanelModel m(*f.session);
    f.session->inspectorPane.set("functions");
    m.strip().activate(PaneTab{"format", "Format", "paintbrush"});
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("format"));
    EXPECT_EQ(chrome.lastInspectorPane.get(), "format");
    m.choose("functions");
    m.close();
    EXPECT_FALSE(f.session->inspectorPane.get());
    ChromeOperations::toggleInspector(*f.session);
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("functions"));
}

// The model gets its list of panes when it is built, so a second one is made after problems is
// registered. A tab strip is shown for two panes, but not for one or none.
TEST(BottomPanel, HeaderAndActivePane) {
    ShellFixture f;
    f.pane("log", Placement::bottom, 1, "Log");
    BottomPanelModel one(*f.session, f.workspace.panes(Placement::bottom));
    EXPECT_FALSE(one.showsTabStrip());
    EXPECT_FALSE(one.activePane());
    f.session->bottomPane.set("log");
    ASSERT_TRUE(one.activePane());
    EXPECT_EQ(one.activePane()->plainTitle, "Log");
    f.session->bottomPane.set("gone");
    EXPECT_FALSE(one.activePane());

    f.pane("problems", Placement::bottom, 2, "Problems");
    BottomPanelModel two(*f.session, f.workspace.panes(Placement::bottom));
    EXPECT_TRUE(two.showsTabStrip());
    auto strip = two.strip();
    EXPECT_EQ(ids(strip.tabs), (std::vector<std::string>{"log", "problems"}));
    EXPECT_EQ(strip.identifierPrefix, "bottom");
    EXPECT_EQ(strip.style, PaneTabStrip::Style::titles);
    // Choosing a tab opens it but leaves remembering to the window's pane memory.
    auto& chrome = WorkspaceChrome::of(*f.session);
    strip.activate(strip.tabs[1]);
    EXPECT_EQ(f.session->bottomPane.get(), std::optional<std::string>("problems"));
    EXPECT_FALSE(chrome.lastBottomPane.get());
    two.close();
    EXPECT_FALSE(f.session->bottomPane.get());
    // Closing is what records the pane: the remembered id was still empty after the tab was
    // chosen.
    EXPECT_EQ(chrome.lastBottomPane.get(), std::optional<std::string>("problems"));
    BottomPanelModel empty(*f.session, {});
    EXPECT_FALSE(empty.showsTabStrip());
    EXPECT_FALSE(empty.activePane());
}

// The shortcut table is shared by the whole process, so it is copied first and put back at the
// end. Otherwise later tests would see the changed key text.
TEST(Panels, CloseLabelsCarryTheKeyTextWhenOneIsRegistered) {
    auto& hooks = ChromeHooks::shared();
    const auto saved = hooks.shortcuts;
    hooks.shortcuts.erase(ChromeCommand::toggleBottomPane);
    EXPECT_EQ(BottomPanelModel::closeLabel(), "Hide Bottom Pane");
    hooks.shortcuts[ChromeCommand::toggleBottomPane] = "⌥⌘B";
    // Finding the text at position 0 makes this a prefix check, so the way the key itself is
    // written stays open.
    EXPECT_EQ(BottomPanelModel::closeLabel().rfind("Hide Bottom Pane (", 0), 0u);
    EXPECT_TRUE(InspectorPanelModel::closeLabel().starts_with("Hide Inspector"));
    hooks.shortcuts = saved;
}

}  // namespace
