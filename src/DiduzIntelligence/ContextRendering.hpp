#pragma once

// The grounding values as the plain English text the model reads: fixed line layouts and labels, sections in
// a fixed order, less detail under a small budget, and every workbook text made safe with PromptData. The
// sheet, formula and table renderings are complete data blocks within their budget; the findings and report
// renderings are bare lines that their callers fence. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzIntelligence/Models.hpp"

namespace DiduzIntelligence::ContextRendering {

// Budget: maxCharacters or the context's limits.maxCharacters; reduced below limits.maxCharacters.
std::string rendered(const SheetContext& context, std::optional<std::int64_t> maxCharacters, bool includeStructure);
std::string structureText(const SheetContext& context, bool compact);
// Reduced below 6000 characters.
std::string rendered(const FormulaContext& context, std::int64_t maxCharacters);
// Full at 6000 characters or more.
std::string rendered(const TableProfile& profile, std::int64_t maxCharacters);

}  // namespace DiduzIntelligence::ContextRendering

namespace DiduzIntelligence::FindingRendering {
// Whole lines, one per finding, while they fit the budget.
std::string text(const std::vector<AuditFindingSummary>& findings, std::int64_t maxCharacters);
}  // namespace DiduzIntelligence::FindingRendering

namespace DiduzIntelligence::ReportRendering {
// At most 60 rows of at most 12 cells; "[table truncated]" when the budget runs out.
std::string text(const std::vector<std::vector<std::string>>& rows, std::int64_t maxCharacters);
}  // namespace DiduzIntelligence::ReportRendering
