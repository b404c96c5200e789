// The studio's widgets under the offscreen platform: the pane and its tab bar, sections supplied by
// other modules, the server status with its kill switch, and the Activity pane's poll following its
// visibility.

#include <gtest/gtest.h>

#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAutomation/Console/ConsoleTexts.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"
#include "FeatureAutomation/Studio/StudioSectionViews.hpp"
#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "FeatureAutomation/Views/APISettingsSections.hpp"
#include "FeatureAutomation/Views/ActivityPane.hpp"
#include "FeatureAutomation/Views/ActivityTables.hpp"
#include "FeatureAutomation/Views/AutomationDesktop.hpp"
#include "FeatureAutomation/Views/ClientsView.hpp"
#include "FeatureAutomation/Views/ConnectionRow.hpp"
#include "FeatureAutomation/Views/DocsView.hpp"
#include "FeatureAutomation/Views/ExplorerView.hpp"
#include "FeatureAutomation/Views/JSONView.hpp"
#include "FeatureAutomation/Views/LogsView.hpp"
#include "FeatureAutomation/Views/StudioView.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Views/TokenRow.hpp"
#include "FeatureAutomation/Views/TokenSheet.hpp"
#include "FeatureAutomation/tests/support/StudioPreviews.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace docs {
QString pageText(FeatureAutomation::DocsView& view);
}

namespace {

using namespace FeatureAutomation;
using namespace std::chrono_literals;

struct QtMainQueue final : Platform::MainQueueDriver {
    void wake() override {
        QMetaObject::invokeMethod(qApp, [] { Platform::MainQueue::main().processPending(); }, Qt::QueuedConnection);
    }
};

bool spinUntil(const std::function<bool()>& done, int ms = 10'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class Studio : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "FeatureAutomation_ViewTests";
        static char* argv[] = {name, nullptr};
        static QtMainQueue driver;
        new QApplication(argc, argv);
        Platform::MainQueue::main().setDriver(&driver);
    }
    void TearDown() override {
        AutomationStudio::reset();
        StudioSectionViews::shared().clear();
    }

    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session = [this] {
        DiduzUI::SessionServices services;
        services.mainQueue = &Platform::MainQueue::main();
        services.workspace = &workspace;
        return DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}),
                                                true, "en_US", services);
    }();
    TestSupport::TempDir home{"zelk-studio-views"};
    std::shared_ptr<DiduzHost::CommandCenter> center = DiduzHost::CommandCenter::make(
        DiduzCommands::DiduzCommandRegistry::standard(), {}, 10, 10, Platform::MainQueue::main());

    std::shared_ptr<DiduzAPIHost::AutomationAPIService> runningService() {
        auto service = DiduzAPIHost::AutomationAPIService::make(
            center,
            {home.path / "Automation",
             DiduzAPIHost::AutomationPreferences::inMemory({{"enabled", true}, {"port", std::int64_t(0)}}),
             {},
             47821,
             {}},
            Platform::MainQueue::main());
        const auto booted = service->bootstrap();
        EXPECT_TRUE(spinUntil([&] { return service->status().isRunning(); }));
        AutomationStudio::install(service);
        return service;
    }
    std::shared_ptr<StudioModel> model() { return StudioStore::shared().model(session); }
};

TEST_F(Studio, TabsSwitchSectionsAndAHostedSectionKeepsItsViewAcrossSwitches) {
    int built = 0;
    StudioSectionViews::shared().set(StudioSection::workflows, [&](const auto&, DiduzUI::WorkbookSession&) {
        ++built;
        auto* label = new QLabel("workflow editor");
        label->setObjectName("hosted-workflows");
        return std::make_unique<DiduzUI::WidgetPaneView>(label);
    });
    StudioView view(model(), *session);
    view.resize(1200, 700);
    view.show();
    EXPECT_EQ(view.objectName(), "automation-studio-root");
    ASSERT_NE(view.findChild<QLabel*>("hosted-workflows"), nullptr);
    auto* explorerTab = view.findChild<QToolButton*>("studio-tab-explorer");
    ASSERT_NE(explorerTab, nullptr);
    QTest::mouseClick(explorerTab, Qt::LeftButton);
    EXPECT_EQ(model()->section.get(), StudioSection::explorer);
    // Without the API service every section but Workflows says so, and the bar has no status control.
    auto* explorer = view.sectionWidget(StudioSection::explorer);
    ASSERT_NE(explorer, nullptr);
    auto* title = explorer->findChild<DiduzUI::EmptyStateText*>("studio-empty-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Automation services are not available");
    EXPECT_EQ(view.findChild<QWidget*>("studio-server-status"), nullptr);
    // Clicking the shown tab keeps it selected and changes nothing.
    QTest::mouseClick(explorerTab, Qt::LeftButton);
    EXPECT_TRUE(explorerTab->isChecked());
    model()->section.set(StudioSection::workflows);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(view.findChild<QLabel*>("hosted-workflows")->isVisible());
}

// A screen reader's action on a tab switches to its section as a click does; the same action on the
// shown tab leaves it shown and selected.
TEST_F(Studio, AScreenReadersActionOnATabSwitchesTheSection) {
    StudioView view(model(), *session);
    view.resize(1200, 700);
    view.show();
    const auto act = [&](const char* id) {
        auto* reader = QAccessible::queryAccessibleInterface(view.findChild<QToolButton*>(id));
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(reader->actionInterface(), nullptr);
        const auto names = reader->actionInterface()->actionNames();
        ASSERT_FALSE(names.isEmpty()) << id;
        reader->actionInterface()->doAction(names.front());
    };
    act("studio-tab-docs");
    EXPECT_EQ(model()->section.get(), StudioSection::docs);
    EXPECT_TRUE(view.sectionWidget(StudioSection::docs)->isVisible());
    EXPECT_TRUE(view.findChild<QToolButton*>("studio-tab-docs")->isChecked());
    EXPECT_FALSE(view.findChild<QToolButton*>("studio-tab-workflows")->isChecked());
    act("studio-tab-docs");
    EXPECT_EQ(model()->section.get(), StudioSection::docs);
    EXPECT_TRUE(view.findChild<QToolButton*>("studio-tab-docs")->isChecked());
    act("studio-tab-explorer");
    EXPECT_EQ(model()->section.get(), StudioSection::explorer);
    EXPECT_FALSE(view.findChild<QToolButton*>("studio-tab-docs")->isChecked());
}

// A screen reader meets the sections as the page tabs of a tab list, named by their titles, the shown one
// selected; none is a check box, and none says "Selected" in its description.
TEST_F(Studio, TheSectionsAreReadAsPageTabsOfATabList) {
    StudioView view(model(), *session);
    view.resize(1200, 700);
    view.show();
    auto* strip = QAccessible::queryAccessibleInterface(view.findChild<QWidget*>("studio-tab-strip"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->role(), QAccessible::PageTabList);
    EXPECT_EQ(strip->text(QAccessible::Name), "Automation Studio sections");
    const auto read = [&] {
        QStringList selected;
        for (int i = 0; i < strip->childCount(); ++i) {
            QAccessibleInterface* tab = strip->child(i);
            EXPECT_EQ(tab->role(), QAccessible::PageTab) << tab->text(QAccessible::Name).toStdString();
            EXPECT_FALSE(tab->state().checkable);
            EXPECT_FALSE(tab->state().checked);
            EXPECT_TRUE(tab->text(QAccessible::Description).isEmpty());
            if (tab->state().selected) selected << tab->text(QAccessible::Name);
        }
        return selected;
    };
    EXPECT_EQ(strip->childCount(), 7);
    EXPECT_EQ(read(), QStringList{"Workflows"});
    QTest::mouseClick(view.findChild<QToolButton*>("studio-tab-explorer"), Qt::LeftButton);
    EXPECT_EQ(read(), QStringList{"API Explorer"});
    // A press on the shown tab leaves it shown.
    auto* explorer =
        QAccessible::queryAccessibleInterface(view.findChild<QToolButton*>("studio-tab-explorer"));
    explorer->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model()->section.get(), StudioSection::explorer);
    EXPECT_EQ(read(), QStringList{"API Explorer"});
}

TEST_F(Studio, NarrowPanesShowOnlyTheSelectedTabsTitleAndEveryTabItsPicture) {
    StudioView view(model(), *session);
    view.show();
    const struct {
        int width;
        bool compact;
    } cases[] = {{1119, true}, {1120, false}, {800, true}};
    for (const auto& c : cases) {
        view.resize(c.width, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.isCompact(), c.compact) << c.width;
        EXPECT_EQ(view.findChild<QToolButton*>("studio-tab-docs")->text().isEmpty(), c.compact) << c.width;
        EXPECT_EQ(view.findChild<QToolButton*>("studio-tab-workflows")->text(), "Workflows");
        // Every tab shows its title or a picture: none is blank.
        for (auto* tab : view.findChildren<QToolButton*>()) {
            if (!tab->objectName().startsWith("studio-tab-")) continue;
            const QImage icon = tab->icon().pixmap(12, 12).toImage().convertToFormat(QImage::Format_ARGB32);
            bool ink = false;
            for (int y = 0; y < icon.height() && !ink; ++y)
                for (int x = 0; x < icon.width() && !ink; ++x) ink = qAlpha(icon.pixel(x, y)) > 0;
            EXPECT_TRUE(ink) << tab->objectName().toStdString() << " at " << c.width;
            // Laid out at the size of what it shows now, not of its title before the resize.
            EXPECT_EQ(tab->width(), tab->sizeHint().width()) << tab->objectName().toStdString() << " at " << c.width;
        }
    }
}

// In the narrowest studio pane every tab keeps its symbol and its padding, the selected one too when its
// title leaves no room, and the server status moves under the tabs rather than being cut.
TEST_F(Studio, TheNarrowestPaneKeepsEveryTabsSymbolAndTheWholeServerStatus) {
    auto service = runningService();
    // Placed in its pane as the window places it: given the pane's width, however little that is.
    QWidget pane;
    auto* placed = new StudioView(model(), *session, &pane);
    StudioView& view = *placed;
    pane.show();
    auto* status = view.findChild<QLabel*>("studio-server-status");
    auto* strip = view.findChild<QWidget*>("studio-tab-strip");
    ASSERT_TRUE(status && strip);
    for (const int width : {1200, 700, 400, 286}) {
        SCOPED_TRACE(width);
        pane.resize(width, 600);
        view.setGeometry(0, 0, width, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.width(), width);
        const QRect stripAt(strip->mapTo(&view, QPoint()), strip->size());
        EXPECT_TRUE(view.rect().contains(stripAt));
        for (auto* tab : strip->findChildren<QToolButton*>()) {
            EXPECT_EQ(tab->width(), tab->sizeHint().width()) << tab->objectName().toStdString();
            EXPECT_GE(tab->width(), 12 + 2 * 10) << tab->objectName().toStdString();
        }
        const QRect statusAt(status->mapTo(&view, QPoint()), status->size());
        EXPECT_TRUE(view.rect().contains(statusAt));
        EXPECT_FALSE(statusAt.intersects(stripAt));
        EXPECT_GE(status->width(), status->sizeHint().width()) << "the status is cut";
        auto* kill = view.findChild<QToolButton*>("studio-kill-switch");
        const QRect killAt(kill->mapTo(&view, QPoint()), kill->size());
        EXPECT_TRUE(view.rect().contains(killAt));
    }
    service->shutdown();
}

TEST_F(Studio, KillSwitchStopsTheRunningAPIAndASecondPressJoinsTheFirst) {
    auto service = runningService();
    StudioView view(model(), *session);
    view.resize(1200, 600);
    view.show();
    auto* status = view.findChild<QLabel*>("studio-server-status");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(QString("127.0.0.1:%1").arg(service->status().port)));
    auto* kill = view.findChild<QToolButton*>("studio-kill-switch");
    ASSERT_NE(kill, nullptr);
    ASSERT_TRUE(kill->isVisible());
    QTest::mouseClick(kill, Qt::LeftButton);
    // Until the kill has finished, the button waits for it rather than asking again.
    EXPECT_TRUE(!kill->isEnabled() || !kill->isVisible());
    EXPECT_TRUE(spinUntil([&] { return !kill->isVisible(); }));
    EXPECT_EQ(service->status().kind, DiduzAPIHost::ServiceStatus::Kind::stopped);
    EXPECT_FALSE(service->isEnabled());
    EXPECT_TRUE(status->text().contains("API off"));
    service->shutdown();
}

TEST_F(Studio, ActivityPanePollsOnlyWhileShown) {
    auto service = runningService();
    ActivityPane pane(session);
    EXPECT_FALSE(pane.isPolling());
    pane.show();
    EXPECT_TRUE(pane.isPolling());
    EXPECT_NE(pane.findChild<QLabel*>("studio-server-status"), nullptr);
    pane.hide();
    EXPECT_FALSE(pane.isPolling());
    service->shutdown();
}

TEST_F(Studio, ExplorerFormBuildsARangeWriteAndShowsItsAnswer) {
    auto service = runningService();
    registerSections();
    model()->section.set(StudioSection::explorer);
    StudioView view(model(), *session);
    view.resize(1280, 760);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));  // shortcuts reach an active window only
    auto* list = view.findChild<QListWidget*>("explorer-endpoints");
    ASSERT_NE(list, nullptr);
    auto* search = view.findChild<QLineEdit*>("explorer-search");
    QTest::keyClicks(search, "ranges");
    QListWidgetItem* write = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole + 1).toString() == "PUT /v1/workbooks/{id}/ranges/{address}")
            write = list->item(i);
    ASSERT_NE(write, nullptr);
    auto& explorer = *model()->explorer;
    // From the keyboard: Return on a row opens its endpoint.
    QListWidgetItem* read = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole + 1).toString() == "GET /v1/workbooks/{id}/ranges/{address}")
            read = list->item(i);
    ASSERT_NE(read, nullptr);
    list->setFocus();
    list->setCurrentItem(read);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(explorer.selected.get(), std::optional<std::string>("GET /v1/workbooks/{id}/ranges/{address}"));
    // The list is filled anew when the selection changes: the row is looked up again.
    write = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole + 1).toString() == "PUT /v1/workbooks/{id}/ranges/{address}")
            write = list->item(i);
    ASSERT_NE(write, nullptr);
    list->scrollToItem(write);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(write).center());
    ASSERT_EQ(explorer.selected.get(), std::optional<std::string>("PUT /v1/workbooks/{id}/ranges/{address}"));
    auto* address = view.findChild<QLineEdit*>("explorer-path-address");
    ASSERT_NE(address, nullptr);
    QTest::keyClicks(address, "B2");
    // This window is not known to a command centre: the workbook is named by hand.
    QTest::keyClicks(view.findChild<QLineEdit*>("explorer-path-id"), "wb_none");
    // The matrix of values is a member of several lines.
    auto* values = view.findChild<QPlainTextEdit*>("explorer-field-values");
    ASSERT_NE(values, nullptr);
    QTest::keyClicks(values, "[[1,2]]");
    EXPECT_EQ(explorer.request.get().pathValues.at("address"), "B2");
    EXPECT_EQ(explorer.form.get().at("values"), "[[1,2]]");
    // The JSON tab shows the form as JSON, and an edit there comes back to the form.
    QTest::mouseClick(view.findChild<QToolButton*>("explorer-body-json"), Qt::LeftButton);
    auto* raw = view.findChild<QPlainTextEdit*>("explorer-raw");
    EXPECT_TRUE(raw->isVisible());
    EXPECT_NE(raw->toPlainText().indexOf("\"values\": ["), -1) << raw->toPlainText().toStdString();
    raw->setPlainText("{\"values\": [[3, 4]]}");
    QTest::mouseClick(view.findChild<QToolButton*>("explorer-body-form"), Qt::LeftButton);
    EXPECT_EQ(values->toPlainText(), "[[3,4]]");
    // Bad raw JSON is refused in place and nothing is sent.
    QTest::mouseClick(view.findChild<QToolButton*>("explorer-body-json"), Qt::LeftButton);
    raw->setPlainText("{\"values\": ");
    QTest::mouseClick(view.findChild<QPushButton*>("explorer-send"), Qt::LeftButton);
    auto* problem = view.findChild<QLabel*>("explorer-problem");
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text(), "The body is not valid JSON.");
    raw->setPlainText("{\"values\": [[3, 4]]}");
    raw->setFocus();
    QTest::keyClick(raw, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([&] { return explorer.response.get() != nullptr; }));
    EXPECT_FALSE(problem->isVisible());
    auto* status = view.findChild<QLabel*>("explorer-response-status");
    EXPECT_TRUE(status->text().contains("404")) << status->text().toStdString();
    // The answer's error code is shown beside its status.
    EXPECT_TRUE(status->text().contains("workbook_not_found")) << status->text().toStdString();
    auto* json = view.findChild<JSONView*>("explorer-response-json");
    EXPECT_FALSE(json->toPlainText().isEmpty());
    EXPECT_FALSE(json->runs().empty());
    service->shutdown();
}

// The save row: it opens with the route's summary as the name, its field is named for assistive
// technologies, Save waits for a name that is more than spaces and tabs, the action row's Save closes the
// row again keeping the name, and after a finished save the next opening offers the summary anew.
TEST_F(Studio, ExplorerSavesARequestOnlyUnderAName) {
    auto service = runningService();
    registerSections();
    model()->section.set(StudioSection::explorer);
    StudioView view(model(), *session);
    view.resize(1280, 760);
    view.show();
    auto& explorer = *model()->explorer;
    auto* list = view.findChild<QListWidget*>("explorer-endpoints");
    ASSERT_NE(list, nullptr);
    QListWidgetItem* health = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole + 1).toString() == "GET /v1/health") health = list->item(i);
    ASSERT_NE(health, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(health).center());
    ASSERT_TRUE(explorer.selected.get());
    const auto before = explorer.saved.get().size();
    QTest::mouseClick(view.findChild<QPushButton*>("explorer-save"), Qt::LeftButton);
    auto* name = view.findChild<QLineEdit*>("explorer-save-name");
    auto* confirm = view.findChild<QPushButton*>("explorer-save-confirm");
    ASSERT_TRUE(name && confirm);
    ASSERT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), "Liveness probe");
    EXPECT_TRUE(confirm->isEnabled());
    name->setText("Mine");
    QTest::mouseClick(view.findChild<QPushButton*>("explorer-save"), Qt::LeftButton);
    EXPECT_FALSE(name->isVisible());
    QTest::mouseClick(view.findChild<QPushButton*>("explorer-save"), Qt::LeftButton);
    ASSERT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), "Mine");  // a name already there stays
    EXPECT_EQ(QAccessible::queryAccessibleInterface(name)->text(QAccessible::Name), "Name of the saved request");
    for (const auto& [typed, enabled] : {std::pair{"", false}, std::pair{"  \t ", false}, std::pair{" Health ", true}}) {
        name->setText(QString::fromUtf8(typed));
        EXPECT_EQ(confirm->isEnabled(), enabled) << '"' << typed << '"';
    }
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_EQ(explorer.saved.get().size(), before + 1);
    EXPECT_FALSE(name->isVisible());
    // The list names it as it was typed, without spaces around and without a character for a mark.
    bool listed = false;
    for (int i = 0; i < list->count(); ++i)
        if (auto* row = list->itemWidget(list->item(i)))
            listed = listed || QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name) ==
                                   "Saved request Health";
    EXPECT_TRUE(listed);
    QTest::mouseClick(view.findChild<QPushButton*>("explorer-save"), Qt::LeftButton);
    ASSERT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), "Liveness probe");
    name->clear();
    EXPECT_FALSE(confirm->isEnabled());
    service->shutdown();
}

TEST_F(Studio, ExplorerWorkbookMenuFillsInAnOpenWorkbookWhereTheRouteTakesIt) {
    auto service = runningService();
    registerSections();
    model()->section.set(StudioSection::explorer);
    StudioView view(model(), *session);
    view.resize(1280, 760);
    view.show();
    auto& explorer = *model()->explorer;
    auto* menu = view.findChild<QToolButton*>("explorer-workbook-menu");
    ASSERT_NE(menu, nullptr);
    const auto choices = [&] {
        Q_EMIT menu->menu()->aboutToShow();
        std::vector<std::pair<std::string, bool>> out;
        for (auto* a : menu->menu()->actions()) out.emplace_back(a->text().toStdString(), a->isEnabled());
        return out;
    };
    explorer.select(*explorer.route(*service, "PUT /v1/workbooks/{id}/ranges/{address}"), *service, std::nullopt);
    EXPECT_TRUE(menu->isVisibleTo(&view));
    EXPECT_EQ(choices(), (std::vector<std::pair<std::string, bool>>{{"No workbook is open", false}}));
    // Two open workbooks, this window's marked; choosing the other puts its id into the path.
    const DiduzCommands::WorkbookID mine{"wb_mine"}, other{"wb_other"};
    AutomationStudio::openWorkbooks() = [&] {
        return std::vector<AutomationStudio::OpenWorkbook>{{mine, "Budget"}, {other, "Forecast 2027"}};
    };
    AutomationStudio::workbookResolver() = [&](const DiduzUI::WorkbookSession&) { return std::optional(mine); };
    EXPECT_EQ(choices(), (std::vector<std::pair<std::string, bool>>{{"Budget \u2014 this window", true}, {"Forecast 2027", true}}));
    menu->menu()->actions()[1]->trigger();
    EXPECT_EQ(explorer.request.get().pathValues.at("id"), "wb_other");
    EXPECT_EQ(view.findChild<QLineEdit*>("explorer-path-id")->text(), "wb_other");
    // A route that addresses no workbook offers no menu.
    explorer.select(*explorer.route(*service, "GET /v1/health"), *service, std::nullopt);
    EXPECT_FALSE(menu->isVisibleTo(&view));
    // The change log names workbooks as their windows do.
    EXPECT_EQ(AutomationStudio::workbookName(other), "Forecast 2027");
    EXPECT_EQ(AutomationStudio::workbookName(DiduzCommands::WorkbookID{"wb_gone"}), "(closed)");
    EXPECT_EQ(AutomationStudio::workbookName(std::nullopt), "\u2014");
    service->shutdown();
}

// A studio too narrow for the endpoint list, the request and the answer side by side puts the answer
// under the request: the window keeps its width, and the answer's status and the token checkbox read whole.
// The input a problem points at is marked: its name in the danger colour, and a danger border round a
// path value's field or the JSON text. A query value's field and the form's controls keep their look.
TEST_F(Studio, ExplorerMarksTheInputAProblemPointsAt) {
    auto service = runningService();
    ExplorerView view(model(), service);
    view.resize(1280, 800);
    view.show();
    auto& explorer = *model()->explorer;
    const auto* route = explorer.route(*service, "POST /v1/workbooks/{id}/sheets/{diduzId}/duplicate");
    ASSERT_NE(route, nullptr);
    explorer.select(*route, *service, std::nullopt);
    QCoreApplication::processEvents();
    const QColor danger = StudioWidgets::color(DiduzUI::ZELK::Palette::danger());
    const auto nameOf = [&](const QString& name) -> QLabel* {
        for (auto* l : view.findChildren<QLabel*>("explorer-parameter-name"))
            if (l->text() == name) return l;
        return nullptr;
    };
    const auto redName = [&](const QString& name) {
        QLabel* l = nameOf(name);
        return l && l->palette().color(QPalette::WindowText) == danger;
    };
    const auto redBorder = [&](QWidget* w) {
        const QImage picture = w->grab().toImage();
        return picture.pixelColor(picture.width() / 2, 0) == danger &&
               picture.pixelColor(picture.width() / 2, 1) == danger;
    };
    auto* diduzId = view.findChild<QLineEdit*>("explorer-path-diduzId");
    auto* id = view.findChild<QLineEdit*>("explorer-path-id");
    auto* name = view.findChild<QWidget*>("explorer-field-name");
    auto* raw = view.findChild<QPlainTextEdit*>("explorer-raw");
    ASSERT_TRUE(diduzId && id && name && raw && nameOf("{diduzId}") && nameOf("{id}") && nameOf("name"));
    // Copy as cURL with the sheet left empty points at the path value.
    QTest::keyClicks(id, "wb_1");
    explorer.copySnippet("curl", service, [](const std::string&, bool) {});
    QCoreApplication::processEvents();
    ASSERT_TRUE(explorer.problem.get().has_value());
    EXPECT_EQ(explorer.problem.get()->path, std::optional<std::string>("$path.diduzId"));
    EXPECT_TRUE(redName("{diduzId}"));
    EXPECT_TRUE(redBorder(diduzId));
    EXPECT_FALSE(redName("{id}"));
    EXPECT_FALSE(redBorder(id));
    const struct {
        std::optional<std::string> path;
        bool idRow, nameRow, rawText;
    } cases[] = {
        {"$path.id", true, false, false}, {"$.name", false, true, true}, {"$.name[0]", false, true, true},
        {"$.names", false, false, true},  {"$", false, false, true},     {std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        explorer.problem.set(RequestBuildError("wrong", c.path));
        QCoreApplication::processEvents();
        const std::string at = c.path.value_or("none");
        EXPECT_EQ(redName("{id}"), c.idRow) << at;
        EXPECT_EQ(redBorder(id), c.idRow) << at;
        EXPECT_FALSE(redName("{diduzId}")) << at;
        EXPECT_EQ(redName("name"), c.nameRow) << at;
        EXPECT_FALSE(redBorder(name)) << at << ": a form control is never marked itself";
        EXPECT_EQ(raw->property("invalid").toBool(), c.rawText) << at;
    }
    explorer.problem.set(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(redName("{diduzId}"));
    EXPECT_FALSE(redBorder(diduzId));
    service->shutdown();
}

// A query value's problem marks that row's name only; a long path is shortened in its middle instead of
// making the request pane scroll sideways.
TEST_F(Studio, ExplorerQueryMarksAndALongPathInANarrowPane) {
    auto service = runningService();
    ExplorerView view(model(), service);
    view.resize(1280, 800);
    view.show();
    auto& explorer = *model()->explorer;
    const DiduzAutomationServer::RouteSpec* withQuery = nullptr;
    for (const auto& r : service->api()->table().routes())
        if (r.binding() && !r.binding()->query.empty()) {
            withQuery = &r;
            break;
        }
    ASSERT_NE(withQuery, nullptr);
    const std::string member = withQuery->binding()->query.front().name;
    explorer.select(*withQuery, *service, std::nullopt);
    QCoreApplication::processEvents();
    explorer.problem.set(RequestBuildError("wrong", "$query." + member));
    QCoreApplication::processEvents();
    QLabel* name = nullptr;
    for (auto* l : view.findChildren<QLabel*>("explorer-parameter-name"))
        if (l->text() == QString::fromStdString(member)) name = l;
    ASSERT_NE(name, nullptr) << member;
    EXPECT_EQ(name->palette().color(QPalette::WindowText),
              StudioWidgets::color(DiduzUI::ZELK::Palette::danger()));
    auto* field = view.findChild<QLineEdit*>(QString::fromStdString("explorer-query-" + member));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->styleSheet().isEmpty()) << "the query field keeps its look";

    explorer.problem.set(std::nullopt);
    explorer.select(*explorer.route(*service, "POST /v1/workbooks/{id}/sheets/{diduzId}/duplicate"), *service,
                    std::nullopt);
    view.findChild<QSplitter*>("explorer-panes")->setSizes({200, 380, 700});
    QCoreApplication::processEvents();
    auto* pane = view.findChild<QWidget*>("explorer-request");
    ASSERT_NE(pane, nullptr);
    ASSERT_LT(pane->width(), 520);
    auto* scroll = pane->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the request pane scrolls sideways";
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    auto* path = view.findChild<QLabel*>("explorer-path");
    EXPECT_TRUE(path->text().contains(QChar(0x2026))) << path->text().toStdString();
    EXPECT_TRUE(path->text().startsWith("/v1/")) << path->text().toStdString();
    EXPECT_TRUE(path->text().endsWith("duplicate")) << path->text().toStdString();
    EXPECT_EQ(path->accessibleName(), "/v1/workbooks/{id}/sheets/{diduzId}/duplicate");
    service->shutdown();
}

TEST_F(Studio, ExplorerAnswerReadsWholeInANarrowStudio) {
    auto service = runningService();
    registerSections();
    model()->section.set(StudioSection::explorer);
    StudioView view(model(), *session);
    view.show();
    view.resize(760, 600);
    auto& explorer = *model()->explorer;
    explorer.select(*explorer.route(*service, "GET /v1/health"), *service, std::nullopt);
    explorer.send(service);
    ASSERT_TRUE(spinUntil([&] { return explorer.response.get() != nullptr; }));
    QCoreApplication::processEvents();
    view.resize(760, 600);
    QCoreApplication::processEvents();
    auto* status = view.findChild<QLabel*>("explorer-response-status");
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(status->text().contains("200")) << status->text().toStdString();
    EXPECT_EQ(view.width(), 760) << "the section asks for more width than the window has";
    EXPECT_EQ(view.findChild<QSplitter*>("explorer-panes")->orientation(), Qt::Vertical);
    const QRect shown = QRect(status->mapTo(&view, QPoint(0, 0)), status->size()).intersected(view.rect());
    EXPECT_GE(shown.width(), status->sizeHint().width()) << "the status label is cut to " << shown.width();
    auto* copyAs = view.findChild<QToolButton*>("explorer-copy-as");
    ASSERT_NE(copyAs, nullptr);
    EXPECT_GE(copyAs->width(), copyAs->sizeHint().width()) << "its text is cut";
    // Wide again, the answer is beside the request.
    view.resize(1400, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.findChild<QSplitter*>("explorer-panes")->orientation(), Qt::Horizontal);
    service->shutdown();
}

TEST_F(Studio, SecretsOnTheClipboardAreMarkedAndPlainCopiesAreNot) {
    StudioClipboard::copy("zv_secret", true);
    const auto* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "zv_secret");
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
    StudioClipboard::copy("plain", false);
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat("x-kde-passwordManagerHint"));
}

TEST_F(Studio, TokenSheetIssuesOneTokenPerPressAndShowsItOnce) {
    auto service = runningService();
    TokenSheet sheet(service, false);
    sheet.show();
    auto* create = sheet.findChild<QPushButton*>("token-create");
    EXPECT_FALSE(create->isEnabled()) << "no name and no permission yet";
    EXPECT_FALSE(sheet.findChild<QPushButton*>("token-preset-clear")->isEnabled()) << "nothing to clear";
    QTest::keyClicks(sheet.findChild<QLineEdit*>("token-name"), "Monthly report");
    EXPECT_FALSE(create->isEnabled());
    QTest::mouseClick(sheet.findChild<QPushButton*>("token-preset-readWrite"), Qt::LeftButton);
    EXPECT_TRUE(sheet.findChild<QCheckBox*>("token-scope-workbook:write")->isChecked());
    EXPECT_FALSE(sheet.findChild<QCheckBox*>("token-scope-admin:manage")->isChecked());
    ASSERT_TRUE(create->isEnabled());
    const auto before = service->tokens()->size();
    QTest::mouseClick(create, Qt::LeftButton);
    sheet.create();  // a second press after the first: the sheet already holds its token
    EXPECT_EQ(service->tokens()->size(), before + 1);
    auto* reveal = sheet.findChild<QWidget*>("token-reveal");
    ASSERT_NE(reveal, nullptr);
    EXPECT_TRUE(reveal->isVisible());
    auto* secret = sheet.findChild<QLineEdit*>("token-secret");
    EXPECT_TRUE(secret->text().startsWith("zelk_")) << secret->text().toStdString();
    // The variable the command-line tool reads, so that the lines work as copied.
    EXPECT_TRUE(sheet.findChild<QLabel*>("token-reveal-environment")->text().startsWith("export ZELK_DIDUZ_API_TOKEN="));
    EXPECT_EQ(reveal->findChild<QLabel*>("token-sheet-title")->text(), "Token \u201CMonthly report\u201D created");
    QTest::mouseClick(sheet.findChild<QPushButton*>("token-copy"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(sheet.findChild<QPushButton*>("token-copy")->text(), "Copied");
    // Return closes the sheet (Done is the default, not the hidden Create button).
    QTest::keyClick(secret, Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(service->tokens()->size(), before + 1);

    // A rotation's secret is a new secret for the same token, and the old one is said to be dead.
    TokenSheet rotated(service, false);
    rotated.presentIssued(service->rotateToken(sheet.issued()->id));
    EXPECT_EQ(rotated.findChild<QWidget*>("token-reveal")->findChild<QLabel*>("token-sheet-title")->text(),
              "New secret for \u201CMonthly report\u201D");
    bool said = false;
    for (auto* label : rotated.findChildren<QLabel*>()) said = said || label->text() == "The previous secret no longer works.";
    EXPECT_TRUE(said);
    service->shutdown();
}

TEST_F(Studio, CommandLineTokenGoesToAFileOnlyItsOwnerReads) {
    auto service = runningService();
    const auto file = home.path / "zelk-sheet-token";
    TokenSheet sheet(service, true, nullptr, [&](QWidget*) { return std::optional(file); });
    sheet.show();
    EXPECT_EQ(sheet.findChild<QLineEdit*>("token-name")->text(), "zelk-sheet");
    QTest::mouseClick(sheet.findChild<QPushButton*>("token-preset-readOnly"), Qt::LeftButton);
    QTest::mouseClick(sheet.findChild<QPushButton*>("token-create"), Qt::LeftButton);
    ASSERT_NE(sheet.findChild<QWidget*>("token-command-line"), nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto* lines = sheet.findChild<QPlainTextEdit*>("token-file-environment");
    EXPECT_TRUE(lines->toPlainText().contains("ZELK_DIDUZ_API_TOKEN_FILE")) << lines->toPlainText().toStdString();
    EXPECT_TRUE(sheet.findChild<QLabel*>("token-command-line-server-off")->text().isEmpty()) << "the server runs";
    QTest::keyClick(lines, Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted) << "Return closes the sheet";
    // A file that cannot be written takes its token back and says why.
    TokenSheet failing(service, true, nullptr, [&](QWidget*) { return std::optional(home.path / "missing" / "token"); });
    failing.show();
    QTest::mouseClick(failing.findChild<QPushButton*>("token-preset-readOnly"), Qt::LeftButton);
    const auto before = service->tokens()->size();
    QTest::mouseClick(failing.findChild<QPushButton*>("token-create"), Qt::LeftButton);
    auto* problem = failing.findChild<QLabel*>("token-problem");
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().startsWith("The token file could not be written")) << problem->text().toStdString();
    EXPECT_EQ(service->tokens()->size(), before) << "the token whose file failed is deleted again";
    service->shutdown();
}

// A token row in a page as narrow as the Settings window's (640 wide, its scroll bar and margins taken
// off) wraps its name, badge and state beside the buttons and its facts onto further lines: the page
// does not scroll sideways, and every part of the row lies inside it. In a wide pane the row keeps one
// line of facts.
TEST_F(Studio, TokenRowWrapsToANarrowPage) {
    using namespace std::chrono;
    AutomationHTTP::TokenRecord token;
    token.id = "GiGovKFbbKp3";
    token.clientName = std::string(DiduzAPIHost::AutomationAPIService::studioClientName);
    token.scopes = {AutomationHTTP::TokenScope::workbookRead, AutomationHTTP::TokenScope::workbookWrite,
                    AutomationHTTP::TokenScope::formulaExecute};
    const auto now = time_point_cast<AutomationHTTP::Timestamp::duration>(system_clock::now());
    token.createdAt = now - minutes(5);
    token.lastUsedAt = now - seconds(10);
    token.expiresAt = now + hours(24);
    struct Case {
        int width;
        bool oneLineOfFacts;
    };
    for (const Case c : {Case{420, false}, Case{600, false}, Case{1200, true}}) {
        QScrollArea page;
        page.setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* row = new TokenRow(token, now, {[] {}, [] {}, {}});
        column->addWidget(row);
        column->addStretch();
        page.setWidget(content);
        page.resize(c.width, 300);
        page.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const std::string at = "at " + std::to_string(c.width);
        EXPECT_FALSE(page.horizontalScrollBar()->isVisible()) << at << ": the page does not scroll sideways";
        EXPECT_LE(content->width(), page.viewport()->width()) << at;
        for (QWidget* part : row->findChildren<QWidget*>()) {
            if (!part->isVisible()) continue;
            const QRect in(part->mapTo(page.viewport(), QPoint(0, 0)), part->size());
            EXPECT_LE(in.right(), page.viewport()->width()) << at << ": " << part->objectName().toStdString() << " "
                                                             << qPrintable(part->property("text").toString());
        }
        const int idTop = row->findChild<QLabel*>("token-id")->y();
        EXPECT_EQ(row->findChild<QLabel*>("token-expiry")->y() == idTop, c.oneLineOfFacts) << at;
        EXPECT_TRUE(row->findChild<QLabel*>("token-expiry")->text().startsWith("Expires ")) << at;
    }
}

TEST_F(Studio, ClientsReportAFailedRevocationAndPollOnlyWhileShown) {
    auto service = runningService();
    const auto token = service->createToken("Build bot", {AutomationHTTP::TokenScope::workbookRead});
    ClientsView clients(model(), service);
    EXPECT_FALSE(clients.isPolling());
    clients.show();
    EXPECT_TRUE(clients.isPolling());
    const auto rows = clients.findChildren<TokenRow*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->objectName(), "token-row-Build bot");
    EXPECT_TRUE(clients.findChild<QWidget*>("clients-no-request")->isVisible()) << "no request served yet";
    EXPECT_NE(rows[0]->findChild<QPushButton*>("token-rotate"), nullptr);
    EXPECT_EQ(rows[0]->findChild<QPushButton*>("token-delete"), nullptr)
        << "an active token is revoked first";
    // A program that sent a request without a token, still connected, is listed as such.
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(service->status().port);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string head = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(peer, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    auto* connections = clients.findChild<QWidget*>("clients-connections");
    const auto connected = [&] {
        const auto shown = connections->findChildren<ConnectionRow*>();
        return shown.size() == 1 ? shown[0]->findChild<QLabel*>("connection-client")->text() : QString();
    };
    EXPECT_TRUE(spinUntil([&] {
        clients.refresh();
        return connected() == "Not authenticated";
    })) << connected().toStdString();
    ::close(peer);
    // The question before a revocation, which cannot be undone, answers Cancel to Return.
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        asked = true;
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(clients.confirmRevoke("Build bot"));
    EXPECT_TRUE(asked);
    // The token vanished behind the view's back: revoking it fails, and the user is told.
    service->deleteToken(token.record.id);
    clients.revoke(token.record.id);
    auto* problem = clients.findChild<QLabel*>("clients-problem");
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text(), "The token could not be revoked: This token no longer exists.");
    clients.hide();
    EXPECT_FALSE(clients.isPolling());
    LogsView logs(model(), service);
    EXPECT_FALSE(logs.isPolling());
    logs.show();
    EXPECT_TRUE(logs.isPolling());
    logs.hide();
    EXPECT_FALSE(logs.isPolling());
    service->shutdown();
}

TEST_F(Studio, EndpointPageShowsARunnableExampleAndOpensInTheExplorer) {
    auto service = runningService();
    DocsView docs(model(), service);
    docs.show();
    EXPECT_TRUE(docs::pageText(docs).contains("127.0.0.1:")) << "the overview names the address";
    EXPECT_TRUE(docs::pageText(docs).contains("export ZELK_DIDUZ_TOKEN=zelk_"))
        << "the token as tokens look and as the snippets read it";
    model()->docs->selected.set("PUT /v1/workbooks/{id}/ranges/{address}");
    const QString page = docs::pageText(docs);
    EXPECT_TRUE(page.contains("--path-as-is")) << page.toStdString();
    EXPECT_TRUE(page.contains("range.write"));
    QTest::mouseClick(docs.findChild<QPushButton*>("docs-open-in-explorer"), Qt::LeftButton);
    EXPECT_EQ(model()->section.get(), StudioSection::explorer);
    EXPECT_EQ(model()->explorer->selected.get(), std::optional<std::string>("PUT /v1/workbooks/{id}/ranges/{address}"));
    EXPECT_EQ(model()->explorer->request.get().pathValues.at("address"), "Sheet1!A1:B10");
    // Pressed again on the route the explorer shows, it starts over: the user's edit is gone.
    auto edited = model()->explorer->request.get();
    edited.pathValues["address"] = "Z9";
    model()->explorer->request.set(edited);
    model()->section.set(StudioSection::docs);
    QTest::mouseClick(docs.findChild<QPushButton*>("docs-open-in-explorer"), Qt::LeftButton);
    EXPECT_EQ(model()->section.get(), StudioSection::explorer);
    EXPECT_EQ(model()->explorer->request.get().pathValues.at("address"), "Sheet1!A1:B10");
    service->shutdown();
}

// "Open in API Explorer" carries the window's workbook into the request, wherever the route takes it:
// the path of a workbook's route, the body of a command that names its workbook there.
TEST_F(Studio, OpenInTheExplorerCarriesTheWindowsWorkbook) {
    auto service = runningService();
    const DiduzCommands::WorkbookID mine{"wb_mine"};
    AutomationStudio::workbookResolver() = [&](const DiduzUI::WorkbookSession&) {
        return std::optional(mine);
    };
    DocsView docs(model(), service);
    docs.show();
    auto& explorer = *model()->explorer;
    for (const auto* signature : {"POST /v1/formulas/validate", "PUT /v1/workbooks/{id}/ranges/{address}"}) {
        model()->section.set(StudioSection::docs);
        model()->docs->selected.set(signature);
        QTest::mouseClick(docs.findChild<QPushButton*>("docs-open-in-explorer"), Qt::LeftButton);
        ASSERT_EQ(explorer.selected.get(), std::optional<std::string>(signature));
        const auto& path = explorer.request.get().pathValues;
        const auto& form = explorer.form.get();
        const bool inPath = path.contains("id") && path.at("id") == "wb_mine";
        const bool inBody = form.contains("workbook") && form.at("workbook") == "wb_mine";
        EXPECT_TRUE(inPath || inBody) << signature;
    }
    EXPECT_EQ(explorer.request.get().pathValues.at("id"), "wb_mine");
    service->shutdown();
}

// The preview hooks prepare each tab as a user would have left it; without a service only the Logs and
// documentation hooks act.
TEST_F(Studio, PreviewHooksPrepareTheTabs) {
    namespace P = StudioPreviews;
    const std::string route = "PUT /v1/workbooks/{id}/ranges/{address}";
    bool answered = false;
    P::previewExplorer(session, route, {{"address", "B2"}}, {}, true);
    P::previewSend(session, [&] { answered = true; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(model()->explorer->selected.get(), std::nullopt);
    P::previewLogs(session, true);
    EXPECT_EQ(model()->logs->kind.get(), LogsModel::Kind::requests);
    P::previewDocs(session, route);
    EXPECT_EQ(model()->docs->selected.get(), route);

    auto service = runningService();
    // A route no table has changes nothing.
    P::previewExplorer(session, "PUT /v1/nowhere", {{"address", "B2"}}, {}, true);
    EXPECT_EQ(model()->explorer->selected.get(), std::nullopt);
    // Path values win, including one the route does not use; form values merge over the form.
    P::previewExplorer(session, route, {{"address", "B2"}, {"id", "wb_none"}, {"extra", "x"}},
                       {{"values", "[[1,2]]"}}, true);
    const auto& explorer = *model()->explorer;
    EXPECT_EQ(explorer.selected.get(), std::optional<std::string>(route));
    EXPECT_EQ(explorer.request.get().pathValues.at("address"), "B2");
    EXPECT_EQ(explorer.request.get().pathValues.at("extra"), "x");
    EXPECT_TRUE(explorer.request.get().preview);
    EXPECT_EQ(explorer.form.get().at("values"), "[[1,2]]");
    answered = false;
    P::previewSend(session, [&] { answered = true; });
    EXPECT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_NE(explorer.response.get(), nullptr);

    answered = false;
    P::previewConsole(session, "workbook.list", [&] { answered = true; });
    EXPECT_TRUE(spinUntil([&] { return answered; }));
    ASSERT_FALSE(model()->console->entries().empty());
    EXPECT_EQ(model()->console->inFlight(), 0u);
    P::previewConsoleInput(session, "range.wri");
    EXPECT_EQ(model()->console->input.get(), "range.wri");
    EXPECT_FALSE(model()->console->completion.get().candidates.empty());
    service->shutdown();
}

TEST_F(Studio, SettingsRefuseAnInvalidOriginInPlaceAndGrantChosenFolders) {
    auto service = runningService();
    APISettingsSections page(service);
    page.chooseFolder = [&](const QString&) { return std::optional(home.path); };
    page.show();
    auto* field = page.findChild<QLineEdit*>("settings-origin-field");
    QTest::keyClicks(field, "http://localhost:5173/path");
    EXPECT_FALSE(page.allowOrigin());
    EXPECT_TRUE(page.findChild<QLabel*>("settings-origin-problem")->isVisible());
    EXPECT_EQ(field->text(), "http://localhost:5173/path") << "the text stays to be corrected";
    EXPECT_TRUE(service->allowedOrigins().empty());
    field->setText(" HTTP://localhost:5173 ");
    EXPECT_TRUE(page.allowOrigin());
    EXPECT_EQ(service->allowedOrigins(), std::vector<std::string>{"http://localhost:5173"});
    EXPECT_FALSE(page.findChild<QLabel*>("settings-origin-problem")->isVisible());
    QTest::mouseClick(page.findChild<QPushButton*>("settings-grant-write"), Qt::LeftButton);
    ASSERT_EQ(service->grants().size(), 1u);
    EXPECT_EQ(service->grants()[0].access, DiduzAPIHost::FolderGrant::Access::readWrite);
    page.revoke("tok_missing");
    EXPECT_TRUE(page.findChild<QLabel*>("settings-token-problem")->isVisible());
    service->shutdown();
}

TEST_F(Studio, SettingsRotateOrRevokeAnActiveTokenAndDeleteOnlyARevokedOne) {
    auto service = runningService();
    APISettingsSections page(service);
    page.show();
    EXPECT_TRUE(page.findChild<QLabel*>("settings-no-token")->isVisible());
    const auto token = service->createToken("Build bot", {AutomationHTTP::TokenScope::workbookRead});
    page.refresh();
    EXPECT_FALSE(page.findChild<QLabel*>("settings-no-token")->isVisible());
    auto row = [&] { return page.findChild<QWidget*>("token-row-Build bot"); };
    ASSERT_NE(row(), nullptr);
    // The row is named by its client and state, and shows the token's id, creation, last use and expiry.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row())->text(QAccessible::Name),
              "Token Build bot, Active");
    auto text = [&](const char* name) { return row()->findChild<QLabel*>(name)->text(); };
    EXPECT_EQ(text("token-id"), QString::fromStdString(token.record.id));
    EXPECT_TRUE(row()->findChild<QLabel*>("token-id")->textInteractionFlags() & Qt::TextSelectableByMouse)
        << "the id can be copied";
    EXPECT_TRUE(text("token-created").startsWith("Created ")) << text("token-created").toStdString();
    EXPECT_GT(text("token-created").size(), QString("Created ").size());
    EXPECT_EQ(text("token-last-used"), "Last used: Never");
    EXPECT_EQ(text("token-expiry"), "No expiry");
    EXPECT_EQ(text("token-scopes"), "workbook:read");
    // Active: Rotate and Revoke, no Delete.
    EXPECT_NE(row()->findChild<QPushButton*>("token-rotate"), nullptr);
    EXPECT_NE(row()->findChild<QPushButton*>("token-revoke"), nullptr);
    EXPECT_EQ(row()->findChild<QPushButton*>("token-delete"), nullptr);
    page.revoke(token.record.id);
    QCoreApplication::processEvents();
    ASSERT_NE(row(), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row())->text(QAccessible::Name),
              "Token Build bot, Revoked");
    EXPECT_EQ(row()->findChild<QPushButton*>("token-rotate"), nullptr);
    EXPECT_EQ(row()->findChild<QPushButton*>("token-revoke"), nullptr);
    auto* remove = row()->findChild<QPushButton*>("token-delete");
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(service->tokens()->empty());
    EXPECT_TRUE(page.findChild<QLabel*>("settings-no-token")->isVisible());
    service->shutdown();
}

// With hundreds of tokens the page's poll builds no row anew: a client's use of its token rewrites that
// row's last use in place, a revocation rebuilds only the revoked token's row, and the creation date uses
// the short time style (no seconds).
TEST_F(Studio, SettingsKeepTheRowsOfHundredsOfTokensAndRebuildOnlyAChangedOne) {
    auto service = runningService();
    std::vector<AutomationHTTP::IssuedToken> issued;
    for (int i = 0; i < 300; ++i)
        issued.push_back(
            service->createToken("Client " + std::to_string(i), {AutomationHTTP::TokenScope::workbookRead}));
    APISettingsSections page(service);
    page.show();
    const auto rows = [&] {
        QSet<QWidget*> out;
        for (auto* w : page.findChildren<QWidget*>(QRegularExpression("^token-row-"))) out.insert(w);
        return out;
    };
    const auto before = rows();
    ASSERT_EQ(before.size(), 300);
    const auto label = [&](const QString& client, const char* name) {
        return page.findChild<QWidget*>("token-row-" + client)->findChild<QLabel*>(name)->text();
    };
    EXPECT_EQ(label("Client 7", "token-last-used"), "Last used: Never");
    const QString created = label("Client 7", "token-created");
    EXPECT_EQ(created, "Created " + QString::fromStdString(StudioFormat::date(
                                        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                                            issued[7].record.createdAt))));
    EXPECT_FALSE(QRegularExpression(R"(\d:\d\d:\d\d)").match(created).hasMatch()) << created.toStdString();

    // Client 7 calls the API with its token.
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(service->status().port);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string head =
        "GET /v1/workbooks HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service->status().port) +
        "\r\nAuthorization: Bearer " + issued[7].token + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(peer, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    const auto used = [&] {
        for (const auto& t : *service->tokens())
            if (t.id == issued[7].record.id) return t.lastUsedAt.has_value();
        return false;
    };
    EXPECT_TRUE(spinUntil(used));
    ::close(peer);
    page.refresh();
    EXPECT_EQ(rows(), before) << "no row was built anew";
    EXPECT_EQ(label("Client 7", "token-last-used"), "Last used: Just now");

    page.revoke(issued[3].record.id);
    QCoreApplication::processEvents();
    const auto after = rows();
    ASSERT_EQ(after.size(), 300);
    EXPECT_EQ((after - before).size(), 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page.findChild<QWidget*>("token-row-Client 3"))
                  ->text(QAccessible::Name),
              "Token Client 3, Revoked");
    // Newest first (the reverse of the service's list), as before.
    auto* list = page.findChild<QWidget*>("settings-tokens");
    ASSERT_NE(list, nullptr);
    const auto tokens = service->tokens();
    ASSERT_EQ(list->layout()->count(), static_cast<int>(tokens->size()));
    for (int i = 0; i < list->layout()->count(); ++i)
        EXPECT_EQ(list->layout()->itemAt(i)->widget()->objectName(),
                  "token-row-" + QString::fromStdString(
                                     (*tokens)[tokens->size() - 1 - static_cast<std::size_t>(i)].clientName))
            << i;
    service->shutdown();
}

// How many pixels of `image` inside `box` are within a small distance of `color`.
int pixelsNear(const QImage& image, const QRect& box, const QColor& color) {
    int n = 0;
    const QRect in = box.intersected(image.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                                           std::abs(c.blue() - color.blue()) <
                                       60)
                ++n;
        }
    return n;
}

int openConnection(std::uint16_t port, const std::string& request) {
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(peer, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    return peer;
}

// A connected program reads the same on the settings page and in the Clients tab: the link symbol in the
// success colour (radio waves while it holds an event stream), its name, its peer in monospaced type,
// its last route and its count, heard as one element. The origins warning carries its symbol.
TEST_F(Studio, ConnectionRowsShowTheirSymbolAndMonospacedPeerAndTheOriginsWarningItsSymbol) {
    AutomationHTTP::ConnectedClient streaming;
    streaming.isStreaming = true;
    EXPECT_STREQ(ConnectionRow::symbol(AutomationHTTP::ConnectedClient{}), "link");
    EXPECT_STREQ(ConnectionRow::symbol(streaming), "dot.radiowaves.left.and.right");
    auto service = runningService();
    APISettingsSections page(service);
    page.show();
    ClientsView clients(model(), service);
    clients.show();
    const int peer =
        openConnection(service->status().port, "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QColor success = StudioWidgets::color(DiduzUI::ZELK::Palette::success());
    for (QWidget* surface : {static_cast<QWidget*>(&page), static_cast<QWidget*>(&clients)}) {
        ConnectionRow* row = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            page.refresh();
            clients.refresh();
            const auto rows = surface->findChildren<ConnectionRow*>();
            row = rows.size() == 1 ? rows[0] : nullptr;
            return row && row->accessibleName().endsWith("1 request(s)");
        })) << surface->objectName().toStdString();
        const auto shown = *service->clients();
        ASSERT_EQ(shown.size(), 1u);
        const QImage symbol = row->findChild<QLabel*>("connection-symbol")->pixmap().toImage();
        EXPECT_GT(pixelsNear(symbol, symbol.rect(), success), 10)
            << "the link is drawn in the success colour";
        auto* peerText = row->findChild<QLabel*>("connection-peer");
        EXPECT_EQ(peerText->text(), QString::fromStdString(shown[0].peer));
        EXPECT_TRUE(QFontInfo(peerText->font()).fixedPitch());
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(row);
        EXPECT_EQ(heard->childCount(), 0);
        EXPECT_EQ(heard->text(QAccessible::Name).toStdString(),
                  "Not authenticated, " + shown[0].peer + ", " +
                      (shown[0].lastRoute ? *shown[0].lastRoute + ", " : "") + "1 request(s)");
    }
    ::close(peer);
    auto* warning = page.findChild<QLabel*>("settings-origins-warning-symbol");
    ASSERT_NE(warning, nullptr);
    const QImage triangle = warning->pixmap().toImage();
    EXPECT_GT(pixelsNear(triangle, triangle.rect(), StudioWidgets::color(DiduzUI::ZELK::Palette::warning())),
              10);
    auto* text = page.findChild<QLabel*>("settings-origins-warning");
    EXPECT_NE(text->palette().color(QPalette::WindowText), text->palette().color(QPalette::PlaceholderText))
        << "the warning reads in the text's own colour";
    service->shutdown();
}

// The Clients tab lists one row per token, newest first, each with the actions of its state; a click on a
// row picks it (tinted, with the accent bar, and reported picked to a screen reader) and narrows the
// requests, a second click lets it go, and a screen reader's press does the same.
TEST_F(Studio, ClientsListEachTokenAsARowWithItsOwnActionsAndPickARowByAClick) {
    auto service = runningService();
    const auto first = service->createToken("First", {AutomationHTTP::TokenScope::workbookRead});
    const auto second = service->createToken("Second", {AutomationHTTP::TokenScope::workbookRead});
    const auto third = service->createToken("Third", {AutomationHTTP::TokenScope::workbookRead});
    service->revokeToken(first.record.id);
    ClientsView clients(model(), service);
    clients.resize(1200, 700);
    clients.show();
    clients.confirmRevoke = [](const std::string&) { return true; };
    const auto row = [&](const QString& client) {
        return clients.findChild<TokenRow*>("token-row-" + client);
    };
    using Actions = std::tuple<bool, bool, bool>;  // Rotate, Revoke, Delete
    // The rows from the top down with their buttons; the service's list is oldest first.
    const auto check = [&](const std::map<std::string, Actions>& want) {
        QCoreApplication::processEvents();
        auto rows = clients.findChildren<TokenRow*>();
        std::sort(rows.begin(), rows.end(),
                  [](auto* a, auto* b) { return a->parentWidget()->y() < b->parentWidget()->y(); });
        std::vector<std::string> order;
        for (auto* r : rows) {
            const std::string client = r->objectName().toStdString().substr(std::string("token-row-").size());
            order.push_back(client);
            ASSERT_TRUE(want.contains(client)) << client;
            EXPECT_EQ((Actions{r->findChild<QPushButton*>("token-rotate") != nullptr,
                               r->findChild<QPushButton*>("token-revoke") != nullptr,
                               r->findChild<QPushButton*>("token-delete") != nullptr}),
                      want.at(client))
                << client;
        }
        std::vector<std::string> newestFirst;
        for (const auto& t : *service->tokens()) newestFirst.insert(newestFirst.begin(), t.clientName);
        EXPECT_EQ(order, newestFirst);
    };
    const Actions active{true, true, false}, gone{false, false, true};
    check({{"Third", active}, {"Second", active}, {"First", gone}});

    const auto picked = [&](const QString& client) {
        const auto state = QAccessible::queryAccessibleInterface(row(client))->state();
        EXPECT_TRUE(state.selectable);
        return bool(state.selected);
    };
    QWidget* item = row("Second")->parentWidget();
    const QImage unpicked = item->grab().toImage();
    QTest::mouseClick(row("Second")->findChild<QLabel*>("token-scopes"), Qt::LeftButton);
    EXPECT_EQ(model()->clientsSelection.get(), second.record.id);
    EXPECT_TRUE(picked("Second"));
    EXPECT_FALSE(picked("Third"));
    const QColor accent = StudioWidgets::color(DiduzUI::ZELK::Palette::accent());
    const QImage shot = item->grab().toImage();
    EXPECT_GE(pixelsNear(shot, QRect(0, 0, 2, shot.height()), accent), shot.height())
        << "the 2-point accent bar";
    EXPECT_NE(shot.pixelColor(6, shot.height() / 2), unpicked.pixelColor(6, unpicked.height() / 2))
        << "the tinted row";
    EXPECT_EQ(clients.findChild<QLabel*>("clients-requests-title")->text(),
              QString::fromUtf8("Recent requests of \u201CSecond\u201D"));
    QTest::mouseClick(row("Second")->findChild<QLabel*>("token-scopes"), Qt::LeftButton);
    EXPECT_EQ(model()->clientsSelection.get(), std::nullopt);
    EXPECT_FALSE(picked("Second"));
    QAccessible::queryAccessibleInterface(row("Third"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model()->clientsSelection.get(), third.record.id);
    EXPECT_TRUE(picked("Third"));

    // Each row's own buttons act on its token: Revoke (after the question), then Delete at once. Only the
    // changed token's row is built anew; the others stay as they were, the picked one still picked.
    const QPointer<TokenRow> kept = row("Second"), alsoKept = row("First");
    QTest::mouseClick(row("Third")->findChild<QPushButton*>("token-revoke"), Qt::LeftButton);
    check({{"Third", gone}, {"Second", active}, {"First", gone}});
    EXPECT_EQ(row("Second"), kept.data());
    EXPECT_EQ(row("First"), alsoKept.data());
    EXPECT_TRUE(picked("Third")) << "the revoked token's new row is still the picked one";
    QTest::mouseClick(row("First")->findChild<QPushButton*>("token-delete"), Qt::LeftButton);
    check({{"Third", gone}, {"Second", active}});
    EXPECT_EQ(row("Second"), kept.data());
    EXPECT_EQ(service->tokens()->size(), 2u);
    service->shutdown();
}

// The change table draws each author as the capsule of its kind's colour and symbol, and a failed line's
// mark in the danger colour (a preview line's chip in the secondary accent).
TEST_F(Studio, ChangeTableDrawsTheAuthorsBadgeAndTheFailedMarkInTheirColours) {
    using K = DiduzCommands::CommandActor::Kind;
    using C = DiduzUI::DynamicColor;
    struct Case {
        K kind;
        C badge;
        bool failed, preview;
    };
    const std::vector<Case> cases{
        {K::ui, DiduzUI::ZELK::Palette::textSecondary(), false, false},
        {K::cli, C::twoWay(0x0E7490, 0x22D3EE), true, false},
        {K::api, C::twoWay(0xB45309, 0xFBBF24), false, true},
        {K::agent, C::twoWay(0x9333EA, 0xC792FF), false, false},
        {K::applescript, C::twoWay(0x2563EB, 0x7AA9FF), false, false},
        {K::shortcuts, C::twoWay(0xBE185D, 0xFF7EB6), true, true},
        {K::workflow, C::twoWay(0x12925A, 0x34D399), false, false},
    };
    std::vector<ChangeLine> lines;
    for (const auto& c : cases) {
        ChangeLine l;
        l.id = static_cast<std::int64_t>(lines.size());
        l.time = std::chrono::system_clock::now();
        l.actor = DiduzCommands::CommandActor::make(c.kind, "id");
        l.actorName = ActorNames::name(l.actor, std::nullopt);
        l.command = "range.write";
        l.summary = "Wrote 1 cell";
        l.failed = c.failed, l.preview = c.preview;
        lines.push_back(l);
    }
    ChangeTable table(nullptr);
    table.resize(900, 320);
    table.show();
    table.setLines(lines);
    const QImage shot = table.viewport()->grab().toImage();
    const QColor danger = StudioWidgets::color(DiduzUI::ZELK::Palette::danger());
    const QColor chip = StudioWidgets::color(DiduzUI::ZELK::Palette::accentSecondary());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int r = static_cast<int>(i);
        const QRect author = table.visualRect(table.model()->index(r, 1));
        const QRect what = table.visualRect(table.model()->index(r, 4));
        EXPECT_GT(pixelsNear(shot, author, StudioWidgets::color(cases[i].badge)), 20) << "badge of row " << i;
        EXPECT_EQ(pixelsNear(shot, what, danger) > 10, cases[i].failed) << "failed mark of row " << i;
        EXPECT_EQ(pixelsNear(shot, what, chip) > 10, cases[i].preview) << "preview chip of row " << i;
    }
    EXPECT_EQ(table.topLevelItem(1)->text(4), "Wrote 1 cell")
        << "the summary as it is, the marks drawn beside it";
}
}  // namespace

namespace docs {

// A service over `registry`, stopped: the pages show the configured port.
std::shared_ptr<DiduzAPIHost::AutomationAPIService> stoppedService(const std::filesystem::path& folder,
                                                                   std::shared_ptr<DiduzCommands::DiduzCommandRegistry> registry,
                                                                   std::int64_t port = 47999) {
    auto center = DiduzHost::CommandCenter::make(std::move(registry), {}, 10, 10, Platform::MainQueue::main());
    auto service = DiduzAPIHost::AutomationAPIService::make(
        center, {folder, DiduzAPIHost::AutomationPreferences::inMemory({{"enabled", false}, {"port", port}}), {}, 47821, {}},
        Platform::MainQueue::main());
    return service;
}

// The shown page read part by part, as a screen reader reads it: the name of each text, in the page's order.
QString pageText(DocsView& view) {
    QStringList parts;
    for (auto* label : view.findChild<QScrollArea*>("docs-guide")->widget()->findChildren<QLabel*>())
        parts << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
    return parts.join('\n');
}

}  // namespace docs

TEST_F(Studio, GuidePagesShowTheLiveAPIAndTheCommandLayersCodes) {
    auto service = runningService();
    const auto port = service->status().port;
    DocsView view(model(), service);
    const auto& table = service->api()->table();

    // Overview: the chips count what the running API has, the address is the running port's.
    QString page = docs::pageText(view);
    for (const QString& part : {QString("Version 1.0.0"), QString("Endpoints %1").arg(table.routes().size()),
                                QString("Commands %1").arg(center->registry()->count()), QString("http://127.0.0.1:%1").arg(port),
                                QString("Answers"), QString("\"ok\": true,  \"result\""), QString("Preview, revisions and long operations"),
                                QString("curl -sS http://127.0.0.1:%1/v1/workbooks \\").arg(port)})
        EXPECT_TRUE(page.contains(part)) << part.toStdString() << "\n" << page.toStdString();
    EXPECT_EQ(page.contains("Endpoints left out"), !table.skipped().empty());
    EXPECT_TRUE(page.contains("The /v1/ai endpoints are not offered")) << "no AI services were given";

    // Errors: every code of the command layer in its order, with the status the API answers for it.
    model()->docs->selected.set("errors");
    page = docs::pageText(view);
    qsizetype at = 0;
    for (const auto code : DiduzCommands::DiduzCommandError::allCodes()) {
        const QString row = QString::fromStdString(std::string(DiduzCommands::DiduzCommandError::rawValue(code))) + "\n" +
                            QString::number(DiduzAutomationServer::DiduzAPIErrors::status(code).code);
        const auto found = page.indexOf(row, at);
        ASSERT_GE(found, at) << row.toStdString() << " in order\n" << page.toStdString();
        at = found + 1;
    }
    for (const char* row : {"cancelled\n499", "unsupported\n501", "internal\n500"}) EXPECT_TRUE(page.contains(row)) << row;

    // Console grammar: the eleven lines verbatim, each with its explanation.
    model()->docs->selected.set("console");
    page = docs::pageText(view);
    ASSERT_EQ(ConsoleTexts::grammar().size(), 11u);
    qsizetype after = 0;
    for (const auto& [example, explanation] : ConsoleTexts::grammar()) {
        const auto line = page.indexOf(QString::fromStdString(example), after);
        const auto meaning = page.indexOf(QString::fromStdString(explanation), line);
        EXPECT_TRUE(line >= 0 && meaning > line) << example << ", then its explanation";
        after = std::max(after, meaning);
    }
    // Scopes: the display order, admin:manage last, sensitive ones marked.
    model()->docs->selected.set("scopes");
    page = docs::pageText(view);
    EXPECT_LT(page.indexOf("workbook:read\n"), page.indexOf("workbook:write\n"));
    EXPECT_LT(page.indexOf("ai:run\n"), page.indexOf("admin:manage\n"));
    EXPECT_TRUE(page.contains(QString::fromUtf8("\u26A0 python:execute")));
    service->shutdown();
}

TEST_F(Studio, OverviewOfAStoppedServerListsTheEndpointsWhoseCommandIsMissing) {
    auto registry = std::make_shared<DiduzCommands::DiduzCommandRegistry>();
    for (auto& command : DiduzCommands::StandardCommands::all())
        if (command->descriptor().id != "range.read") registry->add(command);
    auto service = docs::stoppedService(home.path / "Partial", registry);
    AutomationStudio::install(service);
    DocsView view(model(), service);
    const QString page = docs::pageText(view);
    EXPECT_TRUE(page.contains("http://127.0.0.1:47999")) << "stopped: the configured port";
    ASSERT_TRUE(page.contains("Endpoints left out")) << page.toStdString();
    EXPECT_TRUE(page.contains(QString::fromUtf8(" \u2014 the command range.read is not registered"))) << page.toStdString();
    service->shutdown();
}

TEST_F(Studio, EndpointChipsComeFromTheRouteAndTheCommandsMetadata) {
    auto service = runningService();
    const auto& routes = service->api()->table().routes();
    auto route = routes.front();
    using AutomationHTTP::TokenScope;
    DiduzCommands::CommandDescriptor reader;
    reader.id = "range.read";
    reader.sideEffect = DiduzCommands::CommandSideEffect::readOnly;
    reader.supportsPreview = true;  // a preview of a read changes nothing: no chip
    DiduzCommands::CommandDescriptor writer;
    writer.id = "range.write";
    writer.sideEffect = DiduzCommands::CommandSideEffect::mutatesWorkbook;
    writer.supportsPreview = writer.supportsUndo = writer.supportsTransaction = true;
    DiduzCommands::CommandDescriptor runner;
    runner.id = "python.run";
    runner.sideEffect = DiduzCommands::CommandSideEffect::executesCode;
    runner.isCancellable = true;
    struct Case {
        AutomationHTTP::RouteAccess access;
        const DiduzCommands::CommandDescriptor* descriptor;
        std::vector<std::string> texts;
    } cases[] = {
        {AutomationHTTP::RouteAccess::anyone(), nullptr, {"none (anonymous)"}},
        {AutomationHTTP::RouteAccess::authenticated({}), nullptr, {"any valid token"}},
        {AutomationHTTP::RouteAccess::authenticated({TokenScope::workbookWrite, TokenScope::workbookRead}), &reader,
         {"workbook:read", "workbook:write", "range.read", "Read-only"}},
        {AutomationHTTP::RouteAccess::authenticated({TokenScope::workbookWrite}), &writer,
         {"workbook:write", "range.write", "Changes the workbook", "Preview", "Undoable", "Transaction step"}},
        {AutomationHTTP::RouteAccess::authenticated({TokenScope::pythonExecute}), &runner,
         {"python:execute", "python.run", "Runs code", "Cancellable"}},
    };
    for (const auto& c : cases) {
        route.access = c.access;
        std::vector<std::string> texts;
        for (const auto& [text, symbol] : endpointChips(route, c.descriptor)) texts.push_back(text);
        EXPECT_EQ(texts, c.texts);
    }
    // The console line names the required members only, quoting a text with blanks.
    DiduzCommands::CommandDescriptor query;
    query.id = "data.query";
    using DiduzCommands::CommandSchema;
    query.inputSchema = CommandSchema::object({CommandSchema::Property::required("sql", CommandSchema::string()),
                                               CommandSchema::Property::optional("note", CommandSchema::string()),
                                               CommandSchema::Property::required("name", CommandSchema::string())});
    EXPECT_EQ(consoleExample(query), "data.query sql=\"SELECT * FROM data LIMIT 10\" name=Example");
    // A real page shows them, with its parameters, body and console line.
    DocsView view(model(), service);
    model()->docs->selected.set("PUT /v1/workbooks/{id}/ranges/{address}");
    const QString page = docs::pageText(view);
    for (const char* part : {"Changes the workbook", "Undoable", "Path parameters", "{address}", "Body", "result.output"})
        EXPECT_TRUE(page.contains(part)) << part << "\n" << page.toStdString();
    EXPECT_TRUE(page.endsWith("The same in the Console\nrange.write")) << page.toStdString();
    service->shutdown();
}

// A screen reader moves through an endpoint's page by its headings and reads each part on its own: the
// method and path, the summary, each block's title; a required member says so.
TEST_F(Studio, AReaderMovesThroughAnEndpointPageByItsHeadings) {
    auto service = runningService();
    DocsView view(model(), service);
    model()->docs->selected.set("PUT /v1/workbooks/{id}/ranges/{address}");
    QStringList headings;
    QStringList names;
    for (auto* label : view.findChild<QScrollArea*>("docs-guide")->widget()->findChildren<QLabel*>()) {
        auto* reader = QAccessible::queryAccessibleInterface(label);
        names << reader->text(QAccessible::Name);
        if (reader->role() == QAccessible::Heading) headings << reader->text(QAccessible::Name);
    }
    const QStringList columns{"Member", "Type", "Description"};
    EXPECT_EQ(headings,
              QStringList({"PUT /v1/workbooks/{id}/ranges/{address}", "Write cells", "Path parameters"}) +
                  columns + QStringList({"Body"}) + columns + QStringList({"result.output"}) + columns +
                  QStringList({"Example"}));
    for (const char* part : {"{address}, required", "values", "workbook:write", "Transaction step"})
        EXPECT_TRUE(names.contains(part)) << part << "\n" << names.join('\n').toStdString();
    EXPECT_EQ(view.findChild<QLineEdit*>("docs-search")->accessibleName(), "Search the reference");
    service->shutdown();
}

// The reference's search finds a command's routes by the names of the command's input members, in any
// case, as well as by their other texts; a native route has no members to be found by.
TEST_F(Studio, TheReferencesSearchFindsACommandByItsInputMembers) {
    auto service = runningService();
    DocsView view(model(), service);
    view.show();
    auto& sidebar = *view.findChild<QListWidget*>("docs-sidebar");
    const auto listed = [&](const char* search) {
        view.findChild<QLineEdit*>("docs-search")->setText(search);
        std::set<std::string> commands;
        for (int i = 0; i < sidebar.count(); ++i) {
            const QString id = sidebar.item(i)->data(Qt::UserRole + 1).toString();
            if (id.isEmpty()) continue;  // a group's header
            const auto* route = DocsModel::route(service->api()->table(), id.toStdString());
            commands.insert(route && route->binding() ? route->binding()->command : "native " + route->path);
        }
        return commands;
    };
    const struct {
        const char* search;
        std::set<std::string> commands;
    } cases[] = {
        {"maxCells", {"range.read"}},
        {"  GRANDTOTALS\t", {"pivot.create"}},
        {"grandTotals pivot", {}},  // the members come last, after the method
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(listed(c.search), c.commands);
        EXPECT_EQ(view.findChild<QLabel*>("docs-nothing-matches")->isVisibleTo(&view), c.commands.empty());
    }
    // The texts are searched as one: a query may run from the tag into the method.
    EXPECT_TRUE(listed("data post").contains("pivot.create"));
    service->shutdown();
}

// The overview follows the server while it is shown: started, it names the port the server listens on.
TEST_F(Studio, TheOverviewFollowsAServerStartedWhileItIsShown) {
    auto service = docs::stoppedService(home.path / "Later", DiduzCommands::DiduzCommandRegistry::standard(), 0);
    AutomationStudio::install(service);
    DocsView view(model(), service);
    view.show();
    EXPECT_TRUE(docs::pageText(view).contains("http://127.0.0.1:0\n")) << "stopped: the configured port";
    const auto started = service->setEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return service->status().isRunning(); }));
    const QString address = QString("http://127.0.0.1:%1").arg(service->status().port);
    EXPECT_TRUE(spinUntil([&] { return docs::pageText(view).contains(address); }, 3000))
        << docs::pageText(view).toStdString();
    service->shutdown();
}


// The time columns of the request and change tables show every digit: the column is at least as wide as
// the time in the cell's font with the cell's padding.
TEST_F(Studio, ActivityTablesTimeColumnsShowTheWholeTime) {
    std::vector<AutomationHTTP::AuditEntry> entries(1);
    entries[0].time = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    entries[0].method = "GET", entries[0].route = "/v1/status", entries[0].status = 200;
    RequestTable requests(true);
    requests.setEntries(entries);
    std::vector<ChangeLine> lines(1);
    lines[0].time = std::chrono::system_clock::now();
    lines[0].actorName = "script", lines[0].command = "range.write";
    ChangeTable changes(nullptr);
    changes.setLines(lines);
    for (QTreeWidget* table : {static_cast<QTreeWidget*>(&requests), static_cast<QTreeWidget*>(&changes)}) {
        table->resize(900, 200);
        table->show();
        const QTreeWidgetItem* row = table->topLevelItem(0);
        ASSERT_NE(row, nullptr);
        const int needed = QFontMetrics(row->font(0)).horizontalAdvance(row->text(0)) + 12;  // 6 each side
        EXPECT_GE(table->columnWidth(0), needed) << table->objectName().toStdString() << " " << row->text(0).toStdString();
    }
}

// In a narrow pane the route (or what changed) is shortened, never the columns after it: every column
// ends inside the table, and with room enough the long text has its whole width.
TEST_F(Studio, ActivityTablesShortenTheLongColumnAndKeepTheOthersInView) {
    std::vector<AutomationHTTP::AuditEntry> entries(1);
    entries[0].time = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    entries[0].method = "PUT", entries[0].status = 200, entries[0].durationMs = 12;
    entries[0].route = "/v1/workbooks/{id}/sheets/{sheet}/tables/{table}/columns/{column}/ranges/{address}";
    RequestTable requests(true);
    requests.setEntries(entries);
    std::vector<ChangeLine> lines(1);
    lines[0].time = std::chrono::system_clock::now();
    lines[0].actorName = "Console", lines[0].command = "range.write";
    lines[0].summary = "Wrote 1,200 cells over Data!A1:L100 and recalculated the 3,400 formulas that depend on them";
    ChangeTable changes(nullptr);
    changes.setLines(lines);
    for (auto [table, stretch, mode] : {std::tuple{static_cast<QTreeWidget*>(&requests), 3, Qt::ElideMiddle},
                                        std::tuple{static_cast<QTreeWidget*>(&changes), 4, Qt::ElideRight}}) {
        const std::string name = table->objectName().toStdString();
        EXPECT_EQ(table->textElideMode(), mode) << name;
        const int whole = QFontMetrics(table->topLevelItem(0)->font(stretch)).horizontalAdvance(table->topLevelItem(0)->text(stretch));
        table->resize(480, 200);
        table->show();
        QCoreApplication::processEvents();
        int right = 0;
        for (int c = 0; c < table->columnCount(); ++c)
            if (!table->isColumnHidden(c)) right = std::max(right, table->header()->sectionPosition(c) + table->columnWidth(c));
        EXPECT_LE(right, table->viewport()->width()) << name << ": the last column ends inside the table";
        EXPECT_LT(table->columnWidth(stretch), whole) << name << ": the long text is shortened";
        table->resize(1600, 200);
        QCoreApplication::processEvents();
        EXPECT_GT(table->columnWidth(stretch), whole) << name << ": with room it is whole";
    }
}

// A screen reader hears each row of the activity tables as one element with the row's whole label, the
// shown headings before them; the elements follow the rows when the table is refilled.
TEST_F(Studio, ActivityTableRowsAreOneElementEach) {
    const auto entry = [](std::string method, std::optional<std::string> route, std::int64_t status,
                          std::optional<std::string> client, std::optional<std::string> code) {
        AutomationHTTP::AuditEntry e;
        e.time = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        e.requestID = "req-" + std::to_string(status);
        e.method = std::move(method), e.route = std::move(route), e.status = status;
        e.clientName = std::move(client), e.errorCode = std::move(code);
        return e;
    };
    const std::vector<AutomationHTTP::AuditEntry> entries{
        entry("GET", "/v1/workbooks", 401, std::nullopt, "unauthorized"),
        entry("PUT", "/v1/workbooks/{id}/ranges/{range}", 200, "Build bot", std::nullopt),
        entry("POST", std::nullopt, 404, "Build bot", "not_found"),
        entry("POST", std::nullopt, 404, "Build bot", "not_found"),
    };
    const auto read = [](QWidget& table) {
        std::vector<std::tuple<QAccessible::Role, QString, QString>> out;
        QAccessibleInterface* at = QAccessible::queryAccessibleInterface(&table);
        for (int i = 0; i < at->childCount(); ++i) {
            QAccessibleInterface* c = at->child(i);
            EXPECT_EQ(at->indexOfChild(c), i);
            EXPECT_EQ(c->childCount(), 0) << "a row's cells are not elements of their own";
            EXPECT_EQ(c->parent()->object(), &table);
            out.emplace_back(c->role(), c->text(QAccessible::Name), c->text(QAccessible::Description));
        }
        return out;
    };
    using R = QAccessible::Role;
    for (const bool showClient : {true, false}) {
        RequestTable requests(showClient);
        requests.resize(900, 300);
        requests.show();
        requests.setEntries(entries);
        std::vector<std::tuple<QAccessible::Role, QString, QString>> want;
        for (const char* h : {"Time", "Client", "Method", "Route", "Status", "Duration"})
            if (showClient || std::string(h) != "Client") want.emplace_back(R::ColumnHeader, h, "");
        want.emplace_back(R::ListItem, "GET /v1/workbooks, 401, ", QString::fromUtf8("unauthorized \u00B7 req-401"));
        want.emplace_back(R::ListItem, "PUT /v1/workbooks/{id}/ranges/{range}, 200, Build bot", "req-200");
        want.emplace_back(R::ListItem, "POST , 404, Build bot", QString::fromUtf8("not_found \u00B7 req-404"));
        want.emplace_back(R::ListItem, "POST , 404, Build bot", QString::fromUtf8("not_found \u00B7 req-404"));
        EXPECT_EQ(read(requests), want) << "client column shown: " << showClient;
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&requests);
        EXPECT_EQ(table->role(), R::List);
        // Refilled with one entry, the table holds one row, and the element of an old row is gone.
        QAccessibleInterface* old = table->child(table->childCount() - 1);
        const QAccessible::Id oldId = QAccessible::uniqueId(old);
        requests.setEntries({entries[1]});
        EXPECT_EQ(QAccessible::accessibleInterface(oldId), nullptr);
        EXPECT_EQ(std::get<1>(read(requests).back()), "PUT /v1/workbooks/{id}/ranges/{range}, 200, Build bot");
        EXPECT_EQ(table->childCount(), (showClient ? 6 : 5) + 1);
    }
    // A failed line says "Failed" where its mark stands, before the summary; a preview line says
    // "Preview" after it, where its chip stands.
    std::vector<ChangeLine> lines(4);
    for (auto& l : lines) l.time = std::chrono::system_clock::now();
    lines[0].actorName = "Console", lines[0].command = "range.write", lines[0].summary = "1 cell";
    lines[1].actorName = QString::fromUtf8("API \u00B7 Build bot").toStdString(), lines[1].command = "workbook.save";
    lines[1].summary = "Saved", lines[1].failed = true, lines[1].errorCode = "file_access_denied";
    lines[2].actorName = "Console", lines[2].command = "range.clear", lines[2].summary = "Cleared 4 cells";
    lines[2].preview = true;
    lines[3].actorName = "Console", lines[3].command = "range.fill", lines[3].summary = "Filled 2 cells";
    lines[3].failed = lines[3].preview = true;
    ChangeTable changes(nullptr);
    changes.show();
    changes.setLines(lines);
    const auto heard = read(changes);
    ASSERT_EQ(heard.size(), 5u + 4u) << "five headings without the Workbook column, four rows";
    EXPECT_EQ(heard[5], std::tuple(R::ListItem, QString("Console, range.write, 1 cell"), QString("1 cell")));
    EXPECT_EQ(heard[6], std::tuple(R::ListItem, QString::fromUtf8("API \u00B7 Build bot, workbook.save, Failed, Saved"),
                                   QString("Saved (file_access_denied)")));
    EXPECT_EQ(std::get<1>(heard[7]), "Console, range.clear, Cleared 4 cells, Preview");
    EXPECT_EQ(std::get<1>(heard[8]), "Console, range.fill, Failed, Filled 2 cells, Preview");
}

namespace {

struct Spoken {
    QAccessible::Role role;
    QString name;
};

// Every element under `widget` as the accessibility tree offers it, depth first.
void spoken(QAccessibleInterface* at, std::vector<Spoken>& out) {
    if (!at) return;
    if (!at->state().invisible) out.push_back({at->role(), at->text(QAccessible::Name)});
    for (int i = 0; i < at->childCount(); ++i) spoken(at->child(i), out);
}
std::vector<Spoken> spoken(QWidget& widget) {
    std::vector<Spoken> out;
    spoken(QAccessible::queryAccessibleInterface(&widget), out);
    return out;
}

}  // namespace

// A screen reader reaches each part of a guide: its title and the titles of its blocks as headings, every
// paragraph, code block and table cell as text of its own, which the reader can select.
TEST_F(Studio, GuidePagesAreReadPartByPartWithTheirHeadings) {
    auto service = runningService();
    DocsView view(model(), service);
    view.resize(1200, 800);
    view.show();
    struct Case {
        std::string id;
        std::vector<QString> headings;
        std::vector<QString> texts;  // in the page's order
    } cases[] = {
        {"overview",
         {"Zelk Vedur Automation API", "Base URL", "Authentication", "Answers",
          "Preview, revisions and long operations", "First request"},
         {"The API is a projection of the app's commands onto HTTP",
          QString("http://127.0.0.1:%1").arg(service->status().port),
          "Authorization: Bearer zelk_<id>_<secret>", "export ZELK_DIDUZ_TOKEN=zelk_"}},
        {"errors",
         {"Errors", "Code", "HTTP status"},
         {"A failed request answers with ok: false", "invalid_input", "400", "cancelled", "499", "internal",
          "500", "Other codes come from the transport"}},
        {"console",
         {"Console grammar"},
         {"The Console and the Scripts tab", "range.read range=A1:C9", "A command, then name=value pairs",
          "# a note"}},
        {"scopes",
         {"Scopes"},
         {"Each token holds an exact set of scopes", "workbook:read",
          QString::fromUtf8("\u26A0 admin:manage")}},
    };
    for (const auto& c : cases) {
        model()->docs->selected.set(c.id);
        const auto elements = spoken(*view.findChild<QScrollArea*>("docs-guide")->widget());
        std::vector<QString> headings;
        for (const auto& e : elements)
            if (e.role == QAccessible::Heading) headings.push_back(e.name);
        EXPECT_EQ(headings, c.headings) << c.id;
        std::size_t at = 0;
        for (const auto& text : c.texts) {
            const auto found = std::find_if(
                elements.begin() + static_cast<std::ptrdiff_t>(at), elements.end(), [&](const Spoken& e) {
                    return e.role == QAccessible::StaticText && e.name.startsWith(text);
                });
            ASSERT_NE(found, elements.end())
                << c.id << ": " << text.toStdString() << " as a text of its own, in order";
            at = static_cast<std::size_t>(found - elements.begin()) + 1;
        }
        // Paragraphs and code can be selected and copied.
        for (auto* label : view.findChild<QScrollArea*>("docs-guide")->widget()->findChildren<QLabel*>()) {
            const auto name = label->text();
            if (name.startsWith("The API is a projection") || name.startsWith("http://127.0.0.1") ||
                name == "invalid_input" || name.startsWith("range.read range=")) {
                EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << name.toStdString();
            }
        }
    }
    service->shutdown();
}

// The menus of the Logs toolbar are named by their labels and give the chosen entry as their value.
TEST_F(Studio, LogsMenusAreNamedByTheirLabels) {
    auto service = runningService();
    LogsView logs(model(), service);
    logs.show();
    for (const auto& [id, name, value] :
         {std::tuple{"logs-kind", "Log", "Changes"}, std::tuple{"logs-status", "Status", "Every status"},
          std::tuple{"logs-client", "Client", "Every client"},
          std::tuple{"logs-actor", "Author", "Every author"}}) {
        auto* box = logs.findChild<QComboBox*>(id);
        ASSERT_NE(box, nullptr) << id;
        auto* at = QAccessible::queryAccessibleInterface(box);
        EXPECT_EQ(at->role(), QAccessible::ComboBox) << id;
        EXPECT_EQ(at->text(QAccessible::Name), name) << id;
        EXPECT_EQ(at->text(QAccessible::Value), value) << id;
        // A menu shown offers its list to choose from; one the chosen log hides offers none.
        ASSERT_EQ(at->childCount(), box->isVisibleTo(&logs) ? 1 : 0) << id << ": the list to choose from";
    }
    // The value follows the choice, the name stays.
    model()->logs->status.set(LogsModel::StatusFilter::serverError);
    auto* status = QAccessible::queryAccessibleInterface(logs.findChild<QComboBox*>("logs-status"));
    EXPECT_EQ(status->text(QAccessible::Name), "Status");
    EXPECT_EQ(status->text(QAccessible::Value), "5xx");
    // The two tables are named by what they list.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(logs.findChild<QWidget*>("change-table"))->text(QAccessible::Name), "Changes");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(logs.findChild<QWidget*>("request-table"))->text(QAccessible::Name), "API requests");
    service->shutdown();
}

// Each scope of the token sheet is read with what it allows, and at the sheet's first size that text wraps
// within the sheet instead of running off its right edge.
// Pickers are named by what they choose, lists by what they hold; a picker's choice is its value.
TEST_F(Studio, TokenPickerAndClientListsAreNamedForScreenReaders) {
    auto service = runningService();
    const auto token = service->createToken("Build bot", {AutomationHTTP::TokenScope::workbookRead});
    TokenSheet sheet(service, false);
    sheet.show();
    auto* expiry = QAccessible::queryAccessibleInterface(sheet.findChild<QComboBox*>("token-expiry"));
    EXPECT_EQ(expiry->text(QAccessible::Name), "Expiry");
    EXPECT_EQ(expiry->text(QAccessible::Value), "Never");
    ClientsView clients(model(), service);
    clients.show();
    const auto name = [&](const char* id) {
        return QAccessible::queryAccessibleInterface(clients.findChild<QWidget*>(id))->text(QAccessible::Name);
    };
    EXPECT_EQ(name("clients-tokens"), "Tokens");
    EXPECT_EQ(name("clients-connections"), "Live connections");
    EXPECT_EQ(name("request-table"), "Recent requests of every client");
    model()->clientsSelection.set(token.record.id);
    clients.refresh();
    EXPECT_EQ(name("request-table"), QString::fromUtf8("Recent requests of \u201CBuild bot\u201D"));
    service->shutdown();
}

TEST_F(Studio, TokenSheetScopesAreReadWithTheirDescriptionsAndFitTheSheet) {
    auto service = runningService();
    TokenSheet sheet(service, false);
    sheet.show();
    QCoreApplication::processEvents();
    auto* scroll = sheet.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "no sideways scroll";
    for (const auto scope : DiduzAPIHost::scopeDisplayOrder()) {
        const std::string raw(AutomationHTTP::toString(scope));
        auto* box = sheet.findChild<QCheckBox*>(QString::fromStdString("token-scope-" + raw));
        ASSERT_NE(box, nullptr) << raw;
        auto* at = QAccessible::queryAccessibleInterface(box);
        EXPECT_EQ(at->text(QAccessible::Name),
                  QString::fromStdString(DiduzAPIHost::isSensitive(scope) ? raw + " (sensitive)" : raw));
        EXPECT_EQ(at->text(QAccessible::Description),
                  QString::fromStdString(std::string(scopeDescription(scope))))
            << raw;
        auto* about = sheet.findChild<QLabel*>(QString::fromStdString("token-scope-about-" + raw));
        ASSERT_NE(about, nullptr) << raw;
        const QPoint right = about->mapTo(scroll->viewport(), QPoint(about->width(), 0));
        EXPECT_LE(right.x(), scroll->viewport()->width()) << raw << ": the description ends inside the sheet";
        // A click on the description ticks the scope, as a click on its name does.
        const bool was = box->isChecked();
        QTest::mouseClick(about, Qt::LeftButton);
        EXPECT_NE(box->isChecked(), was) << raw;
    }
}

namespace {

const Spoken* named(const std::vector<Spoken>& elements, const QString& name) {
    const auto it =
        std::find_if(elements.begin(), elements.end(), [&](const Spoken& e) { return e.name == name; });
    return it == elements.end() ? nullptr : &*it;
}

}  // namespace

// Both route lists, the documentation's sidebar and the explorer's, show each route's method as its
// tinted badge ("DEL" for DELETE, read whole) and read each row as the route; their group titles are
// headings, and the sidebar's guides carry their titles.
TEST_F(Studio, RouteListsShowMethodBadgesAndHeadedGroups) {
    auto service = runningService();
    DocsView docs(model(), service);
    docs.resize(1000, 700);
    docs.show();
    ExplorerView explorer(model(), service);
    explorer.resize(1200, 700);
    explorer.show();
    const auto& routes = service->api()->table().routes();
    const auto removal = std::find_if(routes.begin(), routes.end(),
                                      [](const auto& r) { return r.method.rawValue == "DELETE"; });
    ASSERT_NE(removal, routes.end());
    const auto health =
        std::find_if(routes.begin(), routes.end(), [](const auto& r) { return r.path == "/v1/health"; });
    ASSERT_NE(health, routes.end());
    std::size_t workbooks = 0;
    for (const auto& r : routes) workbooks += r.tag == "Workbooks";

    struct Case {
        const char* list;
        QString removalName, healthName, workbooksHeading;
    } cases[] = {
        {"docs-sidebar", QString::fromStdString("DELETE " + removal->path), "GET /v1/health", "Workbooks"},
        {"explorer-endpoints", QString::fromStdString("DELETE " + removal->path + ", " + removal->summary),
         QString::fromStdString("GET /v1/health, " + health->summary),
         QString("Workbooks, %1").arg(workbooks)},
    };
    for (const auto& c : cases) {
        auto* list = c.list == std::string("docs-sidebar") ? docs.findChild<QListWidget*>(c.list)
                                                           : explorer.findChild<QListWidget*>(c.list);
        ASSERT_NE(list, nullptr) << c.list;
        const auto elements = spoken(*list);
        const auto* row = named(elements, c.removalName);
        ASSERT_NE(row, nullptr) << c.list << ": " << c.removalName.toStdString();
        EXPECT_EQ(row->role, QAccessible::ListItem);
        ASSERT_NE(named(elements, c.healthName), nullptr) << c.list << ": " << c.healthName.toStdString();
        const auto* heading = named(elements, c.workbooksHeading);
        ASSERT_NE(heading, nullptr) << c.list << ": " << c.workbooksHeading.toStdString();
        EXPECT_EQ(heading->role, QAccessible::Heading);
        std::map<QString, QString> badges;  // shown text -> name read
        for (auto* badge : list->findChildren<QLabel*>("studio-method-badge")) {
            badges[badge->text()] = badge->accessibleName();
            EXPECT_EQ(badge->size(), QSize(40, 17));
        }
        EXPECT_EQ(badges["DEL"], "DELETE") << c.list;
        EXPECT_EQ(badges["GET"], "GET") << c.list;
        EXPECT_FALSE(badges.contains("DELETE")) << c.list;
    }
    // The guides come first in the sidebar, under their titles.
    auto* sidebar = docs.findChild<QListWidget*>("docs-sidebar");
    QStringList guides;
    for (int i = 0; i < 4; ++i)
        guides << QAccessible::queryAccessibleInterface(sidebar->itemWidget(sidebar->item(i)))
                      ->text(QAccessible::Name);
    EXPECT_EQ(guides, QStringList({"Overview and authentication", "Scopes", "Errors", "Console grammar"}));
    // The explorer's row says what access the route needs: none for the anonymous probe, else its scopes
    // in alphabetical order.
    {
        auto* list = explorer.findChild<QListWidget*>("explorer-endpoints");
        QString hint;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole + 1).toString() == "GET /v1/health")
                hint = QAccessible::queryAccessibleInterface(list->itemWidget(list->item(i)))
                           ->text(QAccessible::Description);
        EXPECT_EQ(hint, "Scopes: none (anonymous)");
    }
    const auto needs =
        std::find_if(routes.begin(), routes.end(), [](const auto& r) { return r.access.scopes.size() > 1; });
    if (needs != routes.end()) {
        std::vector<std::string> names;
        for (const auto scope : needs->access.scopes) names.emplace_back(AutomationHTTP::toString(scope));
        std::sort(names.begin(), names.end());
        QString expected = "Scopes: ";
        for (std::size_t i = 0; i < names.size(); ++i)
            expected += (i ? ", " : "") + QString::fromStdString(names[i]);
        auto* list = explorer.findChild<QListWidget*>("explorer-endpoints");
        bool found = false;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole + 1).toString() ==
                QString::fromStdString(needs->signature())) {
                found = true;
                EXPECT_EQ(list->itemWidget(list->item(i))->accessibleDescription(), expected);
            }
        EXPECT_TRUE(found);
    }
    service->shutdown();
}

// In a narrow pane the overview keeps to the pane's width: its paragraphs and its code blocks wrap, and
// nothing reaches past the pane's right edge.
TEST_F(Studio, OverviewWrapsToANarrowPane) {
    auto service = runningService();
    DocsView docs(model(), service);
    docs.resize(700, 700);
    docs.show();
    auto* scroll = docs.findChild<QScrollArea*>("docs-guide");
    ASSERT_TRUE(spinUntil([&] { return scroll->widget() && scroll->widget()->isVisible(); }));
    QCoreApplication::processEvents();
    const int right = scroll->viewport()->width();
    ASSERT_LT(right, 500) << "the pane is narrower than the longest code line";
    EXPECT_LE(scroll->widget()->width(), right);
    int checked = 0;
    for (auto* label : scroll->widget()->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        const QPoint end = label->mapTo(scroll->viewport(), QPoint(label->width(), 0));
        EXPECT_LE(end.x(), right) << label->text().left(60).toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 10);
    service->shutdown();
}

// The request pane describes the chosen route: the command chip, a Path block only where the path has
// parameters (named in braces), each input's type and description beside it, an array member as a field
// of several lines, and every scope of the studio token as a switch with the route's own ticked.
TEST_F(Studio, RequestPaneDescribesTheRoutesInputsAndOffersEveryScope) {
    auto service = runningService();
    ExplorerView view(model(), service);
    view.resize(1280, 800);
    view.show();
    auto& explorer = *model()->explorer;
    struct Case {
        std::string route, command;
        bool pathBlock;
        std::vector<QString> names;  // the inputs' names as drawn, in order
    } cases[] = {
        {"PUT /v1/workbooks/{id}/ranges/{address}",
         "range.write",
         true,
         {"{id}", "{address}", "diduz", "values"}},
        {"POST /v1/formulas/evaluate", "formula.evaluate", false, {}},
        {"GET /v1/health", "", false, {}},
    };
    for (const auto& c : cases) {
        const auto* route = explorer.route(*service, c.route);
        ASSERT_NE(route, nullptr) << c.route;
        explorer.select(*route, *service, std::nullopt);
        QCoreApplication::processEvents();
        auto* command = view.findChild<QLabel*>("explorer-command");
        EXPECT_EQ(command->isVisibleTo(&view), !c.command.empty()) << c.route;
        if (!c.command.empty()) {
            EXPECT_EQ(command->text().toStdString(), c.command);
        }
        auto* pathEdit = view.findChild<QLineEdit*>("explorer-path-id");
        EXPECT_EQ(pathEdit != nullptr && pathEdit->isVisibleTo(&view), c.pathBlock) << c.route;
        QStringList drawn;
        for (auto* name : view.findChildren<QLabel*>("explorer-parameter-name"))
            if (name->isVisibleTo(&view)) drawn << name->text();
        for (const auto& name : c.names)
            EXPECT_TRUE(drawn.contains(name)) << c.route << ": " << name.toStdString();
        // Eleven switches in display order, exactly the route's own scopes ticked.
        auto* scopes = view.findChild<QWidget*>("explorer-scopes");
        std::vector<std::string> order, ticked, expected;
        for (auto* toggle : scopes->findChildren<QCheckBox*>()) {
            order.push_back(toggle->text().toStdString());
            if (toggle->isChecked()) ticked.push_back(toggle->text().toStdString());
        }
        std::vector<std::string> display;
        for (const auto scope : DiduzAPIHost::scopeDisplayOrder()) {
            display.emplace_back(AutomationHTTP::toString(scope));
            if (ExplorerModel::requiredScopes(*route, *service).contains(scope))
                expected.emplace_back(AutomationHTTP::toString(scope));
        }
        EXPECT_EQ(order, display) << c.route;
        EXPECT_EQ(ticked, expected) << c.route;
    }
    // Types and descriptions are drawn; the matrix of values is edited on several lines.
    explorer.select(*explorer.route(*service, "PUT /v1/workbooks/{id}/ranges/{address}"), *service,
                    std::nullopt);
    QCoreApplication::processEvents();
    QStringList types;
    for (auto* type : view.findChildren<QLabel*>("explorer-parameter-type")) types << type->text();
    EXPECT_TRUE(types.contains("string")) << types.join(", ").toStdString();
    EXPECT_FALSE(view.findChildren<QLabel*>("explorer-parameter-summary").isEmpty());
    auto* values = view.findChild<QPlainTextEdit*>("explorer-field-values");
    ASSERT_NE(values, nullptr);
    EXPECT_GE(values->height(), 46);
    EXPECT_LE(values->height(), 120);
    QTest::keyClicks(values, "[[1,2]]");
    EXPECT_EQ(explorer.form.get().at("values"), "[[1,2]]");
    // A sensitive scope says so; a switch changes the token's scopes.
    auto* python = view.findChild<QCheckBox*>("explorer-scope-python:execute");
    ASSERT_NE(python, nullptr);
    EXPECT_EQ(python->accessibleName(), "python:execute (sensitive)");
    python->setFocus();
    QTest::keyClick(python, Qt::Key_Space);
    EXPECT_TRUE(explorer.scopes.get().contains(AutomationHTTP::TokenScope::pythonExecute));
    EXPECT_TRUE(python->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), python) << "the keyboard stays on the switch";
    // A scope changed in the model shows on its switch.
    auto scopes = explorer.scopes.get();
    scopes.erase(AutomationHTTP::TokenScope::pythonExecute);
    explorer.scopes.set(scopes);
    EXPECT_FALSE(python->isChecked());
    service->shutdown();
}

// The footer follows the server: the kill switch turns Send into "Run in-process" with a note on what that
// does, and a native endpoint, which only the server serves, cannot be sent then. The token toggle is an
// entry of the Copy as menu.
TEST_F(Studio, RequestFooterFollowsTheKillSwitch) {
    auto service = runningService();
    registerSections();
    model()->section.set(StudioSection::explorer);
    StudioView view(model(), *session);
    view.resize(1280, 760);
    view.show();
    auto& explorer = *model()->explorer;
    explorer.select(*explorer.route(*service, "POST /v1/formulas/evaluate"), *service, std::nullopt);
    auto* send = view.findChild<QPushButton*>("explorer-send");
    auto* note = view.findChild<QWidget*>("explorer-server-off");
    auto* noteText = view.findChild<QLabel*>("explorer-server-off-text");
    ASSERT_TRUE(send && note && noteText);
    EXPECT_EQ(send->text(), "Send");
    EXPECT_FALSE(note->isVisibleTo(&view));
    QTest::mouseClick(view.findChild<QToolButton*>("studio-kill-switch"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return send->text() == "Run in-process"; })) << send->text().toStdString();
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(note->isVisibleTo(&view));
    EXPECT_TRUE(
        noteText->text().startsWith("The server is off. Run executes the same command inside the app"));
    explorer.select(*explorer.route(*service, "GET /v1/health"), *service, std::nullopt);
    EXPECT_FALSE(send->isEnabled()) << "a native endpoint needs the server";
    EXPECT_TRUE(noteText->text().startsWith("The server is off. This endpoint exists only over HTTP"));
    // The token toggle sits in the Copy as menu, after its three languages.
    auto* menu = view.findChild<QToolButton*>("explorer-copy-as")->menu();
    QStringList entries;
    for (auto* a : menu->actions()) entries << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(entries, QStringList({"cURL", "Python", "JavaScript", "-", "Include the Studio token"}));
    menu->actions().back()->trigger();
    EXPECT_TRUE(explorer.includeToken.get());
    service->shutdown();
}

// A screen reader's press on a row of either route list opens it, as a click does; a group's heading
// offers no press.
TEST_F(Studio, AScreenReaderPressesARouteRowOpen) {
    auto service = runningService();
    DocsView docs(model(), service);
    docs.show();
    ExplorerView explorer(model(), service);
    explorer.show();
    const auto press = [](QListWidget& list, const QString& name) {
        for (int i = 0; i < list.count(); ++i) {
            auto* reader = QAccessible::queryAccessibleInterface(list.itemWidget(list.item(i)));
            if (!reader || reader->text(QAccessible::Name) != name) continue;
            auto* actions = reader->actionInterface();
            if (!actions || actions->actionNames().isEmpty()) return false;
            actions->doAction(actions->actionNames().front());
            return true;
        }
        return false;
    };
    auto& sidebar = *docs.findChild<QListWidget*>("docs-sidebar");
    ASSERT_TRUE(press(sidebar, "GET /v1/health"));
    EXPECT_EQ(model()->docs->selected.get(), "GET /v1/health");
    ASSERT_TRUE(press(sidebar, "Errors"));
    EXPECT_EQ(model()->docs->selected.get(), "errors");
    EXPECT_FALSE(press(sidebar, "Service")) << "a heading is not pressed";
    auto& list = *explorer.findChild<QListWidget*>("explorer-endpoints");
    const auto* health = model()->explorer->route(*service, "GET /v1/health");
    ASSERT_TRUE(press(list, QString::fromStdString("GET /v1/health, " + health->summary)));
    EXPECT_EQ(model()->explorer->selected.get(), std::optional<std::string>("GET /v1/health"));
    service->shutdown();
}

// A token's scopes read in the order of the creation sheet's permission rows wherever the token is shown:
// the settings page, the Clients tab and the sheet that reveals its secret.
TEST_F(Studio, TokenScopesReadInTheOrderOfThePermissionRowsOnEveryScreen) {
    using S = AutomationHTTP::TokenScope;
    auto service = runningService();
    const struct {
        std::set<S> scopes;
        QStringList shown;
    } cases[] = {
        {{S::adminManage, S::workbookRead, S::chartCreate},
         {"workbook:read", "chart:create", "admin:manage"}},
        {{S::aiRun, S::analysisRun, S::dataQuery, S::pythonExecute},
         {"data:query", "analysis:run", "python:execute", "ai:run"}},
        {{S::exportCreate, S::workflowRun, S::formulaExecute},
         {"formula:execute", "export:create", "workflow:run"}},
    };
    const auto read = [](const QLabel* label) {
        QStringList names;
        for (const auto& part : label->text().split(QChar(0x00B7))) names << part.trimmed();
        return names.join(", ").toStdString();
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString client = QString("Order %1").arg(++n);
        const auto issued = service->createToken(client.toStdString(), c.scopes);
        APISettingsSections page(service);
        page.show();
        page.refresh();
        ClientsView clients(model(), service);
        clients.show();
        clients.refresh();
        for (QWidget* surface : {static_cast<QWidget*>(&page), static_cast<QWidget*>(&clients)}) {
            auto* row = surface->findChild<TokenRow*>("token-row-" + client);
            ASSERT_NE(row, nullptr) << client.toStdString();
            EXPECT_EQ(read(row->findChild<QLabel*>("token-scopes")), c.shown.join(", ").toStdString());
        }
        TokenSheet reveal(service, false);
        reveal.presentIssued(issued);
        EXPECT_EQ(read(reveal.findChild<QWidget*>("token-reveal")->findChild<QLabel*>("token-scopes")),
                  c.shown.join(", ").toStdString());
    }
    service->shutdown();
}

// A connection row reads left to right symbol, name, peer, route (only when there is one) and count,
// heard as one element; a long name gives up its end and leaves the peer and the count in view.
TEST_F(Studio, ConnectionRowKeepsItsPartsInOrderAndInViewWhateverTheNamesLength) {
    const struct {
        std::optional<std::string> name;
        std::optional<std::string> route;
        bool streaming;
        const char* symbol;
    } cases[] = {
        {std::string(100, 'b'), std::string("GET /v1/workbooks/Book1/sheets/Sheet1/cells/A1:B2"), true,
         "dot.radiowaves.left.and.right"},
        {std::string("Build bot"), std::nullopt, false, "link"},
        {std::nullopt, std::string("GET /v1/health"), false, "link"},
    };
    for (const auto& c : cases) {
        AutomationHTTP::ConnectedClient client;
        client.clientName = c.name;
        client.peer = "127.0.0.1:52314";
        client.requestCount = 12;
        client.lastRoute = c.route;
        client.isStreaming = c.streaming;
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* row = new ConnectionRow(client);
        column->addWidget(row);
        page.resize(480, 60);
        page.show();
        QCoreApplication::processEvents();
        const std::string name = c.name.value_or("Not authenticated");
        EXPECT_STREQ(ConnectionRow::symbol(client), c.symbol);
        EXPECT_LE(page.minimumSizeHint().width(), 480) << name;
        std::vector<const char*> parts{"connection-symbol", "connection-client", "connection-peer"};
        if (c.route) parts.push_back("connection-route");
        parts.push_back("connection-requests");
        EXPECT_EQ(row->findChild<QLabel*>("connection-route") != nullptr, c.route.has_value()) << name;
        int left = -1;
        for (const char* part : parts) {
            auto* label = row->findChild<QLabel*>(part);
            ASSERT_NE(label, nullptr) << part;
            const QRect at(label->mapTo(&page, QPoint(0, 0)), label->size());
            EXPECT_GT(at.left(), left) << name << ": " << part << " follows the part before it";
            EXPECT_LT(at.right(), 480) << name << ": " << part << " stays in view";
            EXPECT_GT(at.width(), 0) << part;
            left = at.right();
        }
        EXPECT_EQ(row->findChild<QLabel*>("connection-requests")->text(), "12 request(s)");
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(row);
        EXPECT_EQ(heard->childCount(), 0);
        EXPECT_EQ(heard->text(QAccessible::Name).toStdString(),
                  name + ", 127.0.0.1:52314, " + (c.route ? *c.route + ", " : "") + "12 request(s)");
    }
}

// Every face of the token sheet opens with its tile: the key on the accent for the form, the filled key
// on the success colour once a token is shown, the filled terminal once its file is written; the tile
// is 38 points square, beside the title and level with its top.
TEST_F(Studio, TokenSheetFacesOpenWithTheirTileBesideTheTitle) {
    namespace T = DiduzUI::ZELK::Tokens;
    auto service = runningService();
    const auto file = home.path / "zelk-sheet-token";
    TokenSheet form(service, false);
    TokenSheet fileForm(service, true, nullptr, [&](QWidget*) { return std::optional(file); });
    TokenSheet reveal(service, false);
    reveal.presentIssued(service->createToken("Tile", {AutomationHTTP::TokenScope::workbookRead}));
    TokenSheet written(service, true, nullptr, [&](QWidget*) { return std::optional(file); });
    written.show();
    QTest::mouseClick(written.findChild<QPushButton*>("token-preset-readOnly"), Qt::LeftButton);
    QTest::mouseClick(written.findChild<QPushButton*>("token-create"), Qt::LeftButton);
    ASSERT_NE(written.findChild<QWidget*>("token-command-line"), nullptr);
    const struct {
        TokenSheet* sheet;
        const char* face;
        const DiduzUI::ZELK::Token& tint;
    } cases[] = {{&form, nullptr, T::accent},
                 {&fileForm, nullptr, T::accent},
                 {&reveal, "token-reveal", T::success},
                 {&written, "token-command-line", T::success}};
    for (const auto& c : cases) {
        c.sheet->show();
        QCoreApplication::processEvents();
        QWidget* face = c.face ? c.sheet->findChild<QWidget*>(c.face) : c.sheet;
        const std::string what = c.face ? c.face : c.sheet->windowTitle().toStdString();
        QLabel* tile = nullptr;
        for (auto* t : face->findChildren<QLabel*>("icon-tile"))
            if (t->isVisible()) tile = t;
        ASSERT_NE(tile, nullptr) << what;
        auto* title = tile->parentWidget()->findChild<QLabel*>("token-sheet-title");
        ASSERT_NE(title, nullptr) << what;
        EXPECT_EQ(tile->size(), QSize(38, 38)) << what;
        EXPECT_LT(tile->geometry().right(), title->geometry().left())
            << what << ": the tile stands before the title";
        EXPECT_EQ(tile->geometry().top(), title->geometry().top()) << what;
        const QImage symbol = tile->pixmap().toImage();
        ASSERT_FALSE(symbol.isNull()) << what << ": the tile draws its symbol";
        const auto tint = StudioWidgets::color(DiduzUI::ZELK::Palette::accent());
        const auto success = StudioWidgets::color(DiduzUI::ZELK::Palette::success());
        EXPECT_GT(pixelsNear(symbol, symbol.rect(), &c.tint == &T::accent ? tint : success), 20) << what;
    }
    service->shutdown();
}

// A ticked sensitive scope's row lies on the warning colour at 10 % opacity; an unticked one, and a
// ticked scope that is not sensitive, on the sheet's own background.
TEST_F(Studio, TickedSensitiveScopeRowsAreFilledWithTheWarningColour) {
    auto service = runningService();
    TokenSheet sheet(service, false);
    sheet.resize(560, 2000);  // every row in view
    sheet.show();
    for (const char* scope : {"admin:manage", "chart:create", "workbook:read"})
        sheet.findChild<QCheckBox*>(QString("token-scope-") + scope)->setChecked(true);
    QCoreApplication::processEvents();
    const QImage shot = sheet.grab().toImage();
    const auto inside = [&](const char* scope) {
        auto* row = sheet.findChild<QWidget*>(QString("token-scope-row-") + scope);
        // Inside the row's padding, clear of its texts and off its rounded corners.
        return shot.pixelColor(row->mapTo(&sheet, QPoint(row->width() - 3, row->height() / 2)));
    };
    const QColor background = inside("data:query");
    const QColor warning = StudioWidgets::color(DiduzUI::ZELK::Palette::warning());
    const auto blend = [&](int under, int over) {
        return static_cast<int>(std::lround(0.9 * under + 0.1 * over));
    };
    const QColor tinted(blend(background.red(), warning.red()), blend(background.green(), warning.green()),
                        blend(background.blue(), warning.blue()));
    const struct {
        const char* scope;
        QColor expected;
    } cases[] = {{"admin:manage", tinted},
                 {"chart:create", background},
                 {"workbook:read", background},
                 {"python:execute", background}};
    for (const auto& c : cases) {
        const QColor seen = inside(c.scope);
        EXPECT_LE(std::abs(seen.red() - c.expected.red()) + std::abs(seen.green() - c.expected.green()) +
                      std::abs(seen.blue() - c.expected.blue()),
                  6)
            << c.scope << ": " << seen.name().toStdString() << " instead of "
            << c.expected.name().toStdString();
    }
    EXPECT_NE(tinted, background);
    // Unticked, the row is clear again.
    sheet.findChild<QCheckBox*>("token-scope-admin:manage")->setChecked(false);
    QCoreApplication::processEvents();
    const QImage after = sheet.grab().toImage();
    auto* row = sheet.findChild<QWidget*>("token-scope-row-admin:manage");
    EXPECT_EQ(after.pixelColor(row->mapTo(&sheet, QPoint(row->width() - 3, row->height() / 2))), background);
    service->shutdown();
}

// The expiry date picker offers days from an hour after it is drawn; any day it lets the user pick,
// today included, makes a token that expires no sooner than that hour.
TEST_F(Studio, TokenExpiryDatePickerOffersOnlyDaysThatCreateAccepts) {
    auto service = runningService();
    const QDate today = QDate::currentDate();
    const struct {
        QDate picked;
        const char* what;
    } cases[] = {{today, "today"}, {today.addDays(-1), "yesterday"}, {today.addDays(12), "in 12 days"}};
    for (const auto& c : cases) {
        TokenSheet sheet(service, false);
        sheet.show();
        QTest::keyClicks(sheet.findChild<QLineEdit*>("token-name"), c.what);
        sheet.findChild<QCheckBox*>("token-scope-workbook:read")->setChecked(true);
        auto* expiry = sheet.findChild<QComboBox*>("token-expiry");
        const auto drawn = AutomationHTTP::wallNow();
        expiry->setCurrentIndex(expiry->count() - 1);  // "On a date…"
        auto* picker = sheet.findChild<QDateTimeEdit*>("token-expiry-date");
        ASSERT_TRUE(picker->isVisible());
        EXPECT_EQ(picker->minimumDate(), QDateTime::currentDateTime().addSecs(3600).date()) << c.what;
        picker->setDate(c.picked);  // as a click on the day in the calendar does
        QTest::mouseClick(sheet.findChild<QPushButton*>("token-create"), Qt::LeftButton);
        EXPECT_FALSE(sheet.findChild<QLabel*>("token-problem")->isVisible())
            << c.what << ": " << sheet.findChild<QLabel*>("token-problem")->text().toStdString();
        ASSERT_TRUE(sheet.issued()) << c.what;
        ASSERT_TRUE(sheet.issued()->expiresAt) << c.what;
        EXPECT_GE(*sheet.issued()->expiresAt, drawn + 3599s) << c.what;
        const QDate expires =
            QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               sheet.issued()->expiresAt->time_since_epoch())
                                               .count())
                .date();
        EXPECT_EQ(expires, std::max(c.picked, picker->minimumDate())) << c.what;
    }
    service->shutdown();
}

// The reveal view is 560 points wide and the command-line view 600 whatever the client's name: a long
// name wraps the title over more lines. Their parts carry the names scripts and screen readers find
// them by.
TEST_F(Studio, TokenViewsKeepTheirWidthAndNamesWhateverTheClientsName) {
    auto service = runningService();
    const auto file = home.path / "zelk-sheet-token";
    for (const int length : {4, 100}) {
        const std::string client(static_cast<std::size_t>(length), 'b');
        TokenSheet reveal(service, false);
        reveal.presentIssued(service->createToken(client, {AutomationHTTP::TokenScope::workbookRead}));
        TokenSheet written(service, true, nullptr, [&](QWidget*) { return std::optional(file); });
        written.show();
        auto* name = written.findChild<QLineEdit*>("token-name");
        name->setText(QString::fromStdString(client));
        QTest::mouseClick(written.findChild<QPushButton*>("token-preset-readOnly"), Qt::LeftButton);
        QTest::mouseClick(written.findChild<QPushButton*>("token-create"), Qt::LeftButton);
        const struct {
            TokenSheet* sheet;
            const char* face;
            int width;
            std::vector<const char*> parts;
        } cases[] = {{&reveal, "token-reveal", 560, {"token-secret", "token-copy"}},
                     {&written, "token-command-line", 600, {"token-file-environment"}}};
        for (const auto& c : cases) {
            c.sheet->show();
            QCoreApplication::processEvents();
            auto* face = c.sheet->findChild<QWidget*>(c.face);
            ASSERT_NE(face, nullptr) << c.face << " " << length;
            EXPECT_EQ(c.sheet->width(), c.width) << c.face << " " << length;
            EXPECT_LE(c.sheet->minimumSizeHint().width(), c.width) << c.face << " " << length;
            auto* title = face->findChild<QLabel*>("token-sheet-title");
            auto* subtitle = face->findChild<QLabel*>("token-sheet-subtitle");
            for (auto* text : {title, subtitle})
                EXPECT_LE(text->mapTo(c.sheet, QPoint(text->width(), 0)).x(), c.width - 16)
                    << c.face << " " << length << ": " << text->text().toStdString();
            if (length == 100 && std::string_view(c.face) == "token-reveal") {
                EXPECT_GE(title->height(), 2 * title->fontMetrics().height()) << "the title wraps";
            }
            for (const char* part : c.parts) {
                auto* widget = face->findChild<QWidget*>(part);
                ASSERT_NE(widget, nullptr) << part;
                EXPECT_TRUE(widget->isVisible()) << part;
            }
        }
    }
    service->shutdown();
}

// On the settings page a client with a long name keeps the page its width: the token row's name and the
// connection row's name give up their ends, and the state, the actions, the peer and the count stay in
// view.
TEST_F(Studio, SettingsPageKeepsItsWidthForAClientWithALongName) {
    auto service = runningService();
    const std::string client(100, 'b');
    const auto token = service->createToken(client, {AutomationHTTP::TokenScope::workbookRead});
    APISettingsSections page(service);
    page.resize(640, 900);
    page.show();
    const auto port = service->status().port;
    const int peer =
        openConnection(port, "GET /v1/workbooks HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nAuthorization: Bearer " + token.token + "\r\n\r\n");
    ConnectionRow* connection = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        page.refresh();
        auto rows = page.findChildren<ConnectionRow*>();
        // Token rows are accessible elements too: the connection rows by their name.
        rows.removeIf([](const ConnectionRow* r) { return r->objectName() != "connection-row"; });
        connection = rows.size() == 1 ? rows[0] : nullptr;
        return connection && connection->accessibleName().startsWith(QString::fromStdString(client));
    })) << (connection ? connection->accessibleName().toStdString() : std::string("no row"));
    QCoreApplication::processEvents();
    EXPECT_LE(page.minimumSizeHint().width(), 640);
    auto* row = page.findChild<TokenRow*>(QString::fromStdString("token-row-" + client));
    ASSERT_NE(row, nullptr);
    const std::pair<QWidget*, const char*> parts[] = {{row, "token-client"},
                                                      {row, "token-state"},
                                                      {row, "token-rotate"},
                                                      {row, "token-revoke"},
                                                      {connection, "connection-client"},
                                                      {connection, "connection-peer"},
                                                      {connection, "connection-route"},
                                                      {connection, "connection-requests"}};
    for (const auto& [owner, name] : parts) {
        auto* part = owner->findChild<QWidget*>(name);
        ASSERT_NE(part, nullptr) << name;
        EXPECT_GT(part->width(), 0) << name;
        EXPECT_LT(part->mapTo(&page, QPoint(part->width(), 0)).x(), 640) << name << " stays in view";
    }
    EXPECT_EQ(row->findChild<QLabel*>("token-client")->text().toStdString(), client) << "read whole";
    ::close(peer);
    service->shutdown();
}
