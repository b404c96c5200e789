#pragma once

// Loan schedules in the workbook: a values sheet (the assumptions and the schedule as the library computed
// them) or a live sheet of blue inputs and one row of formulas per payment; the reason a loan cannot be a
// fixed block of formulas; and the schedule table of tool results. Both inserts add a sheet with a unique
// name and run inside the caller's edit; neither selects nor reports.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AnalysisKit/Model/Report.hpp"
#include "FinanceModels/Amortization.hpp"
#include "FinanceStudio/FinanceTools.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace FinanceStudio::ScheduleWriter {

struct LiveSheet {
    std::int64_t sheet = 0;
    std::map<std::string, DiduzCore::CellRef> cells;  // "principal", "rate", "payment", "firstRow", ...
};

std::int64_t insertValues(DiduzCore::CalcEngine& engine, std::optional<std::int64_t> at, const std::string& name,
                          const std::string& title, const std::vector<AmortizationTool::AssumptionRow>& assumptions,
                          const FinanceModels::AmortizationSchedule& schedule, const std::vector<std::string>& notes);
LiveSheet insertFormulas(DiduzCore::CalcEngine& engine, std::optional<std::int64_t> at, const std::string& name,
                         const std::string& title, const FinanceModels::LoanTerms& terms);
std::optional<std::string> formulaObstacle(const FinanceModels::LoanTerms& terms, const AmortizationTool::HasFunction& hasFunction);
AnalysisKit::ReportTable scheduleTable(const FinanceModels::AmortizationSchedule& schedule, std::optional<std::string> title);

}  // namespace FinanceStudio::ScheduleWriter
