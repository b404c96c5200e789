#pragma once

// The audit feature's entry point: registers its seven panes and seventeen audit.* actions in a workspace,
// installs the feature's string tables (from the application's resources, by the desktop's languages) and
// opens the feature's dialogs by id. The rules, validation and table panes, and the actions that belong to
// them, show a placeholder until those panes are built. Main thread.

#include <string>
#include <string_view>

#include "DiduzUI/Session/Workspace.hpp"

namespace FeatureAudit::AuditFeature {

namespace ID {
inline constexpr std::string_view auditor = "auditor", dependencies = "dependencies", findings = "audit-findings",
                                  formula = "formula", rules = "rules", validation = "validation", table = "table";
}

void registerFeature(DiduzUI::Workspace& workspace);
// "names" opens the Named Ranges dialog; the rule, table, sort, dedupe and filter dialogs open the pane
// that will hold them; any other id does nothing.
void present(std::string_view dialog, DiduzUI::WorkbookSession& session);
// Installs the string tables embedded in the application and picks the desktop's language.
void installLocalization();

}  // namespace FeatureAudit::AuditFeature
