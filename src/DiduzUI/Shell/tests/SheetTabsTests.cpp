/*
 * Drives the sheet tab bar through its model: the visible tabs, their menus, renaming, hover, keys
 * and the strip's geometry. The model works with indexes into the full list of sheets, hidden ones
 * included, so a tab's place on screen and its index can differ. Menu entries carry an action that
 * goes through the session, and the tests then read the workbook, the active sheet and the undo
 * history. A rename runs from beginRename over the text field to commit, cancel or loss of focus,
 * with at most one open at a time.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Shell/SheetTabsModel.hpp"
#include "DiduzUI/Shell/WindowNotifications.hpp"
#include "ShellFixture.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::ShellFixture;

namespace {

// Returns a reference into the menu it is given, so that menu has to live as long as the result is
// used. An unknown title gives a static entry named <missing>, which makes a check fail on its
// content instead of stopping the whole run.
const TabMenuItem& item(const std::vector<TabMenuItem>& menu, std::string_view title) {
    for (const auto& i : menu)
        if (i.title == title) return i;
    static const TabMenuItem missing = [] {
        TabMenuItem m;
        m.title = "<missing>";
        return m;
    }();
    return missing;
}
// Works because the entry returned for an unknown title has a title of its own that differs from
// the one asked for.
bool has(const std::vector<TabMenuItem>& menu, std::string_view title) { return item(menu, title).title == title; }

// Lists the identifiers from left to right, so a comparison shows which tabs exist and in which
// order.
std::vector<std::string> identifiers(const std::vector<SheetTab>& tabs) {
    std::vector<std::string> out;
    for (const auto& t : tabs) out.push_back(t.identifier);
    return out;
}

}  // namespace

// The identifier uses the full index, giving diduz-tab-2, while the spoken position counts visible
// tabs, giving 2 of 2. A palette colour is read out by name and any other as its hex value without
// alpha.
TEST(SheetTabs, TabsSkipHiddenSheetsButKeepFullIndexes) {
    ShellFixture f;
    f.hideDirectly(1);
    f.sheet(2).meta().tabColor = RGBA(0xD4313FFFu);
    f.sheet(0).meta().tabColor = RGBA(0x123456FFu);  // not in the palette, as read from a file
    SheetTabsModel m(*f.session);
    const auto tabs = m.tabs();
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(identifiers(tabs), (std::vector<std::string>{"diduz-tab-0", "diduz-tab-2"}));
    EXPECT_TRUE(tabs[0].active);
    EXPECT_EQ(tabs[0].accessibilityValue, "Sheet 1 of 2, Tab colour: #123456");
    EXPECT_EQ(tabs[1].accessibilityValue, "Sheet 2 of 2, Tab colour: Red");
    EXPECT_EQ(tabs[1].id, f.sheet(2).id());
    f.sheet(0).meta().tabColor.reset();
    EXPECT_EQ(m.tabValue(0), "Sheet 1 of 2");
}

// An index outside the three sheets is clamped for reading: -1 gives 0 and 7 gives 2. The id must
// belong to that same clamped sheet.
TEST(SheetTabs, ActiveIndexIsClampedIntoTheSheets) {
    ShellFixture f;
    SheetTabsModel m(*f.session);
    for (const auto& [stored, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 0}, {7, 2}, {1, 1}}) {
        f.workbook().activeSheet = stored;
        EXPECT_EQ(m.activeIndex(), expected) << stored;
        EXPECT_EQ(m.activeID(), f.sheet(static_cast<std::size_t>(expected)).id());
    }
}

// Moving and deleting count all sheets, whereas hiding counts visible ones. With A visible and B
// hidden, A may be moved or deleted but not hidden. Unhide is left out entirely, not just
// disabled, when no sheet is hidden.
TEST(SheetTabs, ContextMenuDisablesWhatMakesNoSense) {
    struct Case {
        std::vector<std::string> sheets;
        std::vector<std::size_t> hidden;
        std::int64_t tab;
        bool left, right, hide, remove, unhideShown;
    } cases[] = {
        {{"Only"}, {}, 0, false, false, false, false, false},
        {{"A", "B"}, {1}, 0, false, true, false, true, true},  // the hidden sheet follows: right is allowed
        {{"A", "B"}, {0}, 1, true, false, false, true, true},  // a hidden sheet before it: left is allowed
        {{"A", "B", "C"}, {}, 1, true, true, true, true, false},
    };
    for (const auto& c : cases) {
        // Each case gets its own workbook, so hidden sheets do not carry over to the next one.
        ShellFixture f(c.sheets);
        for (const auto h : c.hidden) f.hideDirectly(h);
        SheetTabsModel m(*f.session);
        const auto menu = m.contextMenu(c.tab);
        const std::string label = c.sheets.front() + " tab " + std::to_string(c.tab);
        EXPECT_TRUE(item(menu, "Rename").enabled) << label;
        EXPECT_TRUE(item(menu, "Duplicate").enabled) << label;
        EXPECT_TRUE(item(menu, "Tab Colour").enabled) << label;
        EXPECT_EQ(item(menu, "Move Left").enabled, c.left) << label;
        EXPECT_EQ(item(menu, "Move Right").enabled, c.right) << label;
        EXPECT_EQ(item(menu, "Hide").enabled, c.hide) << label;
        EXPECT_EQ(item(menu, "Delete").enabled, c.remove) << label;
        EXPECT_TRUE(item(menu, "Delete").destructive);
        EXPECT_EQ(has(menu, "Unhide"), c.unhideShown) << label;
    }
}

// The empty title stands between Unhide and Delete as the separator. The colour submenu has None
// followed by eight colours, and a swatch holds RGB only: 0xD4313F for a tab colour of 0xD4313FFF.
TEST(SheetTabs, ContextMenuOrderAndColourItems) {
    ShellFixture f;
    f.hideDirectly(2);
    SheetTabsModel m(*f.session);
    const auto menu = m.contextMenu(0);
    std::vector<std::string> titles;
    for (const auto& i : menu) titles.push_back(i.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Rename", "Duplicate", "Move Left", "Move Right", "Tab Colour", "Hide",
                                                "Unhide", "", "Delete"}));
    const auto& colours = item(menu, "Tab Colour").items;
    ASSERT_EQ(colours.size(), 9u);
    EXPECT_EQ(colours[0].title, "None");
    EXPECT_EQ(colours[1].title, "Red");
    EXPECT_EQ(colours[1].swatch, 0xD4313Fu);
    EXPECT_EQ(colours[8].title, "Purple");
    // The sheet has no colour here, and even None is left without a check mark.
    for (const auto& c : colours) EXPECT_FALSE(c.checked);
    ASSERT_EQ(item(menu, "Unhide").items.size(), 1u);
    EXPECT_EQ(item(menu, "Unhide").items[0].title, "Three");
}

// Setting and clearing a colour are separate undo steps, so one undo after None brings Blue back.
TEST(SheetTabs, ColoursAreUndoableEditsOfTheSheet) {
    ShellFixture f;
    SheetTabsModel m(*f.session);
    // The inner item finds the submenu and the outer one the colour. Everything happens in one
    // expression, so the menu still exists when the action runs.
    item(item(m.contextMenu(1), "Tab Colour").items, "Blue").choose();
    EXPECT_EQ(f.sheet(1).meta().tabColor, RGBA(0x2F6FEDFFu));
    EXPECT_EQ(f.undoLabel(), "Tab Colour");
    item(item(m.contextMenu(1), "Tab Colour").items, "None").choose();
    EXPECT_FALSE(f.sheet(1).meta().tabColor);
    f.session->undo();
    EXPECT_EQ(f.sheet(1).meta().tabColor, RGBA(0x2F6FEDFFu));
    // A stale index from a menu drawn before a sheet went away changes nothing.
    m.setColor(9, RGBA(0xFF0000FFu));
    EXPECT_EQ(f.names(), (std::vector<std::string>{"One", "Two", "Three"}));
}

// Hiding any sheet activates the leftmost visible one, even when the hidden sheet was not active.
// After hiding 1 the active sheet goes from 2 to 0, and after hiding 0 the only one left is 2.
TEST(SheetTabs, HideMovesTheActiveSheetToTheLeftmostVisibleTab) {
    ShellFixture f;
    SheetTabsModel m(*f.session);
    f.session->activateSheet(2);
    m.hide(1);  // not the active one: the active sheet still moves
    EXPECT_TRUE(f.sheet(1).meta().isHidden);
    EXPECT_EQ(f.session->sheetIndex(), 0);
    EXPECT_EQ(f.undoLabel(), "Hide Sheet");
    m.hide(0);
    EXPECT_EQ(f.session->sheetIndex(), 2);
    // The only visible sheet stays: a window always has a tab to show.
    const auto depth = f.undoDepth();
    m.hide(2);
    EXPECT_FALSE(f.sheet(2).meta().isHidden);
    // A refused hide must not leave an undo step either, or the next undo would seem to do
    // nothing.
    EXPECT_EQ(f.undoDepth(), depth);
    // Takes back the hiding of sheet 0, the last change that was recorded.
    f.session->undo();
    EXPECT_FALSE(f.sheet(0).meta().isHidden);
}

// This menu lists hidden sheets too. A visible entry can be checked and is checked when active,
// while a hidden entry is a plain command that unhides its sheet and goes to it.
TEST(SheetTabs, AllSheetsMenuAndUnhide) {
    ShellFixture f;
    f.hideDirectly(1);
    SheetTabsModel m(*f.session);
    auto menu = m.allSheetsMenu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_TRUE(menu[0].checkable && menu[0].checked);
    EXPECT_EQ(menu[1].title, "Two (hidden)");
    EXPECT_FALSE(menu[1].checkable);
    EXPECT_TRUE(menu[2].checkable && !menu[2].checked);
    menu[1].choose();  // unhides and activates
    EXPECT_FALSE(f.sheet(1).meta().isHidden);
    EXPECT_EQ(f.session->sheetIndex(), 1);
    EXPECT_EQ(f.undoLabel(), "Unhide Sheet");
    // The context menu's Unhide does not activate.
    f.hideDirectly(2);
    item(item(m.contextMenu(0), "Unhide").items, "Three").choose();
    EXPECT_FALSE(f.sheet(2).meta().isHidden);
    EXPECT_EQ(f.session->sheetIndex(), 1);
}

// Deleting is allowed as long as another sheet exists, even a hidden one. The tab bar can
// therefore be empty, and the menu of all sheets is then the way back to B.
TEST(SheetTabs, DeletingTheOnlyVisibleSheetLeavesTheHiddenOneInTheMenu) {
    ShellFixture f({"A", "B"});
    f.hideDirectly(1);
    SheetTabsModel m(*f.session);
    item(m.contextMenu(0), "Delete").choose();
    EXPECT_TRUE(m.tabs().empty());
    const auto menu = m.allSheetsMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, "B (hidden)");
}

// The active sheet follows the one that was acted on: One moves from 0 to 1, its copy is placed
// after it at 2 and becomes active, and moving that copy left makes 1 active.
TEST(SheetTabs, MoveAndDuplicateGoThroughTheSession) {
    ShellFixture f;
    SheetTabsModel m(*f.session);
    item(m.contextMenu(0), "Move Right").choose();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"Two", "One", "Three"}));
    EXPECT_EQ(f.session->sheetIndex(), 1);
    item(m.contextMenu(1), "Duplicate").choose();
    EXPECT_EQ(f.workbook().sheets.size(), 4u);
    EXPECT_EQ(f.session->sheetIndex(), 2);
    item(m.contextMenu(2), "Move Left").choose();
    EXPECT_EQ(f.session->sheetIndex(), 1);
}

// A commit has three outcomes. An unchanged or blank name ends quietly without an undo step, a
// valid one is trimmed and recorded, and a refused one beeps and sets the status message. The
// field closes in all three, even after a refusal.
TEST(SheetTabs, RenameCommitRules) {
    struct Case {
        std::string typed;
        std::vector<std::string> names;
        bool recorded, refused;
    } cases[] = {
        {"One", {"One", "Two", "Three"}, false, false},
        {" \tOne\u00A0 ", {"One", "Two", "Three"}, false, false},  // spaces around, no-break space too
        {"   ", {"One", "Two", "Three"}, false, false},
        {"", {"One", "Two", "Three"}, false, false},
        {"ONE", {"ONE", "Two", "Three"}, true, false},  // only the case of its own name
        {"  Sales ", {"Sales", "Two", "Three"}, true, false},
        {"two", {"One", "Two", "Three"}, false, true},  // another sheet's name in another case
        {"a/b", {"One", "Two", "Three"}, false, true},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        SheetTabsModel m(*f.session);
        // Taken before the rename so that only steps added by the commit are counted.
        const auto depth = f.undoDepth();
        m.beginRename(0);
        // Opening the field loads the current name, so a commit without typing leaves the sheet as
        // it was.
        EXPECT_EQ(m.renameText.get(), "One");
        EXPECT_TRUE(m.renameFocused.get());
        m.renameText.set(c.typed);
        m.commitRename(0);
        EXPECT_FALSE(m.renaming.get()) << c.typed;
        EXPECT_EQ(f.names(), c.names) << c.typed;
        EXPECT_EQ(f.undoDepth(), depth + (c.recorded ? 1 : 0)) << c.typed;
        EXPECT_EQ(f.beeps, c.refused ? 1 : 0) << c.typed;
        EXPECT_EQ(f.session->statusMessage.get(),
                  c.refused ? std::optional<std::string>(SheetTabsModel::refusedRename) : std::nullopt)
            << c.typed;
    }
}

// The rename belongs to the sheet it was opened on and not to its index. After the move,
// committing with index 0 must rename the sheet that is now at 2.
TEST(SheetTabs, RenameStaysWithItsSheet) {
    ShellFixture f;
    SheetTabsModel m(*f.session);
    m.beginRename(0);
    m.renameText.set("First");
    f.session->moveSheet(0, 2);  // automation reorders while the field is open
    m.commitRename(0);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"Two", "Three", "First"}));
    m.beginRename(1);
    m.renameText.set("Gone");
    f.session->removeSheet(1);
    // The sheet at index 1 is now a different one, called First. The commit must leave it alone
    // and stay silent, as the sheet being renamed no longer exists.
    m.commitRename(1);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"Two", "First"}));
    EXPECT_EQ(f.beeps, 0);
}

// Cancelling drops the typed text, and so does opening the field on another tab: Kept is not
// applied to sheet One. Loss of focus commits only when it comes from the tab being renamed.
TEST(SheetTabs, EscapeAndFocusLoss) {
    ShellFixture f;
    SheetTabsModel m(*f.session);
    m.beginRename(1);
    m.renameText.set("Dropped");
    m.cancelRename();
    EXPECT_EQ(f.sheet(1).name(), "Two");
    // The field moves to another tab; the old field's focus loss comes late and must not commit.
    m.beginRename(0);
    m.renameText.set("Kept");
    m.beginRename(2);
    m.renameFocusLost(0);
    EXPECT_EQ(m.renaming.get(), std::optional<std::int64_t>(2));
    EXPECT_EQ(m.renameText.get(), "Three");
    m.renameText.set("Third");
    m.renameFocusLost(2);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"One", "Two", "Third"}));
}

// Return on an inactive tab activates it, and only a second Return opens the rename. Space just
// activates, however often it is pressed.
TEST(SheetTabs, KeysOfAFocusedTab) {
    ShellFixture f;
    SheetTabsModel m(*f.session);
    m.key(1, SheetTabsModel::Key::returnKey);
    EXPECT_EQ(f.session->sheetIndex(), 1);
    EXPECT_FALSE(m.renaming.get());
    m.key(1, SheetTabsModel::Key::returnKey);
    EXPECT_EQ(m.renaming.get(), std::optional<std::int64_t>(1));
    m.cancelRename();
    m.key(2, SheetTabsModel::Key::space);
    m.key(2, SheetTabsModel::Key::space);
    EXPECT_EQ(f.session->sheetIndex(), 2);
    EXPECT_FALSE(m.renaming.get());
    // Unlike the Return key, a double click opens the rename without activating the tab, so sheet
    // 2 stays active.
    m.doubleClick(0);  // an inactive tab renames too
    EXPECT_EQ(m.renaming.get(), std::optional<std::int64_t>(0));
    EXPECT_EQ(f.session->sheetIndex(), 2);
}

// The pointer can enter a new tab before it has left the old one. A late leave from tab 0 must not
// clear the hover that tab 1 already holds.
TEST(SheetTabs, HoverIsClearedOnlyByItsOwnTab) {
    ShellFixture f;
    SheetTabsModel m(*f.session);
    m.pointerEntered(0);
    m.pointerEntered(1);
    m.pointerLeft(0);
    EXPECT_EQ(m.hovered.get(), std::optional<std::int64_t>(1));
    m.pointerLeft(1);
    EXPECT_FALSE(m.hovered.get());
}

// Notifications reach every listener, so the model compares the sender with its own session.
// Another session or a null sender is ignored, and its own opens a rename of the active sheet.
TEST(SheetTabs, RenameRequestsReachOnlyTheirWindow) {
    ShellFixture f, other;
    SheetTabsModel m(*f.session);
    f.session->activateSheet(1);
    WindowNotifications::post(zelkRenameSheet, other.session.get());
    WindowNotifications::post(zelkRenameSheet, nullptr);
    EXPECT_FALSE(m.renaming.get());
    WindowNotifications::post(zelkRenameSheet, f.session.get());
    EXPECT_EQ(m.renaming.get(), std::optional<std::int64_t>(1));
    EXPECT_EQ(m.renameText.get(), "Two");
    // With the active sheet hidden the rename is open, but no tab carries it.
    m.cancelRename();
    f.hideDirectly(1);
    WindowNotifications::post(zelkRenameSheet, f.session.get());
    EXPECT_EQ(m.renaming.get(), std::optional<std::int64_t>(1));
    for (const auto& t : m.tabs()) EXPECT_NE(t.index, 1);
}

// Tabs start at 2 and have gaps of 2: 2 + 50 + 2 = 54, then 156 and 238. The content is 360 wide,
// so in a viewport of 200 the offset ends at 160. Centring tab 2 puts its middle, 196, at 100,
// which gives 96.
TEST(SheetTabs, StripGeometryAndScrolling) {
    const std::vector<double> widths{50, 100, 80, 120};
    EXPECT_EQ(TabStrip::positions(widths), (std::vector<double>{2, 54, 156, 238}));
    EXPECT_DOUBLE_EQ(TabStrip::contentWidth(widths), 2 + 350 + 6 + 2);
    struct Case {
        std::size_t tab;
        double viewport, offset;
    } cases[] = {
        {0, 200, 0},           // the first tab cannot be centred past the start
        {2, 200, 96},          // 156 + 40 - 100
        {3, 200, 160},         // clamped to content - viewport
        {1, 1000, 0},          // everything fits
        {9, 200, 0},           // no such tab: the offset stays
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TabStrip::centring(widths, c.tab, c.viewport), c.offset) << c.tab;
    EXPECT_EQ(TabStrip::tabAt(widths, 0, 10), std::optional<std::size_t>(0));
    EXPECT_EQ(TabStrip::tabAt(widths, 0, 53), std::nullopt);  // the gap between tabs
    // The offset is added to the point first: 96 + 70 = 166, which lies inside tab 2 from 156 to
    // 236.
    EXPECT_EQ(TabStrip::tabAt(widths, 96, 70), std::optional<std::size_t>(2));
    EXPECT_EQ(TabStrip::tabAt(widths, 0, 900), std::nullopt);
    EXPECT_DOUBLE_EQ(TabStrip::clampOffset(-5, widths, 200), 0);
    EXPECT_DOUBLE_EQ(TabStrip::clampOffset(1e9, widths, 200), 160);
}

// Bar, tab and icon sizes grow with the scale. A tab is its text width plus 20, and the first flag
// adds 12 more. While renaming, the field replaces the text and is held between 60 and 160, so 10
// gives 80 and 500 gives 180.
TEST(SheetTabs, SizesFollowTheChromeScale) {
    const auto m = SheetTabsMetrics::at(1.5);
    EXPECT_DOUBLE_EQ(m.barHeight, 42);
    EXPECT_DOUBLE_EQ(m.tabHeight, 33);
    EXPECT_DOUBLE_EQ(m.listIconSize, 18);
    EXPECT_DOUBLE_EQ(SheetTabsMetrics::tabWidth(40, false, false), 60);
    EXPECT_DOUBLE_EQ(SheetTabsMetrics::tabWidth(40, true, false), 72);
    EXPECT_DOUBLE_EQ(SheetTabsMetrics::tabWidth(10, false, true), 80);   // the field is at least 60 wide
    EXPECT_DOUBLE_EQ(SheetTabsMetrics::tabWidth(500, false, true), 180);  // and at most 160
}

// Unicode spaces such as the em space and the no-break space are trimmed like tabs, but line
// breaks are not, even at the ends. The last case makes sure a character of several bytes comes
// through whole.
TEST(SheetTabs, TrimmingKeepsLineBreaks) {
    EXPECT_EQ(trimSpaces("\u2003 a b\t"), "a b");
    EXPECT_EQ(trimSpaces("\na\n"), "\na\n");
    EXPECT_EQ(trimSpaces("\u00A0\u00A0"), "");
    EXPECT_EQ(trimSpaces("é"), "é");
}

// Deleting a tab before the active one from its context menu keeps the active position: the sheet that
// moves up into it becomes active, and undo brings the old sheets and the old active sheet back.
TEST(SheetTabs, DeletingAnEarlierTabActivatesTheSheetThatMovesUpIntoThePosition) {
    ShellFixture f({"A", "B", "C"});
    SheetTabsModel m(*f.session);
    f.session->activateSheet(1);
    const auto& remove = item(m.contextMenu(0), "Delete");
    ASSERT_TRUE(remove.enabled);
    remove.choose();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"B", "C"}));
    // Position 1 held B before and holds C now, because B moved to position 0. The tab bar must
    // agree with the session about this.
    EXPECT_EQ(f.session->sheet().name(), "C");
    EXPECT_TRUE(m.tabs()[1].active);
    // The undo is called on the engine here and not on the session, and the session still has to
    // report B as its active sheet.
    f.session->engine().undo();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(f.session->sheet().name(), "B");
}
