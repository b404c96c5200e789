// The automation studio's state without a display: its sections, one model per window that lives as long
// as the window, opening a window's studio at a section, the console's workbook variables, and the texts of
// the server status label.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/ServerStatusText.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace FeatureAutomation;
using DiduzUI::WorkbookSession;

// Opens window sessions on workbooks in memory and checks what the studio remembers and reports
// for each. The fixture's sessions share one main queue and one workspace; a test then asks a
// StudioStore for a session's model, or AutomationStudio to open a section, and reads the section
// and pane back. The console environment stays empty until installService() has run, and its
// workbook id comes from a resolver the test sets. Both are static state of AutomationStudio, so
// TearDown resets it after each test. The tests without the fixture compare section names, status
// texts and the change notice, which need no window.
struct Windows : ::testing::Test {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    // Each call makes a new workbook and session. The services hold plain pointers to the
    // fixture's queue and workspace, so sessions must not outlive the fixture.
    std::shared_ptr<WorkbookSession> open(std::vector<std::string> sheets = {"Sheet1"}) {
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        return WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(sheets), true, "en_US", services);
    }
    // A service of its own, so that the studio counts as installed.
    TestSupport::TempDir home{"zelk-studio"};
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 10, 10, main);
    // Preferences are kept in memory and the folder is a temporary one, so a test neither reads
    // nor changes settings on the machine.
    void installService() {
        AutomationStudio::install(DiduzAPIHost::AutomationAPIService::make(
            center, {home.path / "Automation", DiduzAPIHost::AutomationPreferences::inMemory(), {}, 47821, {}}, main));
    }
    // GoogleTest also calls this when an ASSERT has ended the test early.
    void TearDown() override { AutomationStudio::reset(); }
};

TEST(StudioSection, HasSevenSectionsInTabOrderWithExactRawValues) {
    std::vector<std::string> raw;
    for (const auto& s : studioSections()) raw.emplace_back(s.rawValue);
    // Comparing whole vectors checks the order as well as the names. The lookups below match the
    // raw value exactly, so "Explorer" with a capital finds nothing.
    EXPECT_EQ(raw, (std::vector<std::string>{"workflows", "explorer", "console", "scripts", "clients", "logs", "docs"}));
    EXPECT_EQ(studioSectionFromString("docs"), StudioSection::docs);
    EXPECT_EQ(studioSectionFromString("Explorer"), std::nullopt);
    EXPECT_EQ(studioSectionFromString(""), std::nullopt);
    EXPECT_EQ(title(StudioSection::explorer), "API Explorer");
    EXPECT_EQ(tabIdentifier(StudioSection::docs), "studio-tab-docs");
}

TEST_F(Windows, OneModelPerWindowUntilTheWindowIsGone) {
    // A store of its own, because the shared one may hold models for other tests' windows and
    // would upset the count below.
    StudioStore store;
    auto a = open(), b = open();
    const auto model = store.model(a);
    EXPECT_EQ(store.model(a), model);
    EXPECT_NE(store.model(b), model);
    model->section.set(StudioSection::logs);
    EXPECT_EQ(store.model(a)->section.get(), StudioSection::logs);

    int told = 0;
    // The count is still 0 after this, so observing does not itself call the observer with the
    // current value.
    auto watch = model->section.observe([&](const StudioSection&) { ++told; });
    model->section.set(StudioSection::logs);  // the same section: nobody is told
    EXPECT_EQ(told, 0);

    // Drops the test's only reference to the window. That session() is then null shows that
    // neither the model nor the store keeps a window alive.
    a.reset();
    EXPECT_EQ(model->session(), nullptr);
    store.model(b);  // the next lookup drops the closed window's model
    EXPECT_EQ(store.count(), 1u);
    // A new window starts at the first section and does not take over "logs" from the one that
    // closed. The temporary session lives until the end of this statement, long enough for the
    // lookup.
    EXPECT_EQ(store.model(open())->section.get(), StudioSection::workflows);
}

TEST_F(Windows, OpeningAtASectionShowsTheStudioPane) {
    auto s = open();
    AutomationStudio::open("explorer", s);
    EXPECT_EQ(s->studioPane.get(), std::optional<std::string>(studioPaneID));
    EXPECT_EQ(StudioStore::shared().model(s)->section.get(), StudioSection::explorer);
    // Closes the pane, so that the next call has to show it again even though it names no valid
    // section.
    s->studioPane.set(std::nullopt);
    AutomationStudio::open("Logs", s);  // no such section: the pane at the section it had
    EXPECT_EQ(s->studioPane.get(), std::optional<std::string>(studioPaneID));
    EXPECT_EQ(StudioStore::shared().model(s)->section.get(), StudioSection::explorer);
}

TEST_F(Windows, TheConsoleEnvironmentNamesTheWindowsSheetSelectionAndCell) {
    auto s = open({"Sheet1", "Q1 Sales"});
    auto model = std::make_shared<StudioModel>(s);
    EXPECT_EQ(model->environment(), AutomationConsole::ConsoleEnvironment());  // no service yet
    EXPECT_EQ(model->workbookID(), std::nullopt);
    installService();
    // Recognises the window by its address and refers to the local s, so this resolver is valid
    // only while the test runs.
    AutomationStudio::workbookResolver() = [&](const WorkbookSession& session) -> std::optional<DiduzCommands::WorkbookID> {
        if (&session == s.get()) return DiduzCommands::WorkbookID{"wb_1"};
        return std::nullopt;
    };
    struct Case {
        std::int64_t sheet;
        DiduzUI::SheetSelection selection;
        std::string sheetName, range, cell;
    };
    // Rows and columns count from 0: range {1, 1, 8, 3} is B2:D9, and the active cell {3, 2} is
    // C4, not the corner of the range. A sheet name with a space is put in quotes. The last case
    // covers every row of column 1, so it is written B:B rather than with row numbers.
    const std::vector<Case> cases = {
        {0, {{3, 2}, {1, 1}, {DiduzCore::RangeRef{1, 1, 8, 3}}}, "Sheet1", "Sheet1!B2:D9", "Sheet1!C4"},
        {1, {{3, 2}, {1, 1}, {DiduzCore::RangeRef{1, 1, 8, 3}}}, "Q1 Sales", "'Q1 Sales'!B2:D9", "'Q1 Sales'!C4"},
        {0, {{0, 1}, {0, 1}, {DiduzCore::RangeRef{0, 1, DiduzCore::Limits::maxRows - 1, 1}}}, "Sheet1", "Sheet1!B:B", "Sheet1!B1"},
    };
    for (const auto& c : cases) {
        s->activateSheet(c.sheet);
        s->setSelection(c.selection);
        EXPECT_EQ(model->environment(), AutomationConsole::ConsoleEnvironment("wb_1", c.sheetName, c.range, c.cell)) << c.range;
    }
    // A window the command centre does not know: no "active", the rest as before.
    AutomationStudio::workbookResolver() = [](const WorkbookSession&) { return std::optional<DiduzCommands::WorkbookID>(); };
    EXPECT_EQ(model->environment().variables.count("active"), 0u);
    EXPECT_EQ(model->environment().variables.count("cell"), 1u);
}

TEST(ServerStatus, SaysTheStateOfTheServerInOneShortText) {
    using K = DiduzAPIHost::ServiceStatus::Kind;
    using T = ServerStatusLook::Tone;
    struct Case {
        DiduzAPIHost::ServiceStatus status;
        // The spoken text is separate because it differs while the server runs: the label shows
        // the bare address, the spoken value puts "Running on" before it.
        std::string text, spoken;
        T tone;
        bool kill;
    };
    // A failure names the port only when the port is in use. For another failure the label stays
    // general and leaves out the detail, here the socket message. The kill switch is offered while
    // starting as well as running.
    const std::vector<Case> cases = {
        {{K::running, 47821, false, {}}, "127.0.0.1:47821", "Running on 127.0.0.1:47821", T::success, true},
        {{K::starting, 0, false, {}}, "Starting\u2026", "Starting\u2026", T::warning, true},
        {{K::stopped, 0, false, {}}, "API off", "API off", T::tertiary, false},
        {{K::failed, 8080, true, {}}, "Port 8080 is in use", "Port 8080 is in use", T::danger, false},
        {{K::failed, 0, false, "socket: no buffer space"}, "API failed", "API failed", T::danger, false},
    };
    for (const auto& c : cases) {
        const auto look = serverStatusLook(c.status);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.accessibilityValue, c.spoken);
        EXPECT_EQ(look.tone, c.tone) << c.text;
        EXPECT_EQ(look.offersKillSwitch, c.kill) << c.text;
        EXPECT_EQ(look.monospaced, c.status.kind == K::running) << c.text;
    }
}

TEST(AutomationStudio, ChangeNoticeNamesTheClientAndTheChange) {
    EXPECT_EQ(AutomationStudio::changeNotice("Nightly report", "Write B2"), "Nightly report changed this workbook through the API: Write B2");
}

}  // namespace
