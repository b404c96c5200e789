/*
 * Runs a Monte Carlo simulation over workbook cells and gives its inputs and outputs a JSON form.
 * The run checks the request and reads the cell labels under the engine's writer lock, turns the
 * cells into plain names and distributions, and only then enters the sandbox. There a callback
 * writes one sample into the input cells and reads back the output cells. Inputs come before
 * outputs in the combined cell and label lists, and the later steps index by that order.
 */
#include "WhatIf/ModelSimulation.hpp"

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "Platform/Json.hpp"
#include "WhatIf/ModelSandbox.hpp"

namespace WhatIf {

using J = nlohmann::ordered_json;

void to_json(J& j, const ModelInput& i) {
    j = J::object();
    j["cell"] = i.cell;
    j["name"] = i.name;
    j["distribution"] = i.distribution;
}

void from_json(const J& j, ModelInput& i) {
    using namespace Platform::Json;
    i.cell = member(j, "cell").get<ModelCell>();
    i.name = getString(member(j, "name"));
    i.distribution = Statistics::inputDistributionFromJson(member(j, "distribution"));
}

void to_json(J& j, const ModelOutput& o) {
    j = J::object();
    j["cell"] = o.cell;
    j["name"] = o.name;
}

void from_json(const J& j, ModelOutput& o) {
    using namespace Platform::Json;
    o.cell = member(j, "cell").get<ModelCell>();
    o.name = getString(member(j, "name"));
}

Statistics::MonteCarloResult ModelSimulation::run(DiduzCore::CalcEngine& engine, const std::vector<ModelInput>& inputs,
                                                  const std::vector<ModelOutput>& outputs,
                                                  const Statistics::MonteCarloOptions& options,
                                                  WhatIfIsolation isolation, const Platform::TaskContext& context) {
    if (inputs.empty() || outputs.empty())
        throw WhatIfError::invalidOptions("a simulation needs at least one input and one output");
    std::vector<ModelCell> cells;
    cells.reserve(inputs.size() + outputs.size());
    for (const ModelInput& i : inputs) cells.push_back(i.cell);
    for (const ModelOutput& o : outputs) cells.push_back(o.cell);
    // The checks and the labels read the live workbook once, under its writer lock.
    std::vector<std::string> labels;
    {
        // The guard is released at the end of this block, before the sandbox starts its own work
        // on the engine.
        DiduzCore::PreemptingLockGuard guard(engine.exclusive());
        const DiduzCore::Workbook& wb = engine.workbook();
        for (const ModelCell& c : cells)
            if (!c.isValid(wb)) throw WhatIfError::invalidCell(c.label(wb));
        labels.reserve(cells.size());
        for (const ModelCell& c : cells) labels.push_back(c.label(wb));
    }
    // Just the input part of the list enters the set: with 2 inputs and 3 outputs, cells 0 and 1.
    // Two inputs on one cell would leave one entry, and in each trial the later sample would
    // overwrite the earlier. Outputs may repeat or name an input cell.
    std::unordered_set<ModelCell> distinct(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(inputs.size()));
    if (distinct.size() < inputs.size())
        throw WhatIfError::invalidOptions("an input cell is bound to two distributions");

    std::vector<Statistics::MonteCarloInput> engineInputs;
    engineInputs.reserve(inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k)
        engineInputs.push_back({inputs[k].name.empty() ? labels[k] : inputs[k].name, inputs[k].distribution});
    std::vector<std::string> outputNames;
    outputNames.reserve(outputs.size());
    // Output labels follow the input labels, so with 2 inputs the first unnamed output takes label
    // 2.
    for (std::size_t k = 0; k < outputs.size(); ++k)
        outputNames.push_back(outputs[k].name.empty() ? labels[inputs.size() + k] : outputs[k].name);

    return ModelSandbox::run(engine, isolation, [&](ModelSandbox& s) {
        return Statistics::MonteCarlo::run(
            engineInputs, outputNames, options,
            [&](std::span<const double> sample) {
                // Every input is written before the first output is read, because reading
                // recalculates whatever the writes made stale; mixing the two would compute
                // outputs from two trials' inputs.
                for (std::size_t k = 0; k < inputs.size(); ++k) s.setNumber(inputs[k].cell, sample[k]);
                std::vector<double> out;
                out.reserve(outputs.size());
                // An output that is not a number enters as NaN, so each trial still returns one
                // entry per output, in output order.
                for (const ModelOutput& o : outputs) out.push_back(s.number(o.cell));
                return out;
            },
            context);
    });
}

}  // namespace WhatIf
