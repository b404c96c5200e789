/*
 * Checks what the workspace bar would show and do, without drawing it. The bar model reads three
 * sources: the session, the workspace's registered panes and actions, and the process-wide
 * ChromeHooks. A test changes one of these, asks the model for a new look, and sometimes runs the
 * action that the look carries to see the session change. Looks are snapshots, so the tests ask
 * again after a change. BarFixture supplies the hooks' answers from its own fields and restores
 * the shared hooks at the end.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Shell/WorkspaceBarModel.hpp"
#include "ShellFixture.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using Density = WorkspaceBarModel::Density;
using E = WorkspaceBarModel::Element;
using Placement = WorkspacePane::Placement;

namespace {

// The process-wide hooks as the application installs them, put back afterwards.
struct BarFixture : DiduzUITest::ShellFixture {
    // A copy, taken before a test can change the shared hooks. The base class has already built
    // the session by now, which the bar below needs for its reference.
    ChromeHooks saved = ChromeHooks::shared();
    WorkspaceBarModel bar{*session};
    std::optional<WorkbookDocumentStatus> document;
    std::optional<WorkspaceActivityStatus> activity;
    int activityClicks = 0;

    BarFixture() : DiduzUITest::ShellFixture({"S"}) {}
    // The installed hooks capture this fixture, so leaving them in place would let a later test
    // call into a destroyed object.
    ~BarFixture() { ChromeHooks::shared() = saved; }
    void installHooks(bool withAction = true) {
        auto& h = ChromeHooks::shared();
        // The hooks read the fixture's fields when they are called, so a test can change document
        // or activity after installing and the next look follows.
        h.documentStatusProvider = [this](WorkbookSession& s) {
            return &s == session.get() ? document : std::nullopt;
        };
        h.activityStatusProvider = [this](WorkbookSession&) { return activity; };
        // Optional, so that a test can have a status that is shown but cannot be clicked.
        if (withAction) h.activityStatusAction = [this](WorkbookSession&) { ++activityClicks; };
        // Keys are stored in symbols, while the tests expect words: ⌥⌘B comes out as Ctrl+Alt+B,
        // and ⇧⌘A as Ctrl+Shift+A.
        h.shortcuts[ChromeCommand::commandPalette] = "⌘K";
        h.shortcuts[ChromeCommand::toggleBottomPane] = "⌥⌘B";
        h.shortcuts[ChromeCommand::toggleAI] = "⇧⌘A";
    }
    void action(std::string id, WorkspaceAction::Group group, int order, std::vector<std::string>* log = nullptr) {
        WorkspaceAction a;
        a.id = id;
        a.title = "Do " + id;
        a.systemImage = "star";
        a.group = group;
        a.order = order;
        // The log is held by pointer and must outlive the registered action; null means the run is
        // not recorded.
        a.perform = [log, id](WorkbookSession&) {
            if (log) log->push_back(id);
        };
        workspace.registerAction(a);
    }
    void pane(std::string id, Placement placement, std::string title = "Assistant") {
        workspace.registerPane(WorkspacePane::localized(std::move(id), title, "sparkles", placement, 0, nullptr));
    }
};

}  // namespace

TEST(WorkspaceBar, RowLeavesOutWhatHasNothingToShow) {
    BarFixture f;
    // What remains with no hooks, actions or extra panes is the same at each density. There is no
    // action divider either, since it would have nothing to set apart.
    const std::vector<E> bare{E::navigatorToggle, E::divider, E::undoRedo, E::spacer, E::paletteButton, E::inspectorToggle};
    for (const Density d : WorkspaceBarModel::densities) EXPECT_EQ(f.bar.row(d), bare) << toString(d);
    f.installHooks();
    // Each source now has something to say, and each adds its own elements to the row: the
    // document status, the activity, the action menus with their divider, the AI button and the
    // bottom toggle.
    f.document = WorkbookDocumentStatus{"Budget", WorkbookDocumentStatus::SaveState::saved, std::nullopt};
    f.activity = WorkspaceActivityStatus{ZELK::ActivityState::idle, "API", "Listening.", false};
    f.action("chart", WorkspaceAction::Group::insert, 0);
    f.pane("ai", Placement::inspector);
    f.pane("log", Placement::bottom);
    EXPECT_EQ(f.bar.row(Density::compact),
              (std::vector<E>{E::navigatorToggle, E::documentStatus, E::divider, E::undoRedo, E::actionDivider,
                              E::actionMenus, E::spacer, E::paletteButton, E::activity, E::aiButton, E::bottomToggle,
                              E::inspectorToggle}));
    // A status hook that knows nothing of this session removes the document status.
    f.document.reset();
    // The hooks stay installed but now return nothing, which must remove the elements just as a
    // missing hook does.
    f.activity.reset();
    const auto row = f.bar.row(Density::regular);
    EXPECT_EQ(std::count(row.begin(), row.end(), E::documentStatus), 0);
    EXPECT_EQ(std::count(row.begin(), row.end(), E::activity), 0);
}

TEST(WorkspaceBar, FitsTheFirstDensityWhoseRowFits) {
    // The widths stand for measured rows: 900, 700 and 500. A row that fits exactly is accepted,
    // so 900 stays regular while 899 falls to compact; 600 is too narrow for compact's 700 and
    // gives minimal.
    const auto widths = [](Density d) { return d == Density::regular ? 900.0 : d == Density::compact ? 700.0 : 500.0; };
    EXPECT_EQ(WorkspaceBarModel::fit(1000, widths), Density::regular);
    EXPECT_EQ(WorkspaceBarModel::fit(900, widths), Density::regular);
    EXPECT_EQ(WorkspaceBarModel::fit(899, widths), Density::compact);
    EXPECT_EQ(WorkspaceBarModel::fit(600, widths), Density::minimal);
    EXPECT_EQ(WorkspaceBarModel::fit(10, widths), Density::minimal);  // nothing fits: clipped minimal
}

TEST(WorkspaceBar, TogglesFollowTheSession) {
    BarFixture f;
    f.installHooks();
    auto nav = f.bar.navigatorToggle();
    EXPECT_EQ(nav.identifier, "toggle-sidebar");
    EXPECT_EQ(nav.button.label, "Hide Navigator (Ctrl+Alt+S)");
    EXPECT_EQ(nav.button.accessibilityValue(), "On");
    // The action changes the session, not the look in hand, so the new label has to come from a
    // second call to navigatorToggle.
    nav.button.action();
    EXPECT_FALSE(f.session->showSidebar.get());
    EXPECT_EQ(f.bar.navigatorToggle().button.label, "Show Navigator (Ctrl+Alt+S)");
    auto inspector = f.bar.inspectorToggle();
    EXPECT_EQ(inspector.button.label, "Hide Inspector (Ctrl+Alt+I)");
    inspector.button.action();
    EXPECT_FALSE(f.session->inspectorPane.get());
    EXPECT_FALSE(f.bar.inspectorToggle().button.isOn);
    // With no bottom pane registered there is nothing to open, so the toggle is missing altogether
    // rather than disabled.
    EXPECT_FALSE(f.bar.bottomToggle());
    f.pane("log", Placement::bottom);
    auto bottom = f.bar.bottomToggle();
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->identifier, "toggle-bottom");
    EXPECT_EQ(bottom->button.label, "Show Bottom Pane (Ctrl+Alt+B)");
    // No pane was open before, so the toggle picks the one registered, "log".
    bottom->button.action();
    EXPECT_EQ(f.session->bottomPane.get(), std::optional<std::string>("log"));
    EXPECT_EQ(f.bar.bottomToggle()->button.label, "Hide Bottom Pane (Ctrl+Alt+B)");
}

TEST(WorkspaceBar, DocumentStatusAtEachDensity) {
    BarFixture f;
    f.installHooks();
    using S = WorkbookDocumentStatus::SaveState;
    // The tooltip joins name, state word and detail with dashes, the accessibility value joins the
    // same parts with commas, and a missing detail leaves no trailing separator. Minimal hides the
    // word in the bar, yet both texts still carry it.
    struct Case {
        WorkbookDocumentStatus status;
        Density density;
        double maxWidth;
        bool word;
        std::string symbol, tooltip, value;
    } cases[] = {
        {{"Budget", S::saved, std::nullopt}, Density::regular, 260, true, "checkmark.circle.fill", "Budget — Saved", "Budget, Saved"},
        {{"Budget", S::edited, "/tmp/b.zvd"}, Density::compact, 170, true, "pencil.circle.fill",
         "Budget — Edited — /tmp/b.zvd", "Budget, Edited, /tmp/b.zvd"},
        {{"Budget", S::saving, "Not saved yet"}, Density::minimal, 110, false, "arrow.triangle.2.circlepath",
         "Budget — Saving… — Not saved yet", "Budget, Saving…, Not saved yet"},
        // A new workbook never saved reads so, not "Saved"; once typed in, it is "Edited".
        {{"Untitled", S::saved, "Not saved yet", true}, Density::regular, 260, true, "circle",
         "Untitled — Not saved yet", "Untitled, Not saved yet"},
        {{"Untitled", S::edited, "Not saved yet", true}, Density::regular, 260, true, "pencil.circle.fill",
         "Untitled — Edited — Not saved yet", "Untitled, Edited, Not saved yet"},
    };
    for (const auto& c : cases) {
        f.document = c.status;
        const auto look = f.bar.document(c.density, 1.0);
        ASSERT_TRUE(look);
        EXPECT_EQ(look->maxTitleWidth, c.maxWidth);
        EXPECT_EQ(look->showsWord, c.word);
        EXPECT_EQ(look->symbol, c.symbol);
        EXPECT_EQ(look->tooltip, c.tooltip);
        EXPECT_EQ(look->accessibilityValue, c.value);
    }
    // The second argument scales the title width: 260 × 1.2 = 312.
    EXPECT_EQ(f.bar.document(Density::regular, 1.2)->maxTitleWidth, 312);
}

TEST(WorkspaceBar, UndoAbandonsAnEditAndRedoWaits) {
    BarFixture f;
    f.put(0, 0, 0, "1");
    f.session->undo();  // redo history exists, undo history does not
    auto h = f.bar.history();
    EXPECT_FALSE(h.undoEnabled);
    EXPECT_TRUE(h.redoEnabled);
    EXPECT_EQ(h.undo.label, "Undo (Ctrl+Z)");
    EXPECT_EQ(h.redo.label, "Redo (Ctrl+Shift+Z)");
    // An open edit turns both buttons around: undo becomes available with an empty undo history,
    // because it can abandon the edit, and redo is held back although there is something to redo.
    f.session->beginEdit(std::string("typed"), true);
    h = f.bar.history();
    EXPECT_TRUE(h.undoEnabled);
    EXPECT_FALSE(h.redoEnabled);
    h.redo.action();  // a stale click does not redo under the open edit
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_TRUE(f.session->canRedo());
    h.undo.action();
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_TRUE(f.session->canRedo());  // the edit was abandoned, nothing undone
    // Asks for the history again, since the redo held in h was made while the edit was open.
    f.bar.history().redo.action();
    EXPECT_EQ(f.session->engine().value(0, 0, 0).description(), "1");
}

TEST(WorkspaceBar, ActionMenusInGroupOrderSkippingEmptyGroups) {
    BarFixture f;
    EXPECT_TRUE(f.bar.actionMenus().empty());
    std::vector<std::string> log;
    // Tools is registered before insert, yet insert's menu comes first below, so the menus do not
    // follow the order of registration. Two groups in use give exactly two menus.
    f.action("zeta", WorkspaceAction::Group::tools, 1, &log);
    f.action("alpha", WorkspaceAction::Group::tools, 1, &log);  // same order: by id
    f.action("first", WorkspaceAction::Group::tools, 0, &log);
    f.action("table", WorkspaceAction::Group::insert, 5, &log);
    const auto menus = f.bar.actionMenus();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].title, "Insert");
    EXPECT_EQ(menus[0].identifier, "menu-insert");
    EXPECT_EQ(menus[1].identifier, "menu-tools");
    std::vector<std::string> ids;
    for (const auto& a : menus[1].actions) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"first", "alpha", "zeta"}));
    // Index 1 is "alpha" after sorting by order and then id; the log shows that this action ran
    // and the others did not.
    f.bar.perform(menus[1].actions[1]);
    EXPECT_EQ(log, (std::vector<std::string>{"alpha"}));
}

TEST(WorkspaceBar, PaletteButton) {
    BarFixture f;
    auto& keys = ChromeHooks::shared().shortcuts;
    // Removes the key from the shared hooks so that the help text has none to show; the fixture
    // puts the saved hooks back when it ends.
    keys.erase(ChromeCommand::commandPalette);
    auto look = f.bar.palette(Density::regular);
    EXPECT_TRUE(look.expanded);
    EXPECT_EQ(look.help, "Command Palette");  // no key text without a key
    EXPECT_FALSE(look.keyCap);
    f.installHooks();
    look = f.bar.palette(Density::regular);
    EXPECT_EQ(look.help, "Command Palette (Ctrl+K)");
    EXPECT_EQ(look.keyCap, std::optional<std::string>("Ctrl+K"));
    // Only the regular look is checked as expanded; at compact the button is already collapsed.
    EXPECT_FALSE(f.bar.palette(Density::compact).expanded);
    auto& flag = WorkspaceChrome::of(*f.session).isCommandPaletteVisible;
    int told = 0;
    // The observer counts changes told, not calls made, which is how the second openPalette is
    // seen to be silent.
    auto watch = flag.observe([&](const bool&) { ++told; });
    f.bar.openPalette();
    f.bar.openPalette();  // already open: nobody is told again
    EXPECT_TRUE(flag.get());
    EXPECT_EQ(told, 1);
}

TEST(WorkspaceBar, ActivityIndicator) {
    BarFixture f;
    EXPECT_FALSE(f.bar.activity(Density::regular));
    // Installed without a click action, which the clickable checks further down depend on.
    f.installHooks(false);
    EXPECT_FALSE(f.bar.activity(Density::regular));  // the hook has nothing to say
    struct Case {
        ZELK::ActivityState state;
        std::string word, symbol;
        ZELK::Tone tone;
    } cases[] = {
        {ZELK::ActivityState::off, "Off", "bolt.slash", ZELK::Tone::neutral},
        {ZELK::ActivityState::idle, "Ready", "bolt", ZELK::Tone::success},
        {ZELK::ActivityState::active, "Active", "bolt.fill", ZELK::Tone::accent},
        {ZELK::ActivityState::warning, "Needs attention", "exclamationmark.triangle", ZELK::Tone::warning},
        {ZELK::ActivityState::error, "Error", "xmark.octagon", ZELK::Tone::danger},
    };
    for (const auto& c : cases) {
        // The word comes from the state and the rest from the status itself, so idle gives "API:
        // Ready — Detail." as the tooltip.
        f.activity = WorkspaceActivityStatus{c.state, "API", "Detail.", false};
        const auto look = f.bar.activity(Density::regular);
        ASSERT_TRUE(look);
        EXPECT_EQ(look->word, c.word);
        EXPECT_EQ(look->symbol, c.symbol);
        EXPECT_EQ(look->tone, c.tone);
        EXPECT_EQ(look->tooltip, "API: " + c.word + " — Detail.");
        EXPECT_EQ(look->accessibilityValue, c.word + ", Detail.");
    }
    // The last case's error status is still in place and only its busy flag changes. Regular then
    // shows the title with padding 7; compact drops both title and padding.
    f.activity->isBusy = true;
    auto look = f.bar.activity(Density::regular);
    EXPECT_TRUE(look->busy);
    EXPECT_TRUE(look->showsTitle);
    EXPECT_EQ(look->horizontalPadding, 7);
    EXPECT_FALSE(look->clickable);
    look = f.bar.activity(Density::compact);
    EXPECT_FALSE(look->showsTitle);
    EXPECT_EQ(look->horizontalPadding, 0);
    f.bar.clickActivity();  // no action installed: nothing happens
    // Installing again with the action makes the same status clickable, even at minimal, and the
    // click reaches the counter.
    f.installHooks(true);
    EXPECT_TRUE(f.bar.activity(Density::minimal)->clickable);
    f.bar.clickActivity();
    EXPECT_EQ(f.activityClicks, 1);
}

TEST(WorkspaceBar, AIButtonNeedsTheAIPane) {
    BarFixture f;
    f.installHooks();
    // The button needs both the id "ai" and the inspector placement; each of these two panes meets
    // just one of the conditions.
    f.pane("assistant", Placement::inspector);  // another id: no button
    f.pane("ai", Placement::bottom);            // another placement: no button
    EXPECT_FALSE(f.bar.aiButton(Density::regular));
    // The pane's own title becomes the button's text and goes into the tooltip. Compact still
    // shows it, minimal does not.
    f.pane("ai", Placement::inspector, "Copilot");
    auto look = f.bar.aiButton(Density::compact);
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->showsTitle);
    EXPECT_EQ(look->title, "Copilot");
    EXPECT_FALSE(look->open);
    EXPECT_EQ(look->tooltip, "Show Copilot (Ctrl+Shift+A)");
    EXPECT_EQ(look->accessibilityValue, "Off");
    EXPECT_FALSE(f.bar.aiButton(Density::minimal)->showsTitle);
    // Opens the AI pane in the session; the next look then turns to "Hide" and "On".
    f.bar.toggleAI();
    look = f.bar.aiButton(Density::regular);
    EXPECT_TRUE(look->open);
    EXPECT_EQ(look->tooltip, "Hide Copilot (Ctrl+Shift+A)");
    EXPECT_EQ(look->accessibilityValue, "On");
    EXPECT_EQ(look->horizontalPadding, 9);
}
