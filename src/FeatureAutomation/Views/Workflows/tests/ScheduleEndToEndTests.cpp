// A weekday schedule as a new user makes it, in the Schedule tab: plan it, approve it in the consent
// sheet, find the timer and the service that systemd-analyze verifies, start the service's command as
// systemd would (its words, its environment, both streams appended to its log) and see the run in the
// tab's last-run line; then change the workflow and see the next start refused by its pin.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "FeatureAutomation/Schedule/UnitText.hpp"
#include "FeatureAutomation/Schedule/WorkflowSchedule.hpp"
#include "FeatureAutomation/Views/Workflows/ScheduleView.hpp"
#include "FeatureAutomation/Views/Workflows/tests/PaneFixture.hpp"
#include "Platform/Process/ProcessRunner.hpp"

namespace {

using namespace FeatureAutomation;
using namespace DiduzAutomation;
namespace fs = std::filesystem;
namespace WS = WorkflowSchedule;
using O = JSONValue::Object;

struct Scheduling : WorkflowViewsTest::PaneFixture {
    Workflow flow;
    fs::path report;

    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (support.path / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (support.path / "state").c_str(), 1);
        // A user manager that says yes to everything and notes what it was asked.
        const fs::path systemctl = support.path / "systemctl";
        TestSupport::writeText(systemctl, "#!/bin/sh\necho \"$*\" >> '" + (support.path / "systemctl.log").string() + "'\n"
                                          "[ \"$4\" = is-enabled ] && echo enabled\nexit 0\n");
        fs::permissions(systemctl, fs::perms::owner_all);
        ::setenv("ZELK_SYSTEMCTL", systemctl.c_str(), 1);

        report = support.path / "reports" / "morning.csv";
        fs::create_directories(report.parent_path());
        flow.name = "Morning figures";
        flow.parameters = {WorkflowParameter::make("greeting", "Greeting", WorkflowParameter::Kind::text, "hello", false)};
        flow.steps = Workflow::itemsOf({WorkflowStep(StepKind::newWorkbook, JSONValue(O{})),
                                        WorkflowStep(StepKind::setCell, JSONValue(O{{"cell", JSONValue("A1")}, {"input", JSONValue("{{greeting}}")}})),
                                        WorkflowStep(StepKind::exportFile, JSONValue(O{{"path", JSONValue(report.string())}}))});
        WorkflowStore::saveToLibrary(flow);
        open(nullptr, 1200, 900);
        model->baseDirectory = support.path;
        pane->scheduleView()->toolLookup = [] { return std::optional<fs::path>(ZELK_SHEET_TOOL); };
    }
    void TearDown() override {
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "ZELK_SYSTEMCTL"}) ::unsetenv(v);
        PaneFixture::TearDown();
    }
    template <class W = QWidget>
    W* find(QWidget* in, const char* name) {
        settle();
        return in->findChild<W*>(QString::fromUtf8(name));
    }
    void click(QWidget* in, const char* name) {
        auto* b = find<QPushButton>(in, name);
        ASSERT_TRUE(b) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    void showTabAgain() {
        model->setTab(AutomationModel::Tab::editor);
        settle();
        model->setTab(AutomationModel::Tab::schedule);
        settle();
    }
    // The service's command run as the user manager runs it: its words as systemd splits them, its
    // environment, and both streams appended to the log it names.
    int startService(const fs::path& service) {
        const auto unit = UnitText::parse(TestSupport::readText(service));
        EXPECT_TRUE(unit);
        const auto words = UnitText::splitCommand(*unit->value("Service", "ExecStart"));
        EXPECT_TRUE(words);
        Platform::ProcessOptions o;
        o.executable = words->front();
        o.arguments.assign(words->begin() + 1, words->end());
        o.environment = {{"HOME", support.path.string()}, {"PATH", "/usr/bin:/bin"}};
        const auto environment = UnitText::splitCommand(*unit->value("Service", "Environment"));
        EXPECT_TRUE(environment);
        for (const std::string& assignment : environment.value_or(std::vector<std::string>{})) {
            const auto eq = assignment.find('=');
            o.environment[assignment.substr(0, eq)] = assignment.substr(eq + 1);
        }
        o.stdinMode = Platform::StdinMode::null;
        o.timeout = std::chrono::seconds(60);
        const auto r = Platform::runProcess(o);
        const std::string log = *UnitText::unliteral(unit->value("Service", "StandardOutput")->substr(7));
        std::ofstream(log, std::ios::app) << r.err << r.out;
        return r.exit.status();
    }
};

TEST_F(Scheduling, AWeekdayScheduleRunsPinnedAndRefusesAChangedWorkflow) {
    model->select(flow.id, AutomationModel::Source::library);
    model->parameterValues[flow.id] = {{"greeting", "good morning"}};
    model->setTab(AutomationModel::Tab::schedule);
    settle();
    ScheduleView* tab = pane->scheduleView();
    // The glyphs drawn as pictures (◷, ⓘ, ⚠) are left out for screen readers; the texts beside them speak.
    int glyphs = 0;
    for (auto* l : tab->findChildren<QLabel*>())
        if (l->text() == QString::fromUtf8("\u25F7") || l->text() == QString::fromUtf8("\u24D8") || l->text() == QString::fromUtf8("\u26A0")) {
            ++glyphs;
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(l)->state().invisible) << l->text().toStdString();
        }
    EXPECT_GT(glyphs, 0);
    click(tab, "automation-schedule-kind-weekdays");
    click(tab, "automation-schedule-weekday-6");  // Saturday too
    EXPECT_EQ(model->schedule.weekdays, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6}));
    // The day of a monthly plan is named for screen readers and counts from 1 to 28.
    click(tab, "automation-schedule-kind-monthly");
    auto* day = find<QSpinBox>(tab, "automation-schedule-day");
    ASSERT_TRUE(day);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(day)->text(QAccessible::Name).toStdString(), "Day");
    EXPECT_EQ(std::pair(day->minimum(), day->maximum()), std::pair(1, 28));
    click(tab, "automation-schedule-kind-weekdays");
    EXPECT_EQ(model->schedule.weekdays, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6})) << "the chosen days stay";
    // The time's two pickers are named by which they are, their choice being their value.
    for (const auto& [picker, said] : {std::pair{"automation-schedule-hour", "Hour"}, std::pair{"automation-schedule-minute", "Minute"}}) {
        auto* box = find<QComboBox>(tab, picker);
        ASSERT_TRUE(box) << picker;
        auto* reader = QAccessible::queryAccessibleInterface(box);
        EXPECT_EQ(reader->text(QAccessible::Name).toStdString(), said);
        EXPECT_EQ(reader->text(QAccessible::Value), box->currentText()) << picker;
    }
    auto* command = find<QPlainTextEdit>(tab, "automation-schedule-command");
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->toPlainText().contains(QStringLiteral("--param 'greeting=good morning'")));

    click(tab, "automation-install-schedule");
    ASSERT_TRUE(tab->consent());
    EXPECT_EQ(tab->consent()->windowTitle().toStdString(), "Schedule \u201CMorning figures\u201D?") << "the sheet is named by its question";
    click(tab->consent(), "automation-schedule-confirm");
    EXPECT_FALSE(tab->consent());
    ASSERT_EQ(model->notice, "“Morning figures” is scheduled.");

    const fs::path units = support.path / "config/systemd/user";
    const fs::path timer = units / (WS::label(flow.id) + ".timer"), service = units / (WS::label(flow.id) + ".service");
    ASSERT_TRUE(fs::exists(timer));
    ASSERT_TRUE(fs::exists(service));
    EXPECT_NE(TestSupport::readText(support.path / "systemctl.log").find("enable --now " + WS::label(flow.id) + ".timer"), std::string::npos);
    if (::access("/usr/bin/systemd-analyze", X_OK) == 0) {
        fs::create_directories(support.path / "runtime");
        fs::permissions(support.path / "runtime", fs::perms::owner_all);
        Platform::ProcessOptions o;
        o.executable = "/usr/bin/systemd-analyze";
        o.arguments = {"verify", "--user", timer.string(), service.string()};
        o.inheritEnvironment = true;
        o.environment = {{"XDG_RUNTIME_DIR", (support.path / "runtime").string()}};
        o.stderrMode = Platform::StderrMode::toStdout;
        const auto r = Platform::runProcess(o);
        EXPECT_EQ(r.exit.status(), 0) << r.out;
        EXPECT_EQ(r.out.find(WS::label(flow.id)), std::string::npos) << r.out;
    }

    // The timer fires.
    ASSERT_EQ(startService(service), 0) << TestSupport::readText(WS::logFile(flow.id, WS::logDirectory()));
    EXPECT_NE(TestSupport::readText(report).find("good morning"), std::string::npos);
    showTabAgain();  // showing the tab lists the schedules again
    auto* lastRun = find<QLabel>(tab, "automation-schedule-last-run");
    ASSERT_TRUE(lastRun);
    EXPECT_TRUE(lastRun->text().contains(QStringLiteral("Last recorded run of this workflow:")));
    EXPECT_EQ(model->scheduleState(model->installedSchedules.at(0)), ScheduleState::active);

    // The workflow is changed: the next start is refused, and the tab says so.
    model->edit([](Workflow& w) { w.summary = "Now with a summary."; });
    EXPECT_EQ(startService(service), 3);
    showTabAgain();
    auto* lastError = find<QLabel>(tab, "automation-schedule-last-error");
    ASSERT_TRUE(lastError);
    EXPECT_TRUE(lastError->text().contains(QStringLiteral("refused: "))) << lastError->text().toStdString();
    EXPECT_EQ(model->scheduleState(model->installedSchedules.at(0)), ScheduleState::needsReapproval);
    EXPECT_TRUE(find<QPushButton>(tab, "automation-schedule-reapprove"));
}

}  // namespace
