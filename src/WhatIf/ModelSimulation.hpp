#pragma once

// Monte Carlo simulation of a workbook model: input cells bound to distributions, output cells read after
// every trial. Sampling, correlation, the trial loop, progress, cancellation and the statistics are the
// statistics library's simulation engine; this binds it to cells and runs it inside the model sandbox.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Random/InputDistribution.hpp"
#include "Statistics/Resampling/MonteCarlo.hpp"
#include "WhatIf/ModelCell.hpp"

namespace WhatIf {

struct ModelInput {
    ModelCell cell;
    std::string name;  // empty: the cell's label
    Statistics::InputDistribution distribution;
    bool operator==(const ModelInput&) const = default;
};

struct ModelOutput {
    ModelCell cell;
    std::string name;  // empty: the cell's label
    bool operator==(const ModelOutput&) const = default;
};

void to_json(nlohmann::ordered_json& j, const ModelInput& i);
void from_json(const nlohmann::ordered_json& j, ModelInput& i);
void to_json(nlohmann::ordered_json& j, const ModelOutput& o);
void from_json(const nlohmann::ordered_json& j, ModelOutput& o);

namespace ModelSimulation {

// Throws WhatIfError::invalidOptions without inputs or outputs, WhatIfError::invalidCell for the first cell
// outside the workbook (inputs first), WhatIfError::invalidOptions when two inputs bind one cell, all before
// anything is copied or written; then what the simulation engine throws. A cancelled run is a result.
Statistics::MonteCarloResult run(DiduzCore::CalcEngine& engine, const std::vector<ModelInput>& inputs,
                                 const std::vector<ModelOutput>& outputs, const Statistics::MonteCarloOptions& options,
                                 WhatIfIsolation isolation, const Platform::TaskContext& context = {});

}  // namespace ModelSimulation

}  // namespace WhatIf
