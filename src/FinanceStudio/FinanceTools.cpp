#include "FinanceStudio/FinanceTools.hpp"

#include "FinanceStudio/Support/ModelStyle.hpp"
#include "FinanceStudio/Support/Support.hpp"

namespace FinanceStudio::FinanceTools {

std::vector<AnalysisKit::ToolDescriptor> all() {
    return {TVMTool::descriptor(),       AmortizationTool::descriptor(),     CanadianMortgageTool::descriptor(),
            BondTool::descriptor(),      CashFlowTool::descriptor(),         CapitalBudgetingTool::descriptor(),
            DCFTool::descriptor(),       PortfolioTool::descriptor(),        RatiosTool::descriptor(),
            BreakEvenTool::descriptor(), ForecastTool::descriptor(),         ModelConventionsTool::descriptor()};
}

std::vector<DiduzUI::WorkspaceAction> workspaceActions() {
    auto make = [](std::string id, std::string title, std::string symbol, int order, bool input) {
        DiduzUI::WorkspaceAction a;
        a.id = std::move(id);
        a.title = std::move(title);
        a.systemImage = std::move(symbol);
        a.group = DiduzUI::WorkspaceAction::Group::tools;
        a.order = order;
        a.perform = [input](DiduzUI::WorkbookSession& s) { ModelStyle::markSelection(s, input); };
        return a;
    };
    return {make("analysis.mark-input", T("Mark as Input"), "pencil.line", 60, true),
            make("analysis.mark-output", T("Mark as Output"), "equal.square", 61, false)};
}

std::vector<std::pair<std::string, std::string>> resultActions() {
    return {{"insert-formulas", T("Insert Schedule as Live Formulas")},
            {"insert-values", T("Insert Schedule as Values")},
            {"insert-model", T("Insert DCF Model (Live Formulas)")},
            {"append-forecasts", T("Append Forecasts Below the Series")}};
}

}  // namespace FinanceStudio::FinanceTools
