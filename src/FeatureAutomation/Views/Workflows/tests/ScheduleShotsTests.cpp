// Pictures of the Schedule tab for a person to look at: the planner of a weekday schedule with its
// parameters and command, the consent sheet (and the same sheet while it installs), and the list of
// installed schedules with an active one, its last run, and a failed one with its error and the end of
// its log. Every state is built and drawn here; with ZELK_SCHEDULE_SHOTS set to a folder the pictures
// are written there (the committed ones live in docs/pictures/schedules, taken under Xvfb).

#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "FeatureAutomation/Views/Workflows/ScheduleView.hpp"
#include "FeatureAutomation/Views/Workflows/tests/PaneFixture.hpp"

namespace {

using namespace FeatureAutomation;
using namespace DiduzAutomation;
namespace fs = std::filesystem;
namespace WS = WorkflowSchedule;
using O = JSONValue::Object;

struct ScheduleShots : WorkflowViewsTest::PaneFixture {
    Workflow daily, weekly;

    Workflow flow(const std::string& name, const std::string& out) {
        Workflow w;
        w.name = name;
        w.parameters = {WorkflowParameter::make("region", "Region", WorkflowParameter::Kind::text, "North", false),
                        WorkflowParameter::make("inbox", "Folder of region files", WorkflowParameter::Kind::folder, support.path.string(), false)};
        w.steps = Workflow::itemsOf({WorkflowStep(StepKind::importFile, JSONValue(O{{"path", JSONValue("{{inbox}}/{{region}}.csv")}})),
                                     WorkflowStep(StepKind::recalculate, JSONValue(O{})),
                                     WorkflowStep(StepKind::exportPDF, JSONValue(O{{"path", JSONValue(out)}}))});
        WorkflowStore::saveToLibrary(w);
        return w;
    }
    void SetUp() override {
        for (const char* region : {"North", "Central", "South West"}) TestSupport::writeText(support.path / (std::string(region) + ".csv"), "item,amount\n");
        fs::create_directories(support.path / "reports");
        daily = flow("Regional sales report", support.path.string() + "/reports/sales-{{date}}.pdf");
        weekly = flow("Stock reorder list", support.path.string() + "/reports/reorder.pdf");
        open(nullptr, 1100, 980);
        model->baseDirectory = support.path;
        model->useScheduleFiles(support.path / "schedules");
        pane->scheduleView()->toolLookup = [] { return std::optional<fs::path>("/usr/bin/zelk-sheet"); };
    }
    void shoot(QWidget* w, const char* name) { PaneFixture::shoot(w, name, "ZELK_SCHEDULE_SHOTS"); }
    void install(const Workflow& w, ScheduleSpec spec, AutomationModel::Values values) {
        model->select(w.id, AutomationModel::Source::library);
        model->parameterValues[w.id] = std::move(values);
        model->schedule = spec;
        model->requestScheduleInstall(fs::path("/usr/bin/zelk-sheet"));
        const auto problems = model->scheduleProblems();
        ASSERT_TRUE(model->scheduleRequest) << model->notice.value_or("") << (problems.empty() ? "" : problems.front());
        model->confirmScheduleRequest();
    }
};

TEST_F(ScheduleShots, EveryStateOfTheScheduleTabDraws) {
    // An active daily schedule with a good run, and a weekly one whose workflow changed and whose last
    // start failed.
    install(weekly, ScheduleSpec{ScheduleSpec::Kind::weekdays, 6, 30, {1, 4}, 1}, {{"region", "Central"}});
    install(daily, ScheduleSpec{}, {{"region", "South West"}});
    WorkflowRun good;
    good.id = Platform::Uuid::random();
    good.workflowID = daily.id;
    good.workflowName = daily.name;
    good.startedAt = 1'767'078'000'000;
    good.finishedAt = good.startedAt + 1'800;
    good.message = "3 steps ran. 1 file was written.";
    WorkflowHistory::append(good);
    WorkflowRun bad = good;
    bad.id = Platform::Uuid::random();
    bad.workflowID = weekly.id;
    bad.workflowName = weekly.name;
    bad.status = RunStatus::failed;
    bad.message = "Step 1 failed: Central.csv cannot be read.";
    WorkflowHistory::append(bad);
    const fs::path weeklyLog = WS::logFile(weekly.id, support.path / "schedules/Logs");
    TestSupport::writeText(weeklyLog, "[1/3] Import file\n[2/3] Recalculate\nStock reorder list: failed in 0.21 s — Step 1 failed: Central.csv cannot be read.\n"
                                      "refused: " + (WorkflowPaths::library() / (weekly.id.string() + ".zelkflow")).string() +
                                      " changed since it was scheduled (expected sha256 4f1c…, found 9ab2…). Open Zelk Vedur and approve the schedule again.\n");
    model->select(weekly.id, AutomationModel::Source::library);
    model->edit([](Workflow& w) { w.summary = "Changed after it was approved."; });

    // The planner: weekdays with their parameters, for the daily report.
    model->select(daily.id, AutomationModel::Source::library);
    model->schedule = ScheduleSpec{ScheduleSpec::Kind::weekdays, 7, 0, {1, 2, 3, 4, 5}, 1};
    model->setTab(AutomationModel::Tab::schedule);
    settle();
    for (auto* toggle : pane->scheduleView()->findChildren<QToolButton*>("automation-schedule-log-toggle")) toggle->setChecked(true);
    shoot(pane.get(), "schedule-tab");
    ASSERT_TRUE(pane->scheduleView()->findChild<QWidget*>("automation-schedule-last-error"));
    ASSERT_TRUE(pane->scheduleView()->findChild<QWidget*>("automation-schedule-last-run"));

    model->requestScheduleInstall(fs::path("/usr/bin/zelk-sheet"));
    settle();
    ASSERT_TRUE(pane->scheduleView()->consent());
    pane->scheduleView()->consent()->adjustSize();
    shoot(pane->scheduleView()->consent(), "schedule-consent");

    // The installed list with no workflow selected.
    model->cancelScheduleRequest();
    model->selectedID.reset();
    model->notice.reset();
    model->changed.emit();
    settle();
    for (auto* toggle : pane->scheduleView()->findChildren<QToolButton*>("automation-schedule-log-toggle")) toggle->setChecked(true);
    shoot(pane.get(), "schedule-installed");
}

}  // namespace
