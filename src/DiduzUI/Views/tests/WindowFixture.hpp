/*
 * Gives each test a live window over a real session, so it can send events to the one and read the
 * result from the other. The constructor sets up settings, session and panes before it makes the
 * window, and the destructor takes them down starting with the window. Helpers then activate the
 * window, find widgets by object name or write a cell directly.
 */
#pragma once

// A workbook window on the offscreen platform for widget tests: a session of two sheets ("One",
// "Two") with its own workspace (a bottom, a studio and an inspector pane of labels), its own user
// defaults file, and the window shown at 1000 x 640.

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "Platform/UserDefaults.hpp"

namespace DiduzUITest {

using namespace DiduzUI;
using namespace DiduzCore;

// The factory keeps its own copy of the title because it can run after this call has returned. The
// label is named after the title, not the id: "Log" gives "content-Log".
inline WorkspacePane labelPane(std::string id, WorkspacePane::Placement placement, int order, std::string title) {
    return WorkspacePane::localized(id, title, "square", placement, order, [title](WorkbookSession&) {
        auto* label = new QLabel(QString::fromStdString(title));
        label->setObjectName(QString::fromStdString("content-" + title));
        return std::make_unique<WidgetPaneView>(label);
    });
}

struct WindowFixture {
    // Declared first because members initialize in order, and Qt needs the application object
    // before any widget exists.
    bool appReady = (app(), true);
    // Needs a running test, since current_test_info() is null outside one. The process id keeps
    // parallel runs apart.
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("zelk-window-content-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    std::unique_ptr<Platform::UserDefaults> defaults;
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    std::unique_ptr<WorkbookWindowView> window;
    int beeps = 0;

    explicit WindowFixture(double scale = 1.0) {
        std::filesystem::remove(file);
        defaults = std::make_unique<Platform::UserDefaults>(file);
        // The chrome gets a raw pointer, so the destructor clears it while defaults is still
        // alive.
        WorkspaceChrome::useDefaults(defaults.get());
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        services.beep = [this] { ++beeps; };
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"One", "Two"}), true,
                                          "en_US", services);
        workspace.registerPane(labelPane("log", WorkspacePane::Placement::bottom, 1, "Log"));
        workspace.registerPane(labelPane("studio", WorkspacePane::Placement::studio, 1, "Studio"));
        workspace.registerPane(labelPane("notes", WorkspacePane::Placement::inspector, 1, "Notes"));
        window = std::make_unique<WorkbookWindowView>(session, nullptr, scale);
        window->resize(1000, 640);
        window->show();
        QApplication::processEvents();
    }
    ~WindowFixture() {
        // The window goes before the session it shows, and both before the workspace, queue and
        // beep counter that the session was given.
        window.reset();
        session.reset();
        WorkspaceChrome::useDefaults(nullptr);
        std::filesystem::remove(file);
        std::filesystem::remove(file.string() + ".lock");
    }
    // Shortcuts reach the active window only.
    bool activate() {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    QWidget* child(const char* name) { return window->findChild<QWidget*>(QString::fromLatin1(name)); }
    // Writes to sheet index 0, whichever sheet is showing; "B2" becomes row 1, column 1.
    void put(const std::string& a1, const std::string& text) {
        const auto cell = CellRef::fromA1(a1).value();
        session->perform("Typing", MutationOrigin::interface,
                         [&](CalcEngine& e) { e.setInput(0, cell.row, cell.col, text, session->parser()); });
    }
};

}  // namespace DiduzUITest
