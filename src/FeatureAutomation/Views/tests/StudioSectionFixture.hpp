/*
 * Builds what a studio widget test needs in two stages: member initialisers create the session,
 * the command center, the fake book and the studio model, then SetUp registers the book and
 * installs the service. Before both, SetUpTestSuite provides the application and the main queue's
 * driver. Queued work advances only while Qt processes events, so tests wait for results with
 * spinUntil. The resolver and the installed service are reached through AutomationStudio's
 * statics, not through the fixture, so TearDown resets them.
 */
#pragma once

// What the widget tests of the studio's sections share: a QApplication whose main queue runs on Qt's
// event loop, a workbook session with its command center and an automation service (off) over a
// temporary home, installed as the studio's service for the test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace FeatureAutomation::Testing {

struct QtMainQueue final : Platform::MainQueueDriver {
    void wake() override {
        QMetaObject::invokeMethod(qApp, [] { Platform::MainQueue::main().processPending(); }, Qt::QueuedConnection);
    }
};

// Returns at once if done already holds. It is asked once more after the loop, so a result from
// the last round of events counts even at the time limit; done must therefore bear repeated calls.
inline bool spinUntil(const std::function<bool()>& done, int ms = 10'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class StudioSectionFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "FeatureAutomationStudioSections";
        static char* argv[] = {name, nullptr};
        static QtMainQueue driver;
        // A process can have only one QApplication, so one that already exists is reused.
        if (!qApp) new QApplication(argc, argv);
        Platform::MainQueue::main().setDriver(&driver);
    }
    void SetUp() override {
        handle = center->registerSession(book, DiduzHost::DocumentHooks::detached("Budget", book));
        // The argument is ignored: whatever session asks, the answer is the fake book's id. The
        // handle has to be registered first, and the lambda is valid only while this test object
        // lives.
        AutomationStudio::workbookResolver() = [this](const DiduzUI::WorkbookSession&) { return std::optional(handle->id()); };
        service = DiduzAPIHost::AutomationAPIService::make(
            center,
            {home.path / "Automation", DiduzAPIHost::AutomationPreferences::inMemory({{"enabled", false}}), {}, 47821, {}},
            Platform::MainQueue::main());
        AutomationStudio::install(service);
    }
    void TearDown() override {
        service->shutdown();
        AutomationStudio::reset();
    }

    DiduzUI::Workspace workspace;
    // Members are initialised in order of declaration, so workspace has to stay above session, and
    // session above studio, which is built from it.
    std::shared_ptr<DiduzUI::WorkbookSession> session = [this] {
        DiduzUI::SessionServices services;
        services.mainQueue = &Platform::MainQueue::main();
        services.workspace = &workspace;
        return DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}),
                                                true, "en_US", services);
    }();
    TestSupport::TempDir home{"zelk-studio-sections"};
    std::shared_ptr<DiduzHost::CommandCenter> center = DiduzHost::CommandCenter::make(
        DiduzCommands::DiduzCommandRegistry::standard(), {}, 100, 100, Platform::MainQueue::main());
    std::shared_ptr<FakeSessions::FakeSession> book = std::make_shared<FakeSessions::FakeSession>();
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handle;
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service;
    std::shared_ptr<StudioModel> studio = std::make_shared<StudioModel>(session);
};

}  // namespace FeatureAutomation::Testing
