// Pictures of the workflow editor for a person to look at: the pane with its library and a five-step
// workflow holding a loop, a step in the inspector, the run prompt's trust form, a finished run with its
// step rows and files, the history, and the compact layout with its workflow menu open. Every state is built and drawn here (so a
// state that cannot be shown fails); with ZELK_WORKFLOW_SHOTS set to a folder the pictures are written
// there (the committed ones live in docs/screenshots/workflows).

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAutomation/Views/Workflows/AutomationPane.hpp"
#include "FeatureAutomation/Views/Workflows/RunPromptDialog.hpp"
#include "TestSupport/TempDir.hpp"
#include "FeatureAutomation/Views/Workflows/tests/PaneFixture.hpp"

namespace {

using namespace FeatureAutomation;
using namespace DiduzAutomation;
using O = JSONValue::Object;

WorkflowStep step(StepKind kind, O settings) { return WorkflowStep(kind, JSONValue(std::move(settings))); }

struct Shots : WorkflowViewsTest::PaneFixture {
    void SetUp() override {
        Workflow w;
        w.name = "Quarterly close";
        w.summary = "Import each region's CSV, sort and total it, then export the report.";
        w.parameters = {WorkflowParameter::make("inbox", "Folder of region files", WorkflowParameter::Kind::folder, support.path.string())};
        WorkflowStep loop = step(StepKind::forEachFile, {{"folder", JSONValue("{{inbox}}")}, {"pattern", JSONValue("*.csv")}});
        loop.items() = Workflow::itemsOf({step(StepKind::importFile, {{"path", JSONValue("{{input}}")}, {"diduz", JSONValue("{{input.basename}}")}}),
                                          step(StepKind::sort, {{"range", JSONValue("{{input.basename}}!A1:D200")}, {"keys", JSONValue::strings({"amount desc"})}})});
        w.steps = Workflow::itemsOf({step(StepKind::setCell, {{"cell", JSONValue("A1")}, {"input", JSONValue("Quarterly close {{date}}")}}), loop,
                                     step(StepKind::recalculate, {}),
                                     step(StepKind::exportPDF, {{"path", JSONValue(support.path.string() + "/close-{{date}}.pdf")}})});
        WorkflowStore::save(w, session->workbook());
        open([this](const Workflow& wf, const auto&, WorkflowHostPtr, DiduzCore::WorkbookPtr book, ProgressCallback, CancelFlagPtr) {
            WorkflowRun run;
            run.id = Platform::Uuid::random();
            run.workflowID = wf.id;
            run.workflowName = wf.name;
            run.startedAt = 1'767'000'000'000;
            run.finishedAt = run.startedAt + 2'400;
            run.message = "4 steps ran. 2 files were written.";
            run.parameterValues = {{"inbox", support.path.string()}};
            const std::string pdf = support.path.string() + "/close-2026-12-28.pdf";
            TestSupport::writeText(pdf, "%PDF-1.4");
            const auto result = [&](std::int64_t i, IndexPath path, StepKind kind, std::string title, std::string message,
                                    std::vector<StepOutput> outputs = {}, std::optional<std::string> iteration = std::nullopt) {
                run.stepResults.push_back(StepResult{Platform::Uuid::random(), i, std::move(path), kind, std::move(title), StepStatus::succeeded,
                                                     0.012 * static_cast<double>(i + 1), std::move(message), std::move(outputs), {}, iteration});
            };
            result(0, {0}, StepKind::setCell, "Set cell", "Sheet1!A1 is set.");
            result(1, {1, 0}, StepKind::importFile, "Import file", "120 rows were imported.", {{StepOutput::Kind::range, "", "north!A1:D121"}}, "north.csv");
            result(2, {1, 1}, StepKind::sort, "Sort range", "120 rows were sorted.", {}, "north.csv");
            result(3, {2}, StepKind::recalculate, "Recalculate", "The workbook was recalculated.");
            result(4, {3}, StepKind::exportPDF, "Export PDF", "2 pages were written.", {{StepOutput::Kind::file, "", pdf}});
            return WorkflowEngine::Result{run, book};
        }, 1280, 760);
    }
    void shoot(QWidget* w, const char* name) { PaneFixture::shoot(w, name, "ZELK_WORKFLOW_SHOTS"); }
    // The pane with the button's menu open: the menu is drawn into the pane's picture where it opens,
    // below the button and kept inside the pane.
    void withMenu(QToolButton* button, const char* name) {
        QMenu* menu = button->menu();
        ASSERT_TRUE(menu) << name;
        Q_EMIT menu->aboutToShow();
        menu->ensurePolished();
        menu->adjustSize();
        settle();
        EXPECT_FALSE(menu->actions().isEmpty()) << name;
        QImage picture = pane->grab().toImage();
        QPoint at = button->mapTo(pane.get(), QPoint(0, button->height()));
        at.setX(std::min(at.x(), pane->width() - menu->width()));
        QPainter(&picture).drawPixmap(at, menu->grab());
        if (const char* dir = std::getenv("ZELK_WORKFLOW_SHOTS")) {
            EXPECT_TRUE(picture.save(QString::fromUtf8(dir) + "/" + name + ".png")) << name;
        }
    }
};

TEST_F(Shots, EveryStateOfTheEditorDraws) {
    shoot(pane.get(), "workflow-editor");
    model->selectStep(IndexPath{1, 1});
    shoot(pane.get(), "workflow-inspector");

    // A step inside the loop with its braces menu open beside its file field.
    model->selectStep(IndexPath{1, 0});
    settle();
    auto* tokens = pane->findChild<QToolButton*>("automation-field-path-tokens");
    ASSERT_TRUE(tokens && tokens->isVisible());
    withMenu(tokens, "workflow-token-menu");

    model->requestRun();
    model->submitParameters(model->draftValues(*model->workflow()));
    settle();
    ASSERT_TRUE(pane->promptDialog());
    ASSERT_EQ(pane->promptDialog()->shown().kind, RunPrompt::Kind::trust) << (model->prompt->problems.empty() ? "" : model->prompt->problems[0]);
    pane->promptDialog()->resize(520, 560);
    shoot(pane->promptDialog(), "workflow-run-prompt");

    pane->promptDialog()->findChild<QPushButton*>("automation-trust-run-once")->click();
    settle();
    ASSERT_EQ(model->phase, AutomationModel::Phase::finished);
    shoot(pane.get(), "workflow-run");

    model->setTab(AutomationModel::Tab::history);
    shoot(pane.get(), "workflow-history");

    model->setTab(AutomationModel::Tab::editor);
    pane->resize(900, 700);
    shoot(pane.get(), "workflow-compact");
    // The compact inspector fits its width: its rows wrap or shrink, nothing scrolls sideways.
    auto* inspector = pane->findChild<QScrollArea*>("automation-inspector");
    ASSERT_TRUE(inspector);
    EXPECT_LE(inspector->widget()->minimumSizeHint().width(), inspector->viewport()->width());
    EXPECT_FALSE(inspector->horizontalScrollBar()->isVisible());

    // The compact pane with its workflow menu open.
    auto* button = pane->findChild<QToolButton*>("automation-workflow-menu-button");
    ASSERT_TRUE(button && button->isVisible());
    withMenu(button, "workflow-compact-menu");
}

}  // namespace
