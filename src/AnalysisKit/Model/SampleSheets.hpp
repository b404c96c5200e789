#pragma once

// The sample sheets the tools' demonstrations read: "Groups", "Regression", "Panel", "Prices", "Returns",
// "Series", "Statements" and "CashFlows", each a header row over generated or fixed data of the shape its
// demonstrations expect. The data
// come from a fixed seed, so a demonstration gives the same report every time. Main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Model/SheetPlan.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace AnalysisKit::SampleSheets {

// The names above, in that order.
const std::vector<std::string>& names();

// The content of the named sample sheet (matched case-insensitively); none for any other name. Dates are
// serials of the 1900 or 1904 system as asked.
std::optional<SheetPlan> plan(std::string_view name, bool date1904);

// Adds each named sample sheet the workbook lacks, after the last sheet, in one undo step "Add Sample
// Data", keeping the active sheet; names that are not sample sheets, or that a sheet of the workbook
// already has (case-insensitively), are left alone. Returns the sheets added.
std::vector<std::string> ensure(const std::vector<std::string>& wanted, DiduzUI::WorkbookSession& session);

// The sheet named by a range text such as "Groups!A1:C31" or "'Groups'!A1"; none without one.
std::optional<std::string> sheetOf(std::string_view rangeText);

}  // namespace AnalysisKit::SampleSheets
