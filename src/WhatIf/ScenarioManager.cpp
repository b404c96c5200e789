/*
 * Moves cell content between scenarios and a workbook: live cells are read into a scenario, a
 * scenario is written back as one undo step, or several scenarios are evaluated side by side.
 * Scenarios name sheets by id, so applying and summarising first pass their cells through prepare,
 * which finds the current sheet positions, builds the inputs and throws before anything is
 * written. The summary does its checks and live reads under the engine lock, replays the prepared
 * writes in a sandbox and fetches the labels last. No state is kept between calls.
 */
#include "WhatIf/ScenarioManager.hpp"

#include <algorithm>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Statistics/Core/Report.hpp"
#include "WhatIf/ModelSandbox.hpp"

namespace WhatIf {

using DiduzCore::CellInput;
using DiduzCore::Value;

namespace {

// Indices are zero-based, so the last cell of the grid is row 1048575, column 16383.
constexpr std::int64_t gridRows = 1'048'576;
constexpr std::int64_t gridCols = 16'384;

// The sheet position of a scenario cell in the live workbook.
ModelCell locate(const DiduzCore::Workbook& wb, std::int64_t sheetID, const DiduzCore::CellRef& cell) {
    const auto index = wb.sheetIndex(sheetID);
    // A sheet id that is gone and a cell off the grid raise the same error. The row is printed
    // one-based: row 0 reads as 1.
    if (!index || cell.row < 0 || cell.row >= gridRows || cell.col < 0 || cell.col >= gridCols)
        throw WhatIfError::invalidCell("sheet id " + std::to_string(sheetID) + "!" + DiduzCore::A1::columnName(cell.col) +
                                       std::to_string(cell.row + 1));
    return {*index, cell};
}

// The cell must already have passed locate or isValid, because its sheet position indexes the list
// without a check here.
std::optional<DiduzCore::Cell> storedCell(const DiduzCore::Workbook& wb, const ModelCell& c) {
    return wb.sheets[static_cast<std::size_t>(c.sheet)]->cell(c.cell.row, c.cell.col);
}

// One scenario cell located and turned into input.
struct Write {
    ModelCell cell;
    CellInput input;
    // Points into the scenario given to prepare, which must outlive this Write with its cells
    // unchanged.
    const ScenarioValue* value;
};

// Entry i belongs to scenario cell i, and a cell listed twice stays twice. The restore point in
// apply depends on this matching order.
std::vector<Write> prepare(const DiduzCore::Workbook& wb, const Scenario& s) {
    std::vector<Write> out;
    out.reserve(s.cells.size());
    for (const ScenarioCell& c : s.cells) {
        const ModelCell at = locate(wb, c.sheetID, c.cell);
        out.push_back({at, c.value.cellInput(), &c.value});
    }
    return out;
}

// Goes through ScenarioValue so that live content is shown in the same form as a scenario's own
// values.
Value currentValue(const std::optional<DiduzCore::Cell>& cell) {
    return ScenarioValue::ofCell(cell).displayValue();
}

}  // namespace

// One scenario, one changing cell and one result cell give five rows: the header with two column
// names, then twice a section heading followed by its cell.
Statistics::Table ScenarioSummary::table() const {
    using Statistics::Report::text;
    Statistics::Table t;
    t.push_back({text("Scenario Summary")});
    for (const auto& c : columns) t.back().push_back(text(c));
    t.push_back({text("Changing Cells")});
    for (std::size_t i = 0; i < changingCellLabels.size(); ++i) {
        Statistics::Row row{text(changingCellLabels[i])};
        // A label without a value list still gets its row, holding just the label.
        if (i < changingValues.size()) row.insert(row.end(), changingValues[i].begin(), changingValues[i].end());
        t.push_back(std::move(row));
    }
    t.push_back({text("Result Cells")});
    for (std::size_t i = 0; i < resultCellLabels.size(); ++i) {
        Statistics::Row row{text(resultCellLabels[i])};
        if (i < resultValues.size()) row.insert(row.end(), resultValues[i].begin(), resultValues[i].end());
        t.push_back(std::move(row));
    }
    return Statistics::Report::rectangular(std::move(t));
}

Scenario ScenarioManager::capture(std::string name, std::string comment, const std::vector<ModelCell>& cells,
                                  DiduzCore::CalcEngine& engine) {
    // Held until the return, so the checks and the reads see one state of the workbook.
    DiduzCore::PreemptingLockGuard guard(engine.exclusive());
    const DiduzCore::Workbook& wb = engine.workbook();
    Scenario s;
    s.cells.reserve(cells.size());
    for (const ModelCell& c : cells) {
        if (!c.isValid(wb)) throw WhatIfError::invalidCell(c.label(wb));
        // The sheet's id is kept instead of its position, which locate looks up again when the
        // scenario is used.
        s.cells.push_back({wb.sheets[static_cast<std::size_t>(c.sheet)]->id(), c.cell, ScenarioValue::ofCell(storedCell(wb, c))});
    }
    s.id = Platform::Uuid::random();
    s.name = std::move(name);
    s.comment = std::move(comment);
    return s;
}

Scenario ScenarioManager::apply(const Scenario& scenario, DiduzCore::CalcEngine& engine) {
    Scenario restore;
    engine.transaction("Apply Scenario", [&] {
        // Everything is checked and the prior contents read before the first write, inside the transaction
        // so that no other edit comes between the reads and the writes.
        const DiduzCore::Workbook& wb = engine.workbook();
        const std::vector<Write> writes = prepare(wb, scenario);
        restore.cells.reserve(writes.size());
        // With A1 listed as 5 and then 7 over a live 3, both restore entries hold 3, so applying
        // the restore point ends at 3 again.
        for (std::size_t i = 0; i < writes.size(); ++i)
            restore.cells.push_back({scenario.cells[i].sheetID, scenario.cells[i].cell,
                                     ScenarioValue::ofCell(storedCell(wb, writes[i].cell))});
        // Writes go in scenario order, so the last entry for a repeated cell wins.
        for (const Write& w : writes) engine.set(w.cell.sheet, w.cell.cell.row, w.cell.cell.col, w.input);
    });
    engine.recalculate();
    restore.id = Platform::Uuid::random();
    restore.name = "Before " + scenario.name;
    restore.comment = "Restore point";
    return restore;
}

ScenarioSummary ScenarioManager::summary(const std::vector<Scenario>& scenarios, const std::vector<ModelCell>& resultCells,
                                         DiduzCore::CalcEngine& engine, WhatIfIsolation isolation,
                                         const Platform::TaskContext& context) {
    std::vector<std::vector<Write>> plans;
    std::vector<ModelCell> changing;
    ScenarioSummary out;
    {
        // The lock covers the checks, the plans and the live values, and is released before the
        // sandbox run starts.
        DiduzCore::PreemptingLockGuard guard(engine.exclusive());
        const DiduzCore::Workbook& wb = engine.workbook();
        for (const ModelCell& r : resultCells)
            if (!r.isValid(wb)) throw WhatIfError::invalidCell(r.label(wb));
        plans.reserve(scenarios.size());
        for (const Scenario& s : scenarios) {
            plans.push_back(prepare(wb, s));
            // Collects the union of all scenarios' cells in order of first appearance; this order
            // fixes the rows of the summary.
            for (const Write& w : plans.back())
                if (std::ranges::find(changing, w.cell) == changing.end()) changing.push_back(w.cell);
        }
        // Starts each row with the live value, which the sandbox loop later reads back through
        // front().
        for (const ModelCell& c : changing) out.changingValues.push_back({currentValue(storedCell(wb, c))});
    }

    out.resultValues = ModelSandbox::run(engine, isolation, [&](ModelSandbox& box) {
        box.watch(context);
        std::vector<std::vector<Value>> results;
        // Read before any scenario is written, so column 0 holds the unmodified model's results.
        for (const ModelCell& r : resultCells) results.push_back({box.value(r)});
        for (std::size_t k = 0; k < plans.size(); ++k) {
            context.throwIfCancelled();
            if (context.progress) context.report(static_cast<double>(k) / static_cast<double>(plans.size()));
            // Without this, cells set by the previous scenario but absent from this one would leak
            // into its results.
            box.resetAll();
            for (const Write& w : plans[k]) box.set(w.cell, w.input);
            for (std::size_t i = 0; i < changing.size(); ++i) {
                // Searched from the back to match the write order, where the last duplicate wins.
                // A cell this scenario does not list shows its current value.
                const auto last = std::ranges::find(plans[k].rbegin(), plans[k].rend(), changing[i], &Write::cell);
                out.changingValues[i].push_back(last != plans[k].rend() ? last->value->displayValue()
                                                                        : out.changingValues[i].front());
            }
            for (std::size_t i = 0; i < resultCells.size(); ++i) results[i].push_back(box.value(resultCells[i]));
        }
        return results;
    });

    out.columns.push_back("Current Values");
    for (const Scenario& s : scenarios) out.columns.push_back(s.name);
    out.changingCellLabels = liveLabels(engine, changing);
    out.resultCellLabels = liveLabels(engine, resultCells);
    return out;
}

}  // namespace WhatIf
