#pragma once

// The what-if tools in the order the What-If pane lists them, and the desktop's hooks for the two tools
// whose interface is a panel of their own (the Monte Carlo input editor and the scenario manager). Model
// code builds no views: the desktop layer hands in the builders, which the list attaches to every copy it
// gives out.

#include <functional>
#include <memory>
#include <vector>

#include "AnalysisKit/Model/Tool.hpp"

namespace WhatIfTools {

namespace GoalSeekTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
// "Brent's method", "Secant method", "Initial value (already at the target)"; others unchanged.
std::string methodName(std::string_view method);
}  // namespace GoalSeekTool

namespace BreakEvenTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace BreakEvenTool

namespace DataTableTools {
const AnalysisKit::ToolDescriptor& oneVariable();
const AnalysisKit::ToolDescriptor& twoVariable();
AnalysisKit::ToolResult runOne(const AnalysisKit::ToolInput& input);
AnalysisKit::ToolResult runTwo(const AnalysisKit::ToolInput& input);
}  // namespace DataTableTools

namespace TornadoTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace TornadoTool

namespace MonteCarloTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace MonteCarloTool

namespace WhatIfToolList {

// The scenario manager: no form, no model copy; its panel does the work.
const AnalysisKit::ToolDescriptor& scenarios();
// goalseek, breakeven, datatable1, datatable2, scenarios, tornado, montecarlo, with the desktop's views.
std::vector<AnalysisKit::ToolDescriptor> all();

struct Views {
    std::function<std::unique_ptr<DiduzUI::PaneView>(const AnalysisKit::ToolFormContext&)> monteCarloEditor;
    std::function<std::unique_ptr<DiduzUI::PaneView>(DiduzUI::WorkbookSession&)> scenarioPanel;
    // Asks whether the example scenarios may replace the stored ones (the default answer is no).
    std::function<bool(DiduzUI::WorkbookSession&)> confirmReplaceScenarios;
};
// Main thread, before the list is first read by the studio.
void setViews(Views views);

}  // namespace WhatIfToolList

}  // namespace WhatIfTools
