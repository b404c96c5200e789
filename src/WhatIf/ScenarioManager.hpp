#pragma once

// The operations on whole scenarios: capturing the live content of changing cells as a scenario, applying
// a scenario to the live workbook as one undo step that returns a restore point, and the scenario summary,
// which evaluates every scenario in a sandbox and shows its changing cells and chosen result cells. None of
// them reads or writes the stored scenario set.

#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"
#include "WhatIf/ModelCell.hpp"
#include "WhatIf/Scenario.hpp"

namespace WhatIf {

struct ScenarioSummary : Statistics::TableReport {
    std::vector<std::string> columns;  // "Current Values", then the scenarios' names
    std::vector<std::string> changingCellLabels;
    std::vector<std::vector<DiduzCore::Value>> changingValues;  // current value, then one per scenario
    std::vector<std::string> resultCellLabels;
    std::vector<std::vector<DiduzCore::Value>> resultValues;  // before any scenario, then one per scenario

    // "Scenario Summary" with the columns, the changing cells, then the result cells, padded to rectangles.
    Statistics::Table table() const override;
    bool operator==(const ScenarioSummary&) const = default;
};

namespace ScenarioManager {

// Throws WhatIfError::invalidCell for a cell outside the workbook; writes and recalculates nothing.
Scenario capture(std::string name, std::string comment, const std::vector<ModelCell>& cells,
                 DiduzCore::CalcEngine& engine);
// Writes every cell as the undo step "Apply Scenario" and recalculates; returns the restore point ("Before "
// and the name, comment "Restore point"). Every cell is checked first (WhatIfError::invalidCell for a sheet
// id that is gone or a cell off the grid, WhatIfError::invalidFormula for a formula that does not parse),
// so a failure writes nothing.
Scenario apply(const Scenario& scenario, DiduzCore::CalcEngine& engine);
// Throws as apply does, before the sandbox is made, and Platform::Cancelled (polled before each scenario).
ScenarioSummary summary(const std::vector<Scenario>& scenarios, const std::vector<ModelCell>& resultCells,
                        DiduzCore::CalcEngine& engine, WhatIfIsolation isolation,
                        const Platform::TaskContext& context = {});

}  // namespace ScenarioManager

}  // namespace WhatIf
