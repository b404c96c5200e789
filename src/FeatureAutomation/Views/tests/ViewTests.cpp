// The studio's widgets under the offscreen platform: the pane and its tab bar, sections supplied by
// other modules, the server status with its kill switch, and the Activity pane's poll following its
// visibility.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTest>
#include <QToolButton>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/StudioSectionViews.hpp"
#include "FeatureAutomation/Views/ActivityPane.hpp"
#include "FeatureAutomation/Views/AutomationDesktop.hpp"
#include "FeatureAutomation/Views/ExplorerView.hpp"
#include "FeatureAutomation/Views/JSONView.hpp"
#include "FeatureAutomation/Views/StudioView.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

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
        return DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Diduz1"}),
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
    auto* title = explorer->findChild<QLabel*>("studio-empty-title");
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

TEST_F(Studio, NarrowPanesShowOnlyTheSelectedTabsTitle) {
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
    }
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
    auto* list = view.findChild<QTreeWidget*>("explorer-endpoints");
    ASSERT_NE(list, nullptr);
    auto* search = view.findChild<QLineEdit*>("explorer-search");
    QTest::keyClicks(search, "ranges");
    QTreeWidgetItem* write = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->data(0, Qt::UserRole + 1).toString() == "PUT /v1/workbooks/{id}/ranges/{address}")
            write = list->topLevelItem(i);
    ASSERT_NE(write, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(write).center());
    auto& explorer = *model()->explorer;
    ASSERT_EQ(explorer.selected.get(), std::optional<std::string>("PUT /v1/workbooks/{id}/ranges/{address}"));
    auto* address = view.findChild<QLineEdit*>("explorer-path-address");
    ASSERT_NE(address, nullptr);
    QTest::keyClicks(address, "B2");
    // This window is not known to a command centre: the workbook is named by hand.
    QTest::keyClicks(view.findChild<QLineEdit*>("explorer-path-id"), "wb_none");
    auto* values = view.findChild<QLineEdit*>("explorer-field-values");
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
    EXPECT_EQ(values->text(), "[[3,4]]");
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
    auto* json = view.findChild<JSONView*>("explorer-response-json");
    EXPECT_FALSE(json->toPlainText().isEmpty());
    EXPECT_FALSE(json->runs().empty());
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

}  // namespace
