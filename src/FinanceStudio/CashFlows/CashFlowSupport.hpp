#pragma once

// What the cash-flow and capital budgeting tools share: the method notes on cash-flow measures, the NPV
// profile chart with reference lines at given rates, and the sentence on the uniqueness of the IRR.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AnalysisKit/Model/Report.hpp"
#include "FinanceModels/CashFlow.hpp"

namespace FinanceStudio::CashFlowTool {

const std::vector<std::string>& conventions();
// The NPV of each series of flows against the rate; flows given times 2^-shift have their NPVs scaled back.
AnalysisKit::ChartBlock profileChart(const std::vector<std::pair<std::string, std::vector<double>>>& series,
                                     const std::vector<double>& roots, double rate, std::string_view locale,
                                     int shift = 0);
// The text and whether it is a warning.
std::pair<std::string, bool> message(const FinanceModels::IRRResult& irr, std::string_view locale);

}  // namespace FinanceStudio::CashFlowTool
