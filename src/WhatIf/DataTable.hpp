#pragma once

// Data tables: a model evaluated over lists of input values. A one-variable table writes each value into one
// input cell and reads any number of output cells; a two-variable table writes every combination of two
// input cells' values and reads one output. Values are written as constants (a blank value clears the cell)
// and outputs are kept as the cells then hold them, errors and text included. Everything runs in the model
// sandbox; labels come from the live workbook after the run.

#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"
#include "WhatIf/ModelCell.hpp"

namespace WhatIf {

struct OneVariableDataTable : Statistics::TableReport {
    std::string inputLabel;
    std::vector<std::string> outputLabels;
    std::vector<DiduzCore::Value> inputs;
    std::vector<std::vector<DiduzCore::Value>> values;  // one row per input, one entry per output

    // The labels, then one row per input: the input and its outputs.
    Statistics::Table table() const override;
    bool operator==(const OneVariableDataTable&) const = default;
};

struct TwoVariableDataTable : Statistics::TableReport {
    std::string rowInputLabel;
    std::string columnInputLabel;
    std::string outputLabel;
    std::vector<DiduzCore::Value> rowInputs;     // along the top
    std::vector<DiduzCore::Value> columnInputs;  // down the left side
    // values[i][j]: the output with the column input at columnInputs[i] and the row input at rowInputs[j].
    std::vector<std::vector<DiduzCore::Value>> values;

    // The output label in the corner with the row inputs beside it, then one row per column input.
    Statistics::Table table() const override;
    bool operator==(const TwoVariableDataTable&) const = default;
};

namespace DataTable {

// Throw WhatIfError::invalidCell for the first cell outside the workbook (inputs before outputs) and
// Platform::Cancelled; the context is polled and told the progress before every write of the input.
OneVariableDataTable oneVariable(DiduzCore::CalcEngine& engine, const ModelCell& input,
                                 const std::vector<DiduzCore::Value>& values, const std::vector<ModelCell>& outputs,
                                 WhatIfIsolation isolation, const Platform::TaskContext& context = {});
OneVariableDataTable oneVariable(DiduzCore::CalcEngine& engine, const ModelCell& input,
                                 const std::vector<double>& values, const std::vector<ModelCell>& outputs,
                                 WhatIfIsolation isolation, const Platform::TaskContext& context = {});

// Also throws WhatIfError::invalidOptions when both inputs are the same cell (after the cell checks).
TwoVariableDataTable twoVariable(DiduzCore::CalcEngine& engine, const ModelCell& rowInput,
                                 const std::vector<DiduzCore::Value>& rowValues, const ModelCell& columnInput,
                                 const std::vector<DiduzCore::Value>& columnValues, const ModelCell& output,
                                 WhatIfIsolation isolation, const Platform::TaskContext& context = {});
TwoVariableDataTable twoVariable(DiduzCore::CalcEngine& engine, const ModelCell& rowInput,
                                 const std::vector<double>& rowValues, const ModelCell& columnInput,
                                 const std::vector<double>& columnValues, const ModelCell& output,
                                 WhatIfIsolation isolation, const Platform::TaskContext& context = {});

}  // namespace DataTable

}  // namespace WhatIf
