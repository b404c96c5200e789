// The application as its menus and window chrome see it, under the offscreen platform: the document
// status the workspace bar shows for a window, the zoom steps of the View menu, each window's menus acting
// on its own workbook, presses of items that open a dialog answered first, where windows open, and the
// size, page tabs and steppers of the settings window.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <map>
#include <set>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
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
#include "Shell/AppSettings.hpp"
#include "Shell/WindowFrame.hpp"
#include "Shell/WorkbookDocument.hpp"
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

// The help, welcome and settings windows open in the middle of the screen the first time they show: without
// a window manager nothing else places them.
TEST_F(Running, AuxiliaryWindowsOpenCentredOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto centred = [&](QWidget* w) {
        return QPoint(area.x() + (area.width() - w->width()) / 2,
                      area.y() + (area.height() - w->height()) / 2);
    };
    app->showHelp();
    app->showWelcome();
    app->showSettings();
    QWidget* help = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
        if (w->objectName() == "help-window") help = w;
    for (QWidget* w : {help, app->welcomeWindow(), app->settingsWindowWidget()}) {
        ASSERT_TRUE(w);
        ASSERT_TRUE(spinUntil([&] { return w->isVisible(); })) << w->windowTitle().toStdString();
        EXPECT_EQ(w->pos(), centred(w))
            << w->windowTitle().toStdString() << " " << w->width() << "x" << w->height();
        w->close();
    }
}

// Every window has a menu bar of its own: its items act on its own workbook and are enabled for it, while
// another window is the one in front. Pressed as an assistive tool presses a menu item.
TEST_F(Running, EachWindowsMenusActOnItsOwnWorkbook) {
    const auto open = [&](const std::string& title, std::vector<std::string> sheets) {
        app->openBuilt(std::make_shared<DiduzCore::Workbook>(sheets), title);
        EXPECT_TRUE(spinUntil(
            [&] { return app->currentDocument() && app->currentDocument()->displayName() == title; }));
        return app->currentDocument();
    };
    const auto two = open("two", {"First", "Second"});
    const auto scores = open("scores", {"scores"});
    ASSERT_TRUE(two && scores);
    ZelkVedur::DocumentWindow* back = app->windowOf(*two);
    ZelkVedur::DocumentWindow* front = app->windowOf(*scores);
    ASSERT_TRUE(back && front);
    front->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return app->documents().current() == scores; }));

    // The press as the accessibility bus makes it: the menu item's own action.
    const auto press = [](ZelkVedur::DocumentWindow* window, const QString& menuPath) {
        QStringList names = menuPath.split('/');
        QMenu* menu = window->topMenu(names.takeFirst().toStdString());
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(menu);
        while (element && !names.isEmpty()) {
            const QString name = names.takeFirst();
            QAccessibleInterface* found = nullptr;
            for (int i = 0; i < element->childCount(); ++i)
                if (auto* c = element->child(i); c && c->text(QAccessible::Name).remove('&') == name)
                    found = c;
            ASSERT_TRUE(found) << name.toStdString();
            if (names.isEmpty()) {
                found->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                return;
            }
            element = found->childCount() ? found : nullptr;
            if (element && element->childCount() == 1 && element->child(0)->role() == QAccessible::PopupMenu)
                element = element->child(0);
        }
        FAIL() << menuPath.toStdString();
    };

    // Page Setup of the window behind names its own active sheet and sits on that window.
    press(back, "File/Page Setup…");
    QDialog* setup = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == "page-setup" && w->isVisible()) setup = qobject_cast<QDialog*>(w);
        return setup != nullptr;
    }));
    EXPECT_EQ(setup->parentWidget(), back);
    std::vector<std::string> headings;
    for (auto* label : setup->findChildren<QLabel*>())
        if (label->text().startsWith("Page Setup — ")) headings.push_back(label->text().toStdString());
    EXPECT_EQ(headings, std::vector<std::string>{"Page Setup — First"});
    setup->reject();
    ASSERT_TRUE(spinUntil([&] { return !setup || !setup->isVisible(); }));

    // A change of the workbook lands in the window's own workbook, and its states are its own: Delete in
    // the Sheet submenu needs more than one sheet.
    press(back, "Insert/Sheet");
    EXPECT_EQ(two->session()->workbook().sheets.size(), 3U);
    EXPECT_EQ(scores->session()->workbook().sheets.size(), 1U);
    EXPECT_TRUE(back->action("diduz.delete")->isEnabled());
    EXPECT_FALSE(front->action("diduz.delete")->isEnabled());
    EXPECT_EQ(app->documents().current(), scores) << "the front window stays in front";

    // An item that opens a file chooser answers its press at once; the chooser opens after, on its window.
    for (const QString& item :
         {QString("File/Export To/PDF — Active Sheet…"), QString("File/Export To/JSON — Active Sheet…")}) {
        // The chooser is looked at, and closed, from inside its own loop while it is up (it lives on that
        // loop's stack); a press that waited for it would still be running then.
        bool answered = false, openedDuringThePress = false;
        std::optional<QWidget*> parent;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                parent = chooser->parentWidget();
                openedDuringThePress = !answered;
                chooser->reject();
            }
        });
        closer.start(10);
        press(back, item);
        answered = true;
        ASSERT_TRUE(spinUntil([&] { return parent.has_value(); })) << item.toStdString();
        EXPECT_FALSE(openedDuringThePress) << item.toStdString() << ": the press waited for the dialog";
        EXPECT_EQ(*parent, back) << item.toStdString();
        EXPECT_TRUE(spinUntil([] { return !QApplication::activeModalWidget(); }));
    }
    back->close();
    front->close();
    ASSERT_TRUE(spinUntil([&] { return two->isClosed() && scores->isClosed(); }));
}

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

// A stored value outside a stepper's range is shown as stored, and kept, until the user presses the
// stepper: one step from it, held within the range.
TEST_F(Running, SettingsSteppersShowAStoredValueOutsideTheirRangeUntilPressed) {
    auto& settings = ZelkVedur::AppSettings::shared();
    struct Case {
        const char* stepper;
        std::int64_t stored;
        int afterPlus, afterMinus;
    };
    for (const Case& c :
         {Case{"setting-calcThreshold", -5, 4995, 1000}, Case{"setting-calcThreshold", 5, 5005, 1000},
          Case{"setting-calcThreshold", 2000000, 1000000, 1000000},
          Case{"setting-defaultZoom", 300, 200, 200}, Case{"setting-defaultZoom", 10, 75, 75},
          Case{"setting-calcThreshold", 20000, 25000, 15000}}) {
        for (const int steps : {1, -1}) {
            const bool threshold = std::string_view(c.stepper) == "setting-calcThreshold";
            threshold ? settings.setBackgroundCalcThreshold(c.stored)
                      : settings.setDefaultZoomPercent(c.stored);
            ZelkVedur::SettingsWindow window(settings);
            auto* stepper = window.findChild<QSpinBox*>(c.stepper);
            ASSERT_TRUE(stepper) << c.stepper;
            EXPECT_EQ(stepper->value(), c.stored) << c.stepper << " " << c.stored;
            // A screen reader reads the shown value and the step of a press, in range or not.
            QAccessibleValueInterface* told =
                QAccessible::queryAccessibleInterface(stepper)->valueInterface();
            ASSERT_TRUE(told);
            const int step = threshold ? 5000 : 5;
            EXPECT_EQ(told->currentValue().toDouble(), static_cast<double>(c.stored));
            EXPECT_EQ(told->minimumStepSize().toDouble(), step) << c.stepper << " " << c.stored;
            EXPECT_EQ(threshold ? settings.backgroundCalcThreshold() : settings.defaultZoomPercent(),
                      c.stored);
            stepper->stepBy(steps);
            const int want = steps > 0 ? c.afterPlus : c.afterMinus;
            EXPECT_EQ(stepper->value(), want) << c.stepper << " " << c.stored << " " << steps;
            EXPECT_EQ(told->currentValue().toDouble(), want);
            EXPECT_EQ(told->minimumStepSize().toDouble(), step);
            EXPECT_EQ(threshold ? settings.backgroundCalcThreshold() : settings.defaultZoomPercent(), want);
        }
    }
    settings.setBackgroundCalcThreshold(20000);
    settings.setDefaultZoomPercent(100);
}

// The settings window's page tabs as a screen reader meets them: the list is named by what it is, whatever
// page shows, and the tab of the page shown is the selected one.
TEST_F(Running, TheSettingsPageTabsSayWhichPageIsShown) {
    app->showSettings("general");
    auto* window = qobject_cast<ZelkVedur::SettingsWindow*>(app->settingsWindowWidget());
    ASSERT_TRUE(window);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window->tabs()->tabBar());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    for (int page = 0; page < window->tabs()->count(); ++page) {
        window->tabs()->setCurrentIndex(page);
        EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "Settings pages");
        std::vector<std::string> selected;
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->role() == QAccessible::PageTab && list->child(i)->state().selected)
                selected.push_back(list->child(i)->text(QAccessible::Name).toStdString());
        QString shown = window->tabs()->tabText(page);
        shown.replace("&&", "&");
        EXPECT_EQ(selected, std::vector<std::string>{shown.toStdString()}) << page;
    }
    // A tab's press shows its page.
    QAccessibleInterface* first = list->child(0);
    ASSERT_TRUE(first && first->actionInterface());
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    EXPECT_TRUE(first->state().selected);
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
