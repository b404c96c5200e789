#pragma once

// The workflow editor's place in the application: the automation studio's Workflows section shows it,
// and the actions of the Tools menu and the command palette (Workflows, New Workflow, Import Workflow…,
// Run Workflow) open that section and act on the window's one automation model. Main thread.

#include <memory>

class QWidget;

namespace DiduzUI {
class Workspace;
class WorkbookSession;
}  // namespace DiduzUI

namespace FeatureAutomation::WorkflowFeature {

void registerFeature(DiduzUI::Workspace& workspace);
// The editor of a window's workflows, as a widget the caller adopts.
QWidget* makeEditor(DiduzUI::WorkbookSession& session);

}  // namespace FeatureAutomation::WorkflowFeature
