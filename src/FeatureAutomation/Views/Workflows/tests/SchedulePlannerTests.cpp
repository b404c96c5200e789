// The Schedule tab's planner as a screen reader meets it: the kind picker is one group named
// "Frequency" whose options are its buttons, and the kind and the day buttons change the plan whether
// they are clicked or toggled through the accessibility interface.

#include <gtest/gtest.h>
#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "FeatureAutomation/Views/Workflows/ScheduleView.hpp"
#include "FeatureAutomation/Views/Workflows/tests/PaneFixture.hpp"

namespace {

using namespace FeatureAutomation;
using namespace DiduzAutomation;
using Kind = ScheduleSpec::Kind;

// Drives the Schedule tab through its real widgets and checks the result in the model's schedule.
// Each test starts with one saved workflow selected and the tab showing; it then finds controls by
// object name, presses them by mouse or through their accessibility action, and lets events settle
// before it reads the plan or the buttons again.
struct Planner : WorkflowViewsTest::PaneFixture {
    void SetUp() override {
        Workflow w;
        w.name = "Nightly report";
        w.steps = Workflow::itemsOf({WorkflowStep(StepKind::recalculate, JSONValue(JSONValue::Object{}))});
        WorkflowStore::saveToLibrary(w);
        open(nullptr, 1100, 900);
        // A fixed path stands in for the lookup, so the tests don't depend on a tool being
        // installed; they install no schedule and never start it.
        pane->scheduleView()->toolLookup = [] {
            return std::optional<std::filesystem::path>("/usr/bin/zelk-sheet");
        };
        model->select(w.id, AutomationModel::Source::library);
        model->setTab(AutomationModel::Tab::schedule);
        settle();
    }
    // Looks the button up afresh on each call, because a change of plan can rebuild the buttons
    // and leave an earlier pointer stale. A missing name is recorded as a failure and gives null.
    QPushButton* button(const QString& name) {
        auto* b = pane->scheduleView()->findChild<QPushButton*>(name);
        EXPECT_NE(b, nullptr) << name.toStdString();
        return b;
    }
    // The way a screen reader presses a toggle button: its first action, which Qt names Toggle.
    void toggleFromTheBus(const QString& name) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button(name));
        // A failed ASSERT leaves only this helper, so the calling test goes on to its own checks.
        ASSERT_TRUE(a && a->actionInterface()) << name.toStdString();
        const QStringList actions = a->actionInterface()->actionNames();
        ASSERT_FALSE(actions.isEmpty()) << name.toStdString();
        a->actionInterface()->doAction(actions.front());
        settle();
    }
};

TEST_F(Planner, TheKindPickerIsNamedFrequencyAndItsCardIsNot) {
    QWidget* picker = pane->scheduleView()->findChild<QWidget*>("automation-schedule-frequency");
    ASSERT_NE(picker, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(a->text(QAccessible::Name), "Frequency");
    QStringList options;
    for (int i = 0; i < a->childCount(); ++i) options << a->child(i)->text(QAccessible::Name);
    // Comparing whole lists fixes the count and the order of the options, and fails on any extra
    // child of the group.
    EXPECT_EQ(options, (QStringList{"Every day", "On chosen weekdays", "Once a month"}));
    QWidget* card = pane->scheduleView()->findChild<QWidget*>("automation-schedule-when");
    ASSERT_NE(card, nullptr);
    EXPECT_NE(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name), "Frequency");
}

TEST_F(Planner, KindAndDayButtonsChangeThePlanWhenClickedOrToggledFromTheBus) {
    toggleFromTheBus("automation-schedule-kind-weekdays");
    ASSERT_EQ(model->schedule.kind, Kind::weekdays);
    // Days count from Sunday as 0 to Saturday as 6, so the plan starts as Monday to Friday.
    ASSERT_EQ(model->schedule.weekdays, (std::set<std::int64_t>{1, 2, 3, 4, 5}));
    struct Step {
        const char* button;
        bool fromBus;
        std::set<std::int64_t> after;
    };
    // The rows build on each other: each set is the previous one with a single day flipped, so
    // their order matters.
    const Step steps[] = {
        {"automation-schedule-weekday-1", true, {2, 3, 4, 5}},      // Monday off
        {"automation-schedule-weekday-6", true, {2, 3, 4, 5, 6}},   // Saturday on
        {"automation-schedule-weekday-6", false, {2, 3, 4, 5}},     // and off again by a click
        {"automation-schedule-weekday-0", false, {0, 2, 3, 4, 5}},  // Sunday on by a click
    };
    for (const auto& step : steps) {
        if (step.fromBus)
            toggleFromTheBus(step.button);
        else {
            QTest::mouseClick(button(step.button), Qt::LeftButton);
            settle();
        }
        EXPECT_EQ(model->schedule.weekdays, step.after)
            << step.button << (step.fromBus ? " from the bus" : " clicked");
        QPushButton* b = button(step.button);
        // The day is the last character of the object name: "automation-schedule-weekday-6" gives
        // 6, which must be checked exactly when the expected set holds 6. This works because every
        // day is one digit.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->state().checked,
                  step.after.contains(b->objectName().back().digitValue()))
            << "the rebuilt button shows the plan";
    }
    toggleFromTheBus("automation-schedule-kind-monthly");
    EXPECT_EQ(model->schedule.kind, Kind::monthly);
    EXPECT_EQ(model->schedule.weekdays, (std::set<std::int64_t>{0, 2, 3, 4, 5})) << "the chosen days stay";
}

}  // namespace
