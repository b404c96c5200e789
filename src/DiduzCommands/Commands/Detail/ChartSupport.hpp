#pragma once

// The pieces the chart commands share beyond their public ones: designating and locating a chart, the
// answer describing one chart, the sheet check of a definition's ranges, the anchor and name rules.

#include <optional>
#include <string>

#include "DiduzCommands/Commands/ChartCommands.hpp"

namespace DiduzCommands::ChartCommands::Detail {

struct Located {
    std::int64_t sheet = 0;  // sheet index
    std::int64_t index = 0;  // position in the sheet's objects
    DiduzCore::SheetObject object;
    DiduzCharts::ChartSpec spec;
};

bool sameName(std::string_view a, std::string_view b);
// Exactly one of "id" and "name"; invalid_input at "$" otherwise.
void checkTarget(const JSONValue& input);
// not_found, conflict (several by name), io_error (unreadable payload), invalid_input (bad id).
Located locate(const JSONValue& input, const WorkbookScope& scope);
// The definition's JSON form (the base of a merge patch).
JSONValue specJSON(const DiduzCharts::ChartSpec& spec);
// diduz_not_found for the first sheet a definition reads that the workbook lacks.
void checkRanges(const DiduzCharts::ChartSpec& spec, const WorkbookScope& scope);
JSONValue chartJSON(const DiduzCore::SheetObject& object, const DiduzCharts::ChartSpec& spec, std::int64_t sheet,
                    const WorkbookScope& scope, bool includeSpec);
// "$" removed, one A1 cell and nothing else; invalid_range "the anchor must be a cell" otherwise.
DiduzCore::CellRef anchorCell(const std::string& text);
// conflict when an object of the sheet (other than `except`) has that name, ignoring case.
void checkNameFree(const std::string& wanted, const DiduzCore::Sheet& sheet, std::optional<Platform::Uuid> except);

}  // namespace DiduzCommands::ChartCommands::Detail
