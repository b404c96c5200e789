#pragma once

// The finance studio's tools in the order the studio lists them, the two workspace actions that mark the
// selection as model input or output, and the entry points of each tool that other tools and the tests
// use. Each descriptor is built once, on first use.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AnalysisKit/Model/Tool.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FinanceModels/Amortization.hpp"
#include "FinanceModels/Valuation/DCF.hpp"

namespace FinanceStudio {

namespace FinanceTools {
std::vector<AnalysisKit::ToolDescriptor> all();
std::vector<DiduzUI::WorkspaceAction> workspaceActions();
// The result actions the command palette reaches for the tool a studio shows: (id, title).
std::vector<std::pair<std::string, std::string>> resultActions();
}  // namespace FinanceTools

#define ZELK_FINANCE_TOOL(name)                                        \
    namespace name {                                                   \
    const AnalysisKit::ToolDescriptor& descriptor();                   \
    AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);  \
    }

ZELK_FINANCE_TOOL(TVMTool)
ZELK_FINANCE_TOOL(CanadianMortgageTool)
ZELK_FINANCE_TOOL(BondTool)
ZELK_FINANCE_TOOL(CashFlowTool)
ZELK_FINANCE_TOOL(CapitalBudgetingTool)
ZELK_FINANCE_TOOL(DCFTool)
ZELK_FINANCE_TOOL(PortfolioTool)
ZELK_FINANCE_TOOL(RatiosTool)
ZELK_FINANCE_TOOL(BreakEvenTool)
ZELK_FINANCE_TOOL(ForecastTool)
ZELK_FINANCE_TOOL(ModelConventionsTool)
#undef ZELK_FINANCE_TOOL

namespace DCFTool {
FinanceModels::DCFAssumptions assumptions(const AnalysisKit::ToolInput& input);
}

namespace AmortizationTool {
using HasFunction = std::function<bool(std::string_view)>;
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input, const HasFunction& hasFunction);
FinanceModels::LoanTerms terms(const AnalysisKit::ToolInput& input);
std::map<std::int64_t, Platform::Decimal> parseExtras(std::string_view text, std::string_view locale);
AnalysisKit::ChartBlock balanceChart(const FinanceModels::AmortizationSchedule& schedule, std::string_view locale);
struct AssumptionRow {
    std::string label;
    DiduzCore::Value value;
    std::string format;
};
std::vector<AssumptionRow> assumptions(const FinanceModels::LoanTerms& terms, std::string_view locale);
std::string typeLabel(const FinanceModels::LoanType& type);
std::string roundingLabel(FinanceModels::MoneyRounding::Mode mode);
// Inserts the schedule on a new sheet after the active one, as one edit; returns the status text.
std::string insert(DiduzUI::WorkbookSession& session, const FinanceModels::LoanTerms& terms,
                   const FinanceModels::AmortizationSchedule& schedule, bool live, const HasFunction& hasFunction);
bool standardFunction(std::string_view name);
}  // namespace AmortizationTool


}  // namespace FinanceStudio
