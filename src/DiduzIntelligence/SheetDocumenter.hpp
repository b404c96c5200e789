#pragma once

// The Markdown documentation of a sheet from its context and the auditor's findings: what it holds, the
// constants its formulas read, its key formulas, its outputs, tables, names and findings. The only part a
// model writes is the optional purpose section, marked as inferred. Pure functions.

#include <optional>
#include <string>
#include <vector>

#include "DiduzIntelligence/Models.hpp"

namespace DiduzIntelligence::SheetDocumenter {

inline constexpr const char* purposeHeading = "## Purpose (inferred by the on-device model — verify)";

std::string head(const SheetContext& context);
std::string body(const SheetContext& context, const std::vector<AuditFindingSummary>& audit);
// head, the purpose section when a purpose is given (even an empty one), body.
std::string markdown(const SheetContext& context, const std::vector<AuditFindingSummary>& audit,
                     const std::optional<std::string>& purpose);
// The purpose section for a purpose text.
std::string purposeSection(const std::string& purpose);

}  // namespace DiduzIntelligence::SheetDocumenter
