/*
 * Wires the what-if tools into the desktop workspace: palette commands, a session observer that
 * installs scenario tracking on the workbook's engine, and the panels the tool list asks for. The
 * commands keep no state here and reach their tool through the session they are given. The panels
 * are passed as callbacks that build their widgets when called, and they are handed over before
 * the tools are added to the What-If pane.
 */
#include "WhatIfTools/Views/DesktopWhatIf.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAnalysis/AnalysisFeature.hpp"
#include "WhatIf/ScenarioStructure.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/Views/MonteCarloEditor.hpp"
#include "WhatIfTools/Views/ScenarioPanel.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"

namespace WhatIfTools {

namespace {

void registerCommands(DiduzUI::Workspace& workspace) {
    namespace Feature = FeatureAnalysis::AnalysisFeature;
    struct Row {
        const char *id, *title, *symbol;
        std::function<void(DiduzUI::WorkbookSession&)> perform;
    };
    // Each command shows the what-if tool it acts on, in the inspector unless the window shows the tools.
    const Row rows[] = {
        {"analysis.whatif-example", "Load the What-If Example Values", "wand.and.stars",
         [](DiduzUI::WorkbookSession& s) {
             Feature::withShownWhatIfTool(s, [&](auto& m, const auto& id) { m.loadDemo(id, s); });
         }},
        {"analysis.whatif-run", "Run the What-If Tool", "play.fill",
         [](DiduzUI::WorkbookSession& s) {
             Feature::withShownWhatIfTool(s, [&](auto& m, const auto& id) {
                 // Returning here leaves the current run and its callback as they are; the status
                 // line is the sole thing touched.
                 if (m.isRunning())
                     return m.setStatus(T("A run is in progress: try again when it has finished."));
                 // A run that cannot start or fails says why in the status line too.
                 std::weak_ptr<AnalysisKit::ToolSessionModel> weak = m.shared_from_this();
                 // The model is held weakly because a run may end after its tool is gone: lock()
                 // then gives null and the message is dropped.
                 m.run(id, s, [weak](const AnalysisKit::RunState& r) {
                     if (auto model = weak.lock(); model && r.is(AnalysisKit::RunState::Kind::failed))
                         model->setStatus(r.message);
                 });
             });
         }},
        {"analysis.whatif-apply", "Apply Solution", "checkmark.circle",
         [](DiduzUI::WorkbookSession& s) { Feature::performResultAction("apply", T("Apply Solution"), s); }}};
    // Orders follow the table: example 80, run 81, apply 82. A row put in the middle shifts the
    // ones after it.
    int order = 80;
    for (const auto& r : rows) {
        DiduzUI::WorkspaceAction a;
        a.id = r.id;
        a.title = T(r.title);
        a.systemImage = r.symbol;
        a.group = DiduzUI::WorkspaceAction::Group::analyze;
        a.order = order++;
        a.perform = r.perform;
        workspace.registerAction(std::move(a));
    }
}

}  // namespace

void registerDesktop(DiduzUI::Workspace& workspace) {
    registerCommands(workspace);
    // The stored scenarios of every workbook opened from here on move with its rows and columns, whoever
    // inserts or deletes them (the window, an API or D-Bus client, a script).
    workspace.sessionObservers.push_back(
        [](const std::shared_ptr<DiduzUI::WorkbookSession>& s) { WhatIf::ScenarioStructure::install(s->engine()); });
    WhatIfToolList::Views views;
    // The editor starts in the wide layout (false), since its host is unknown until it has a
    // parent, and corrects itself when shown.
    views.monteCarloEditor = [](const AnalysisKit::ToolFormContext& context) -> std::unique_ptr<DiduzUI::PaneView> {
        return std::make_unique<DiduzUI::WidgetPaneView>(new MonteCarloEditor(context, false));
    };
    // The panel keeps a reference to the session, so the session must outlive the view.
    views.scenarioPanel = [](DiduzUI::WorkbookSession& session) -> std::unique_ptr<DiduzUI::PaneView> {
        return std::make_unique<DiduzUI::WidgetPaneView>(new ScenarioPanel(session, false));
    };
    views.confirmReplaceScenarios = [](DiduzUI::WorkbookSession&) {
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(T("Replace the stored scenarios with the example?")),
                        QString::fromStdString(T("The workbook's scenarios and result cells are replaced. This cannot be undone.")),
                        QMessageBox::NoButton, QApplication::activeWindow());
        auto* replace = box.addButton(QString::fromStdString(T("Replace")), QMessageBox::DestructiveRole);
        auto* cancel = box.addButton(QString::fromStdString(T("Cancel")), QMessageBox::RejectRole);
        // Enter therefore keeps the stored scenarios, and Escape counts as Cancel through its
        // reject role.
        box.setDefaultButton(cancel);
        box.exec();
        // The box owns both buttons, so the comparison has to happen while it is still in scope.
        return box.clickedButton() == static_cast<QAbstractButton*>(replace);
    };
    WhatIfToolList::setViews(std::move(views));
    FeatureAnalysis::AnalysisFeature::addTools(FeatureAnalysis::AnalysisFeature::whatIfPane, WhatIfToolList::all);
}

}  // namespace WhatIfTools
