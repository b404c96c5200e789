/*
 * Covers the per-session chrome state, meaning pane sizes, remembered panes and palette
 * visibility, and the operations that change it. Sizes go out to the defaults file and are read
 * back by the chrome of another session, while remembered panes are checked through pairs of close
 * and open. The operations take a session and reach its chrome through WorkspaceChrome::of, so
 * tests can call them and then look at either side. The last test also covers the command names
 * and the titles with their shortcuts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <unistd.h>

#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "Platform/UserDefaults.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
namespace Ops = DiduzUI::ChromeOperations;

namespace {

struct ChromeFixture {
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("zelk-chrome-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    std::unique_ptr<Platform::UserDefaults> defaults;
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    // Any file left by an earlier run is removed before the defaults open it, and the defaults are
    // installed before the session is made, so sizes start from their built-in values.
    ChromeFixture() {
        std::filesystem::remove(file);
        defaults = std::make_unique<Platform::UserDefaults>(file);
        WorkspaceChrome::useDefaults(defaults.get());
        session = newSession();
    }
    ~ChromeFixture() {
        // The session is dropped before the defaults are withdrawn, and the pointer is withdrawn
        // before the defaults object itself goes.
        session.reset();
        WorkspaceChrome::useDefaults(nullptr);
        std::filesystem::remove(file);
        std::filesystem::remove(file.string() + ".lock");
    }
    std::shared_ptr<WorkbookSession> newSession() {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        return WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"S"}), true, "en_US", services);
    }
    void pane(std::string id, WorkspacePane::Placement placement, int order) {
        workspace.registerPane(WorkspacePane::make(std::move(id), "Pane", "square", placement, order, nullptr));
    }
};

TEST(WorkspaceChrome, FreshStateAndOneChromePerSession) {
    ChromeFixture f;
    auto& c = WorkspaceChrome::of(*f.session);
    EXPECT_EQ(&c, &WorkspaceChrome::of(*f.session));
    // Both sessions are alive during the comparison, so different addresses do mean different
    // chromes.
    EXPECT_NE(&c, &WorkspaceChrome::of(*f.newSession()));
    EXPECT_EQ(c.sidebarWidth(), 224);
    EXPECT_EQ(c.inspectorWidth(), 288);
    EXPECT_EQ(c.bottomHeight(), 220);
    EXPECT_EQ(c.sidebarSection.get(), "workbook");
    EXPECT_EQ(c.lastInspectorPane.get(), "format");
    EXPECT_FALSE(c.lastBottomPane.get());
    EXPECT_FALSE(c.isCommandPaletteVisible.get());
    EXPECT_EQ(c.statusRevision.get(), 0);
    ASSERT_NE(c.summary, nullptr);
}

TEST(WorkspaceChrome, StoredSizesAreBroughtInsideTheirBounds) {
    // The cases show limits of 176 and 380 for the sidebar, at most 480 for the inspector and at
    // least 112 for the bottom pane. Zero and negative sizes count as not set: they open at the
    // default, 224 or 220, not at the minimum.
    struct Case {
        std::string_view key;
        double stored, opened;
    } cases[] = {
        {WorkspaceChrome::sidebarKey, 100, 176}, {WorkspaceChrome::sidebarKey, 500, 380},
        {WorkspaceChrome::inspectorKey, 1000, 480}, {WorkspaceChrome::bottomKey, 50, 112},
        {WorkspaceChrome::sidebarKey, 0, 224}, {WorkspaceChrome::bottomKey, -5, 220},
    };
    for (const auto& c : cases) {
        // A new fixture per case clears the file, so no stored size carries over. The size is
        // written before the session under test is made, so its chrome finds it on opening.
        ChromeFixture f;
        f.defaults->setDouble(c.key, c.stored);
        auto& chrome = WorkspaceChrome::of(*f.newSession());
        const double got = c.key == WorkspaceChrome::sidebarKey     ? chrome.sidebarWidth()
                           : c.key == WorkspaceChrome::inspectorKey ? chrome.inspectorWidth()
                                                                    : chrome.bottomHeight();
        EXPECT_EQ(got, c.opened) << c.key << " " << c.stored;
    }
}

TEST(WorkspaceChrome, SizesAreWrittenUnchangedAndNotifyOnChangeOnly) {
    ChromeFixture f;
    auto& c = WorkspaceChrome::of(*f.session);
    int heard = 0;
    auto watch = c.observeSizes([&] { ++heard; });
    // The second identical call must be silent. The defaults receive 1000 as given; the limit of
    // 480 is applied when another session's chrome reads it.
    c.setInspectorWidth(1000);
    c.setInspectorWidth(1000);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(f.defaults->getDouble(WorkspaceChrome::inspectorKey), 1000);
    EXPECT_EQ(WorkspaceChrome::of(*f.newSession()).inspectorWidth(), 480);
    c.setSidebarWidth(std::numeric_limits<double>::quiet_NaN());  // refused, nothing written
    EXPECT_EQ(c.sidebarWidth(), 224);
    EXPECT_FALSE(f.defaults->getDouble(WorkspaceChrome::sidebarKey));
}

TEST(WorkspaceChrome, InspectorAndAIPane) {
    ChromeFixture f;
    auto& s = *f.session;
    s.inspectorPane.set(std::nullopt);
    // With nothing open, the toggle returns to the last inspector pane, which is "format" in a new
    // chrome.
    Ops::toggleInspector(s);
    EXPECT_EQ(s.inspectorPane.get(), "format");
    // Set directly, not through an operation, and still remembered once the toggle closes it. "ai"
    // below comes back the same way, though no such pane is registered yet.
    s.inspectorPane.set("names");
    Ops::toggleInspector(s);
    EXPECT_FALSE(s.inspectorPane.get());
    Ops::toggleInspector(s);
    EXPECT_EQ(s.inspectorPane.get(), "names");
    Ops::showInspector(s, "ai");
    Ops::toggleInspector(s);
    Ops::toggleInspector(s);
    EXPECT_EQ(s.inspectorPane.get(), "ai");

    s.inspectorPane.set("format");
    Ops::toggleAIPane(s);  // no AI pane registered: nothing
    EXPECT_EQ(s.inspectorPane.get(), "format");
    f.pane("ai", WorkspacePane::Placement::inspector, 1);
    // With another pane open, the AI toggle switches to its own pane; with its own pane open, it
    // closes the inspector and leaves "ai" as the last one.
    Ops::toggleAIPane(s);
    EXPECT_EQ(s.inspectorPane.get(), "ai");
    Ops::toggleAIPane(s);
    EXPECT_FALSE(s.inspectorPane.get());
    EXPECT_EQ(WorkspaceChrome::of(s).lastInspectorPane.get(), "ai");
}

TEST(WorkspaceChrome, BottomPaneRemembersTheLastAndClosesTheStudio) {
    ChromeFixture f;
    auto& s = *f.session;
    Ops::toggleBottomPane(s);  // nothing registered
    EXPECT_FALSE(s.bottomPane.get());
    f.pane("A", WorkspacePane::Placement::bottom, 1);
    f.pane("B", WorkspacePane::Placement::bottom, 2);
    // Opening the bottom pane must clear the studio pane. Nothing is remembered yet, so the first
    // registered pane, "A", opens.
    s.studioPane.set("studio");
    Ops::toggleBottomPane(s);
    EXPECT_EQ(s.bottomPane.get(), "A");
    EXPECT_FALSE(s.studioPane.get());
    // "B" is remembered when the first toggle closes it, so the second brings it back instead of
    // falling to "A".
    s.bottomPane.set("B");
    Ops::toggleBottomPane(s);
    Ops::toggleBottomPane(s);
    EXPECT_EQ(s.bottomPane.get(), "B");
    Ops::toggleBottomPane(s);
    // A remembered id that is no longer registered is passed over for the first pane, so the
    // toggle still opens something.
    WorkspaceChrome::of(s).lastBottomPane.set("gone");
    Ops::toggleBottomPane(s);
    EXPECT_EQ(s.bottomPane.get(), "A");
}

TEST(WorkspaceChrome, PaletteStatusCommandsAndTitles) {
    ChromeFixture f;
    auto& c = WorkspaceChrome::of(*f.session);
    int heard = 0;
    auto watch = c.isCommandPaletteVisible.observe([&](const bool&) { ++heard; });
    Ops::showCommandPalette(*f.session);
    Ops::showCommandPalette(*f.session);
    EXPECT_EQ(heard, 1);
    Ops::toggleCommandPalette(*f.session);
    EXPECT_FALSE(c.isCommandPaletteVisible.get());
    // Each refresh raises the revision, even with nothing else changed, so observers hear about
    // both calls.
    Ops::refreshChromeStatus(*f.session);
    Ops::refreshChromeStatus(*f.session);
    EXPECT_EQ(c.statusRevision.get(), 2);
    int focused = 0;
    Ops::focusGrid(*f.session);  // no grid yet: nothing
    c.focusGrid = [&] { ++focused; };
    Ops::focusGrid(*f.session);
    EXPECT_EQ(focused, 1);

    // The names must convert both ways for each command. The cast relies on the enum's values
    // running from 0 without gaps, so a new command has to be counted in chromeCommandCount.
    for (int i = 0; i < chromeCommandCount; ++i) {
        const auto cmd = static_cast<ChromeCommand>(i);
        EXPECT_EQ(chromeCommandFromString(toString(cmd)), cmd);
    }
    EXPECT_FALSE(chromeCommandFromString("ZoomIn"));
    EXPECT_EQ(saveStateFromString("edited"), WorkbookDocumentStatus::SaveState::edited);
    EXPECT_FALSE(saveStateFromString("lost"));
    // A local set of hooks, so erasing a shortcut below does not touch the shared ones. Without a
    // key the title comes back bare, with no empty brackets.
    ChromeHooks hooks{ChromeHooks::builtInShortcuts(), {}, {}, {}};
    EXPECT_EQ(hooks.title("Undo", ChromeCommand::undo), "Undo (Ctrl+Z)");
    EXPECT_EQ(hooks.title("Zoom Out", ChromeCommand::zoomOut), "Zoom Out (Ctrl+-)");
    EXPECT_EQ(hooks.title("Show Navigator", ChromeCommand::toggleSidebar), "Show Navigator (Ctrl+Alt+S)");
    EXPECT_EQ(hooks.title("Command Palette", ChromeCommand::commandPalette), "Command Palette (Ctrl+K)");
    hooks.shortcuts.erase(ChromeCommand::commandPalette);
    EXPECT_EQ(hooks.title("Command Palette", ChromeCommand::commandPalette), "Command Palette");
}

}  // namespace
