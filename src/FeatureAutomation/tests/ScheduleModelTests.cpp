// The schedule half of the automation model with the files backend: requests pin the content the user
// was shown, a plan without a day is refused, confirming installs off the main thread and reports the
// outcome, and installed schedules are judged by their file's digest, their runs and their log.

#include <gtest/gtest.h>

#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Schedule/ScheduleTexts.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace FeatureAutomation;
using namespace DiduzAutomation;
using Source = AutomationModel::Source;
namespace fs = std::filesystem;
namespace WS = WorkflowSchedule;

struct Schedules : ::testing::Test {
    TestSupport::TempDir support{"zelk-schedmodel"};
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    std::vector<std::function<void()>> background;  // jobs held back until run()
    bool hold = false;

    void SetUp() override {
        WorkflowPaths::setSupportDirectory(support.path / "support");
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), true, "en_US", services);
    }
    void TearDown() override { WorkflowPaths::resetSupportDirectory(); }

    std::shared_ptr<AutomationModel> model() {
        AutomationModel::Environment env;
        env.background = [this](std::function<void()> job) {
            if (hold) background.push_back(std::move(job));
            else job();
        };
        env.main = [](std::function<void()> task) { task(); };
        auto m = AutomationModel::make(session, env);
        m->baseDirectory = support.path;
        m->useScheduleFiles(support.path / "schedules");
        return m;
    }
    // A library workflow with two parameters, selected.
    std::shared_ptr<AutomationModel> withLibraryFlow() {
        Workflow w;
        w.name = "Morning report";
        w.parameters = {WorkflowParameter::make("region", "Region", WorkflowParameter::Kind::text, "North", false),
                        WorkflowParameter::make("note", "Note", WorkflowParameter::Kind::text, std::nullopt, false)};
        WorkflowStore::saveToLibrary(w);
        auto m = model();
        m->reload();
        m->select(w.id, Source::library);
        m->parameterValues[w.id] = {{"region", "South West"}, {"note", ""}};
        return m;
    }
    fs::path libraryFile(const AutomationModel& m) { return *m.scheduleWorkflowFile(); }
};

TEST_F(Schedules, TheRequestPinsTheContentShownAndAPlanWithoutADayIsRefused) {
    auto m = withLibraryFlow();
    const auto pin = m->schedulePinSource();
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->sha256, WorkflowPin::sha256(WorkflowStore::readFileData(libraryFile(*m))));

    m->schedule.kind = ScheduleSpec::Kind::weekdays;
    m->schedule.weekdays.clear();
    m->requestScheduleInstall(fs::path("/usr/bin/zelk-sheet"));
    EXPECT_FALSE(m->scheduleRequest);
    EXPECT_EQ(m->notice, "Choose at least one day.");

    m->schedule.weekdays = {1, 3};
    m->requestScheduleInstall(fs::path("/usr/bin/zelk-sheet"));
    ASSERT_TRUE(m->scheduleRequest);
    const ScheduleRequest request = *m->scheduleRequest;
    EXPECT_EQ(request.digest, pin->sha256);
    EXPECT_EQ(request.arguments,
              (std::vector<std::string>{"/usr/bin/zelk-sheet", "run", libraryFile(*m).string(), "--param", "region=South West", "--base-dir",
                                        support.path.string(), "--expect-sha256", pin->sha256}));
    EXPECT_EQ(request.id(), "install-" + request.workflowID.string());

    // The file changes before the user confirms: the schedule keeps the approved pin and refuses to run it.
    std::string text = TestSupport::readText(libraryFile(*m));
    text.replace(text.find("Morning report"), 7, "Evening");
    TestSupport::writeText(libraryFile(*m), text);
    m->confirmScheduleRequest();
    ASSERT_EQ(m->installedSchedules.size(), 1u);
    EXPECT_EQ(m->scheduleState(m->installedSchedules[0]), ScheduleState::needsReapproval);
    EXPECT_FALSE(m->isTrusted());  // what was approved is not what the file holds now

    // A library file that no longer holds the workflow shown gives no request at all.
    m->scheduleRequest.reset();
    m->requestScheduleInstall(fs::path("/usr/bin/zelk-sheet"));
    EXPECT_FALSE(m->scheduleRequest);
    EXPECT_TRUE(m->noticeIsError);
    EXPECT_NE(m->notice->find("is not the workflow shown here"), std::string::npos);
}

TEST_F(Schedules, ConfirmingInstallsOffTheMainThreadAndReapprovalRepins) {
    auto m = withLibraryFlow();
    EXPECT_FALSE(m->isTrusted());
    m->requestScheduleInstall(fs::path("/usr/bin/zelk-sheet"));
    ASSERT_TRUE(m->scheduleRequest);
    hold = true;
    m->confirmScheduleRequest();
    // Until the backend answers, the sheet stays with its request and shows progress.
    EXPECT_TRUE(m->scheduleWorking);
    EXPECT_TRUE(m->scheduleRequest);
    ASSERT_EQ(background.size(), 1u);
    hold = false;
    background.front()();
    EXPECT_FALSE(m->scheduleWorking);
    EXPECT_FALSE(m->scheduleRequest);
    EXPECT_EQ(m->notice, "“Morning report” is scheduled.");
    // Consenting to the schedule approved that content: the badge says so and a run asks no more.
    EXPECT_TRUE(m->isTrusted());
    EXPECT_EQ(m->libraryApprovals(), std::vector<bool>{true});
    ASSERT_EQ(m->installedSchedules.size(), 1u);
    const InstalledSchedule installed = m->installedSchedules[0];
    EXPECT_EQ(m->scheduleState(installed), ScheduleState::active);
    EXPECT_TRUE(m->scheduleRunsNow(installed));
    EXPECT_TRUE(m->scheduleIsInstalled());
    EXPECT_EQ(installed.spec, ScheduleSpec{});
    // Without a service manager of the user the same files are listed, but not as acting now.
    m->scheduleBackend.live = [] { return false; };
    m->refreshSchedules();
    ASSERT_EQ(m->installedSchedules.size(), 1u);
    EXPECT_FALSE(m->schedulesLive);
    EXPECT_FALSE(m->scheduleRunsNow(m->installedSchedules[0]));
    m->useScheduleFiles(support.path / "schedules");

    // A run recorded in the history and a failed start in the log show in the report.
    WorkflowRun run;
    run.id = Platform::Uuid::random();
    run.workflowID = installed.workflowID;
    run.workflowName = "Morning report";
    run.message = "Done.";
    WorkflowHistory::append(run);
    TestSupport::writeText(*installed.log, "[1/1] Set cell\nzelk-sheet run: Cannot open in.xlsx: No such file\n");

    // The workflow is edited: the schedule needs approval again, and re-approval pins the new content.
    m->edit([](Workflow& w) { w.summary = "changed"; });
    m->refreshSchedules();
    EXPECT_EQ(m->scheduleState(m->installedSchedules[0]), ScheduleState::needsReapproval);
    const ScheduleReport& report = m->scheduleReports.at(installed.label);
    ASSERT_EQ(report.runs.size(), 1u);
    EXPECT_EQ(report.lastError, "zelk-sheet run: Cannot open in.xlsx: No such file");
    m->requestScheduleReapproval(m->installedSchedules[0]);
    ASSERT_TRUE(m->scheduleRequest);
    EXPECT_EQ(m->scheduleRequest->kind, ScheduleRequest::Kind::reapprove);
    EXPECT_EQ(WS::pin(m->scheduleRequest->arguments), WorkflowPin::sha256(WorkflowStore::readFileData(libraryFile(*m))));
    m->confirmScheduleRequest();
    EXPECT_EQ(m->scheduleState(m->installedSchedules[0]), ScheduleState::active);

    m->uninstallSchedule(installed.workflowID);
    EXPECT_TRUE(m->installedSchedules.empty());
    EXPECT_FALSE(m->scheduleIsInstalled());
}

TEST_F(Schedules, FailuresBecomeTheNoticeAndNamesComeFromWhatIsKnown) {
    auto m = withLibraryFlow();
    m->requestScheduleInstall(fs::path("/usr/bin/zelk-sheet"));
    ASSERT_TRUE(m->scheduleRequest);
    m->scheduleBackend.install = [](const Platform::Uuid&, const std::vector<std::string>&, const ScheduleSpec&) {
        throw std::runtime_error("systemd refused the schedule (systemctl: status 5).");
    };
    m->confirmScheduleRequest();
    EXPECT_FALSE(m->scheduleRequest);
    EXPECT_TRUE(m->noticeIsError);
    EXPECT_EQ(m->notice, "systemd refused the schedule (systemctl: status 5).");
    EXPECT_FALSE(m->isTrusted());  // nothing installed, nothing approved

    const auto unknown = Platform::Uuid::random();
    EXPECT_EQ(m->workflowName(unknown), unknown.string());
    EXPECT_EQ(m->workflowName(m->workflow()->id), "Morning report");
    // A schedule whose workflow file is gone cannot be approved again.
    InstalledSchedule gone;
    gone.workflowID = unknown;
    gone.arguments = {"/usr/bin/zelk-sheet", "run", (support.path / "gone.zelkflow").string()};
    gone.spec = ScheduleSpec{};
    EXPECT_EQ(m->scheduleState(gone), ScheduleState::workflowMissing);
    m->requestScheduleReapproval(gone);
    EXPECT_FALSE(m->scheduleRequest);
    EXPECT_EQ(m->notice, "The workflow file of this schedule cannot be read. Remove the schedule, then create it again.");

    EXPECT_EQ(WS::describe(ScheduleSpec{ScheduleSpec::Kind::weekdays, 18, 30, {0, 3, 1, 7}, 1}), "Mon, Wed, Sun, 7 at 18:30");
    EXPECT_EQ(WS::describe(ScheduleSpec{ScheduleSpec::Kind::monthly, 6, 0, {}, 15}), "Day 15 of each month at 06:00");
    EXPECT_EQ(WS::describe(ScheduleSpec{}), "Every day at 07:00");
}

}  // namespace
