/*
 * Installs defaults and an announcer for the whole process, makes a session on top of them, and
 * takes everything down again in reverse. The constructor starts from an empty defaults file and
 * puts both in place before the session exists; the destructor drops the session while both are
 * still there. Tests act through put and pane, and read results through input, where, gridFocus
 * and the announcer's posted list. Since the installed defaults and announcer are shared
 * process-wide, two of these fixtures must not be alive at once.
 */
#pragma once

// A window's worth of models without a window: a session over a fresh workbook with a private main
// queue and registry, its chrome kept in a user-defaults file of its own, and a recorder of the
// announcements made for assistive technologies.

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "Platform/UserDefaults.hpp"

namespace DiduzUITest {

class RecordingAnnouncer : public DiduzUI::AnnouncementHost {
  public:
    std::vector<std::pair<std::string, int>> posted;
    // Main window, key window and window list agree on id 1, so a lookup by either route ends at a
    // listed window.
    std::optional<int> mainWindow() const override { return 1; }
    std::optional<int> keyWindow() const override { return 1; }
    std::vector<Window> windows() const override { return {Window{1, true}}; }
    void postAnnouncement(int, const std::string& text, int priority) override { posted.emplace_back(text, priority); }
};

struct ShellFixture {
    // The process id and test name keep parallel runs off each other's file. current_test_info()
    // is null outside a running test, so build the fixture inside a test body.
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("zelk-shell-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    std::unique_ptr<Platform::UserDefaults> defaults;
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<RecordingAnnouncer> announcer = std::make_shared<RecordingAnnouncer>();
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    int gridFocus = 0;

    explicit ShellFixture(std::vector<std::string> sheets = {"Sheet1"}) {
        std::filesystem::remove(file);
        defaults = std::make_unique<Platform::UserDefaults>(file);
        DiduzUI::WorkspaceChrome::useDefaults(defaults.get());
        DiduzUI::ZELKAccessibility::setHost(announcer);
        session = newSession(std::move(sheets));
        // Set on this session's chrome; a session from a later newSession call does not count into
        // gridFocus.
        DiduzUI::WorkspaceChrome::of(*session).focusGrid = [this] { ++gridFocus; };
    }
    ~ShellFixture() {
        // The raw defaults pointer must be withdrawn here, because the object it points to is
        // destroyed right after this body.
        session.reset();
        DiduzUI::ZELKAccessibility::setHost(nullptr);
        DiduzUI::WorkspaceChrome::useDefaults(nullptr);
        std::filesystem::remove(file);
        std::filesystem::remove(file.string() + ".lock");
    }
    // The services point at the fixture's own queue and workspace, so sessions made here share
    // both and must not outlive the fixture.
    std::shared_ptr<DiduzUI::WorkbookSession> newSession(std::vector<std::string> sheets = {"Sheet1"}) {
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        return DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(sheets), false, "en_US",
                                                services);
    }
    void put(const std::string& a1, const std::string& text, std::int64_t sheet = 0) {
        const auto cell = DiduzCore::CellRef::fromA1(a1).value();
        // Input goes through perform rather than straight to the engine, so it runs as a labelled
        // change of the session.
        session->perform("Typing", DiduzUI::MutationOrigin::interface,
                         [&](DiduzCore::CalcEngine& e) { e.setInput(sheet, cell.row, cell.col, text, session->parser()); });
    }
    std::string input(const std::string& a1, std::int64_t sheet = 0) {
        const auto cell = DiduzCore::CellRef::fromA1(a1).value();
        return session->engine().inputText(sheet, cell.row, cell.col);
    }
    void pane(std::string id, DiduzUI::WorkspacePane::Placement placement, int order, std::string title = "Pane") {
        workspace.registerPane(DiduzUI::WorkspacePane::make(std::move(id), std::move(title), "square", placement,
                                                            order, nullptr));
    }
    static DiduzCore::CellRef cell(const std::string& a1) { return DiduzCore::CellRef::fromA1(a1).value(); }
    // The active sheet and cell, as "1!A1".
    std::string where() const {
        // The number is the session's sheetIndex(), not a sheet name.
        return std::to_string(session->sheetIndex()) + "!" + session->selection().active.a1();
    }
};

}  // namespace DiduzUITest
