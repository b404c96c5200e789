// The application as its menus and window chrome see it, under the offscreen platform: the document
// status the workspace bar shows for a window, the zoom steps of the View menu, where windows open, and
// the size the settings window opens at.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <map>
#include <set>

#include <QApplication>
#include <QKeySequence>
#include <QTabWidget>
#include <QTest>

#include "App/Application.hpp"
#include "App/Dialogs.hpp"
#include "App/DocumentWindow.hpp"
#include "App/ProviderSettingsSetup.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "Shell/DocumentController.hpp"
#include "Shell/LaunchOptions.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/WindowFrame.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "Shell/WindowFrame.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

#include "RunningAppFixture.hpp"

namespace {

namespace fs = std::filesystem;
using RunningApp::spinUntil;

class Running : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch = new TestSupport::TempDir{"zelk-application"};
        RunningApp::useScratchHome(scratch->path);
        auto parsed = ZelkVedur::LaunchOptions::parse({"-ZELKTesting", "YES"});
        ASSERT_TRUE(std::holds_alternative<ZelkVedur::LaunchOptions>(parsed));
        app = new ZelkVedur::Application(std::get<ZelkVedur::LaunchOptions>(parsed));
        app->start();
    }
    static inline TestSupport::TempDir* scratch = nullptr;
    static inline ZelkVedur::Application* app = nullptr;

    std::shared_ptr<ZelkVedur::WorkbookDocument> built(const std::string& title) {
        app->openBuilt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"One", "Two"}), title);
        EXPECT_TRUE(spinUntil([&] { return app->currentDocument() && app->currentDocument()->displayName() == title; }));
        return app->currentDocument();
    }
};

TEST_F(Running, TheWorkspaceBarNamesTheDocumentWithoutItsExtension) {
    const auto doc = built("Budget.xlsx");
    ASSERT_TRUE(doc);
    const auto& provider = DiduzUI::ChromeHooks::shared().documentStatusProvider;
    ASSERT_TRUE(provider);
    const auto status = provider(*doc->session());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->title, "Budget");
    EXPECT_EQ(status->detail, "Not saved yet");
    // A session that no document owns has no status.
    Platform::MainQueue queue;
    ZelkVedur::WorkbookDocument::Environment env;
    env.services.mainQueue = &queue;
    auto stray = ZelkVedur::WorkbookDocument::untitled(env, "Stray");
    EXPECT_FALSE(provider(*stray->session()));
}

TEST_F(Running, ZoomStepsOfTheViewMenuMultiplyAndStopAtTheirLimits) {
    const auto doc = built("Zooming");
    ASSERT_TRUE(doc && app->windowOf(*doc));
    auto& zoom = doc->session()->zoom;
    app->windowOf(*doc)->action("view.zoomActual")->trigger();
    app->windowOf(*doc)->action("view.zoomIn")->trigger();
    EXPECT_DOUBLE_EQ(zoom.get(), 1.1);
    app->windowOf(*doc)->action("view.zoomIn")->trigger();
    EXPECT_DOUBLE_EQ(zoom.get(), 1.21);
    for (int i = 0; i < 30; ++i) app->windowOf(*doc)->action("view.zoomOut")->trigger();
    EXPECT_DOUBLE_EQ(zoom.get(), 0.25);
    app->windowOf(*doc)->action("view.zoomActual")->trigger();
    EXPECT_EQ(zoom.get(), 1.0);
}

// A window opens where the user last left one, the next cascades from it, and moving a window keeps its
// frame for the next.
TEST_F(Running, WindowsOpenWhereTheLastWasLeftAndCascade) {
    const auto open = app->documents().documents();  // closing a window takes its document off the list
    for (const auto& doc : open)
        if (auto* w = app->windowOf(*doc)) w->close();
    ASSERT_TRUE(spinUntil([&] { return app->documents().documents().empty(); }));
    auto& defaults = Platform::UserDefaults::shared();
    ZelkVedur::WindowFrame::store(defaults, {100, 50, 900, 700});
    const auto first = built("First");
    ZelkVedur::DocumentWindow* a = app->windowOf(*first);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pos(), QPoint(100, 50));
    EXPECT_EQ(a->size(), QSize(900, 700));
    const auto second = built("Second");
    ZelkVedur::DocumentWindow* b = app->windowOf(*second);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pos(), QPoint(122, 72));
    b->move(300, 200);
    ASSERT_TRUE(spinUntil([&] {
        const auto kept = ZelkVedur::WindowFrame::stored(defaults);
        return kept && kept->x == 300 && kept->y == 200;
    }, 3000));
    EXPECT_EQ(ZelkVedur::WindowFrame::stored(defaults)->width, 900);
}

// The settings window opens at the size of the page it is asked for, so that no window manager has to
// widen a shown fixed-size window; switching pages while it shows still widens or narrows it.
TEST_F(Running, SettingsOpenAtTheSizeOfThePageAskedFor) {
    struct FirstShow : QObject {
        std::optional<QSize> size;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && !size) size = static_cast<QWidget*>(watched)->size();
            return false;
        }
    };
    ZelkVedur::ProviderSettingsSetup::show(*app);
    auto* window = qobject_cast<ZelkVedur::SettingsWindow*>(app->settingsWindowWidget());
    ASSERT_TRUE(window);
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->tabs()->currentWidget()->objectName(), ZelkVedur::ProviderSettingsSetup::pageName);
    EXPECT_EQ(window->size(), QSize(760, 700));
    window->tabs()->setCurrentIndex(0);
    EXPECT_TRUE(spinUntil([&] { return window->size() == QSize(640, 700); }));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window keeps a fixed size";
    window->close();
    // Asked for again while hidden: it shows at once at the wider size.
    FirstShow watch;
    window->installEventFilter(&watch);
    ZelkVedur::ProviderSettingsSetup::show(*app);
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    ASSERT_TRUE(watch.size);
    EXPECT_EQ(*watch.size, QSize(760, 700));
    window->removeEventFilter(&watch);
    app->showAutomationSettings();
    EXPECT_EQ(window->tabs()->currentWidget()->objectName(), "automation-settings");
    EXPECT_TRUE(spinUntil([&] { return window->size() == QSize(640, 700); }));
    window->close();
}

// Help lists the main keys as the menus of the running application show them, and closes with Escape and
// with Ctrl+W.
TEST_F(Running, HelpListsTheMainKeysAsTheMenusShowThemAndClosesWithEscapeOrCtrlW) {
    app->showHelp();
    QWidget* help = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == "help-window" && w->isVisible()) help = w;
        return help != nullptr;
    }));
    std::set<QString> rows;
    for (auto* row : help->findChildren<QWidget*>("help-row")) rows.insert(row->accessibleName());
    EXPECT_EQ(rows.size(), 28u);
    const auto native = [](const std::string& portable) {
        return QKeySequence(QString::fromStdString(portable), QKeySequence::PortableText)
            .toString(QKeySequence::NativeText);
    };
    const std::map<std::string, QString> described = {
        {"edit.goTo", "Go to a cell, range or name"},   {"diduz.rename", "Rename the sheet"},
        {"edit.pasteValues", "Paste values"},           {"edit.pasteFormats", "Paste formatting"},
        {"format.merge", "Merge or unmerge"},           {"view.toggleFormulas", "Show formulas"},
        {"view.toggleInspector", "Inspector"},          {"view.toggleSidebar", "Navigator"},
        {"tools.recalculate", "Recalculate everything"}};
    std::set<std::string> seen;
    for (const auto* item : ZelkVedur::MainMenu::actionItems(app->menuModel())) {
        const auto it = described.find(item->action);
        if (it == described.end() || !item->shortcut) continue;
        seen.insert(item->action);
        EXPECT_TRUE(rows.contains(native(*item->shortcut) + ": " + it->second))
            << item->action << " " << *item->shortcut;
    }
    EXPECT_EQ(seen.size(), described.size());

    for (const auto& key : {QKeySequence(Qt::Key_Escape), QKeySequence("Ctrl+W")}) {
        app->showHelp();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
        help->activateWindow();
        ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == help; }));
        QTest::keySequence(help, key);
        EXPECT_TRUE(spinUntil([&] { return !help->isVisible(); })) << key.toString().toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    const int status = RUN_ALL_TESTS();
    // The application and its windows end with the process.
    std::_Exit(status);
}
