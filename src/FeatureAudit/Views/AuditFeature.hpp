#pragma once

// The audit feature's entry point: registers its seven panes and seventeen audit.* actions in a workspace,
// installs the feature's string tables (from the application's resources, by the desktop's languages) and
// opens the feature's dialogs by id. It also installs the workspace's conditional effects and input
// validator. Main thread.

#include <string>
#include <string_view>

#include "DiduzUI/Session/Workspace.hpp"

namespace FeatureAudit::AuditFeature {

namespace ID {
inline constexpr std::string_view auditor = "auditor", dependencies = "dependencies", findings = "audit-findings",
                                  formula = "formula", rules = "rules", validation = "validation", table = "table";
}

void registerFeature(DiduzUI::Workspace& workspace);
// "names" opens the Named Ranges dialog; "rule", "rule-scale", "rule-icons" and "rule-bar" open the rule
// editor for a new rule of that type (and show the rules pane); "rule-edit" opens the editor of the rule
// under the active cell (the first in priority order; a new rule without one); "table", "sort", "dedupe"
// and "filter" show the table pane and open Convert to Table, Sort, Remove Duplicates and the filter of
// the active cell's column; any other id does nothing.
void present(std::string_view dialog, DiduzUI::WorkbookSession& session);
// Installs the string tables embedded in the application and picks the desktop's language.
void installLocalization();

}  // namespace FeatureAudit::AuditFeature
