#pragma once

// The workflow editor's place in the application: the studio pane "automation-workflows" and the
// actions of the Tools menu and the command palette (open the editor, new workflow, import, run), each
// on the window's one automation model. The automation studio's Workflows section hosts the same editor
// through makeEditor(). Main thread.

#include <memory>

class QWidget;

namespace DiduzUI {
class Workspace;
class WorkbookSession;
}  // namespace DiduzUI

namespace FeatureAutomation::WorkflowFeature {

inline constexpr const char* paneID = "automation-workflows";

void registerFeature(DiduzUI::Workspace& workspace);
// The editor of a window's workflows, as a widget the caller adopts.
QWidget* makeEditor(DiduzUI::WorkbookSession& session);

}  // namespace FeatureAutomation::WorkflowFeature
