#pragma once

// The validated plan of one Monte Carlo run, made from the form on the run's private model, and the
// simulation over it; the report builders take the plan and the result.

#include <optional>
#include <utility>
#include <vector>

#include "AnalysisKit/Model/Tool.hpp"
#include "Statistics/Resampling/MonteCarlo.hpp"
#include "WhatIf/ModelSimulation.hpp"

namespace WhatIfTools::MonteCarloTool {

struct Setup {
    std::vector<WhatIf::ModelInput> inputs;
    std::vector<WhatIf::ModelOutput> outputs;
    std::vector<AnalysisKit::CellAddress> outputCells;
    std::vector<AnalysisKit::CellAddress> inputCells;
    Statistics::MonteCarloOptions options;
    std::optional<double> threshold;
};

// Throws the form's messages (ToolError) and those of the routines it calls.
Setup setup(const AnalysisKit::ToolInput& input, DiduzCore::CalcEngine& model);
// Throws ToolCancelled when a cancelled run completed at most one trial.
std::pair<Setup, Statistics::MonteCarloResult> simulate(const AnalysisKit::ToolInput& input);
// The progress interval for a trial count: 16 below 1,600, a hundredth up to 25,600, then 256.
std::int64_t progressInterval(std::int64_t trials);

}  // namespace WhatIfTools::MonteCarloTool
