/*
 * Connects the workflow editor to the workspace. Registration fills in a PDF renderer, gives the
 * studio's Workflows section a factory for its pane, and hands the workspace one action per row of
 * a table. The pane and the actions get their model from the shared store by session, so a change
 * made by an action reaches the editor through that model and not through a pointer to the widget.
 */
#include "FeatureAutomation/Views/Workflows/WorkflowFeature.hpp"

#include <QApplication>
#include <QTimer>

#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/StudioSectionViews.hpp"
#include "FeatureAutomation/Views/Workflows/AutomationPane.hpp"
#include "FeatureAutomation/Views/Workflows/LibraryList.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation::WorkflowFeature {

using DiduzUI::WorkbookSession;
using DiduzUI::WorkspaceAction;

namespace {

// The session must already be owned by a shared_ptr: shared_from_this throws std::bad_weak_ptr
// otherwise.
std::shared_ptr<AutomationModel> modelOf(WorkbookSession& s) { return AutomationStore::shared().model(s.shared_from_this()); }

// The editor lives in the automation studio's Workflows section. Once it shows (and the palette or menu
// that asked for it has given the focus back), its canvas takes the keys.
void openPane(WorkbookSession& s) {
    AutomationStudio::open("workflows", s.shared_from_this());
    // The callback captures nothing, so it stays valid if the session closes within the 150 ms. It
    // looks up the active window when it fires; if that is a dialog without a visible canvas, the
    // focus stays where it is.
    QTimer::singleShot(150, qApp, [] {
        if (QWidget* window = QApplication::activeWindow())
            if (auto* canvas = window->findChild<QWidget*>("automation-flow"); canvas && canvas->isVisible()) canvas->setFocus(Qt::OtherFocusReason);
    });
}

// The views don't own their text, so rows are built from string literals; registration copies id
// and symbol into strings.
struct ActionRow {
    std::string_view id, title, symbol;
    int order;
    std::optional<WorkspaceAction::Shortcut> shortcut;
    std::function<void(WorkbookSession&)> perform;
};

}  // namespace

QWidget* makeEditor(WorkbookSession& session) { return new AutomationPane(modelOf(session)); }

void registerFeature(DiduzUI::Workspace& workspace) {
    auto& env = AutomationStore::shared().environment;
    // A renderer set before registration is kept.
    if (!env.pdfRenderer) env.pdfRenderer = std::make_shared<AutomationPDF::PrintPDFRenderer>();
    StudioSectionViews::shared().set(StudioSection::workflows, [](const std::shared_ptr<StudioModel>&, WorkbookSession& s) {
        return std::unique_ptr<DiduzUI::PaneView>(std::make_unique<DiduzUI::WidgetPaneView>(makeEditor(s)));
    });
    const std::vector<ActionRow> actions = {
        {"automation.workflows", "Workflows", "flowchart", 52, std::nullopt, openPane},
        {"automation.workflow.new", "New Workflow", "plus", 53, std::nullopt,
         [](WorkbookSession& s) {
             // The workflow is made and the editor tab chosen before the pane opens, so a pane
             // built by that call starts from a model already in this state.
             modelOf(s)->newWorkflow(AutomationModel::Source::workbook);
             modelOf(s)->setTab(AutomationModel::Tab::editor);
             openPane(s);
         }},
        {"automation.workflow.import", "Import Workflow…", "square.and.arrow.down", 54, std::nullopt,
         [](WorkbookSession& s) {
             openPane(s);
             WorkflowMenu::importFromPanel(modelOf(s), QApplication::activeWindow());
         }},
        {"automation.workflow.run", "Run Workflow", "play.fill", 55, std::nullopt,
         [](WorkbookSession& s) {
             openPane(s);
             modelOf(s)->requestRun();
         }},
    };
    for (const auto& a : actions) {
        WorkspaceAction action;
        action.id = std::string(a.id);
        action.title = AT(a.title);
        action.systemImage = std::string(a.symbol);
        action.group = WorkspaceAction::Group::tools;
        action.order = a.order;
        action.shortcut = a.shortcut;
        action.perform = a.perform;
        workspace.registerAction(std::move(action));
    }
}

}  // namespace FeatureAutomation::WorkflowFeature
