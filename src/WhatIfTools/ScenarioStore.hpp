#pragma once

// The scenarios of the workbook a window shows, kept in its attachment "scenarios.json": capture from the
// current cells, application as one undo step, edits of stored values, result cells kept by sheet id, the
// comparison report and its sheet, and the example scenarios. Changes of the stored set are saved at once,
// are not undo steps, and mark the document as changed.
//
// Operations that take a session run on the main thread and read the live workbook under its value lock;
// `summary` and `report` run on any thread over a private model. A stored set that does not decode is
// shown as empty but never overwritten: the operations that write it refuse with a message instead.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Model/DataFrame.hpp"
#include "AnalysisKit/Model/Report.hpp"
#include "AnalysisKit/Model/ReportWriter.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "WhatIf/Scenario.hpp"
#include "WhatIf/ScenarioManager.hpp"

namespace DiduzCore {
class CalcEngine;
class Workbook;
}  // namespace DiduzCore

namespace DiduzUI {
class WorkbookSession;
}

namespace WhatIfTools::ScenarioStore {

using AnalysisKit::CellAddress;
using WhatIf::Scenario;
using WhatIf::ScenarioSet;

inline constexpr std::int64_t maxCells = 500;
inline constexpr std::int64_t maxResultCells = 200;

// The stored set; the empty set when there is none or it does not decode.
ScenarioSet loadOrEmpty(const DiduzCore::Workbook& wb);

// Trims the name; refuses an empty name, no cells or more than 500; stores the current content of the
// cells in place of a scenario named alike (ignoring case) or after the others. Returns what was stored.
Scenario capture(std::string_view name, std::string comment, const std::vector<CellAddress>& cells,
                 DiduzUI::WorkbookSession& session);
// Writes every stored cell as the undo step "Apply Scenario"; checks every cell first, so a refusal
// (sheet gone, formula no longer valid) writes nothing.
void apply(const Scenario& scenario, DiduzUI::WorkbookSession& session);
// Stores the scenario over the stored one with the same id; nothing when none has it.
void update(const Scenario& scenario, DiduzUI::WorkbookSession& session);
// Typed text as the window's parser reads it; blank for empty text.
WhatIf::ScenarioValue parse(std::string_view text, DiduzUI::WorkbookSession& session);
// "Price (Model!B4)", or "B4 (sheet deleted)".
std::string label(std::int64_t sheetID, DiduzCore::CellRef cell, const DiduzCore::Workbook& wb);
// Replaces the stored result cells (an empty list clears them).
void setResultCells(const std::vector<CellAddress>& cells, DiduzUI::WorkbookSession& session);
// The stored result cells whose sheets still exist, as addresses.
std::vector<CellAddress> resultAddresses(const ScenarioSet& set, const DiduzCore::Workbook& wb);
// Deletes the scenario with that id; refuses when the stored set no longer decodes.
void remove(const Platform::Uuid& id, DiduzUI::WorkbookSession& session);

// Every scenario applied in turn on the private model (restored afterwards), polling the context.
WhatIf::ScenarioSummary summary(const ScenarioSet& set, const std::vector<CellAddress>& resultCells, DiduzCore::CalcEngine& model,
                                const Platform::TaskContext& context = {});
AnalysisKit::ToolResult report(const WhatIf::ScenarioSummary& summary, const ScenarioSet& set,
                               const std::vector<CellAddress>& resultCells, const DiduzCore::Workbook& wb);
// Computes the comparison on a snapshot and writes it on a new sheet, one undo step.
AnalysisKit::ReportWriter::Outcome writeSummary(DiduzUI::WorkbookSession& session);

// With a sheet named "Model", replaces the stored set by three example scenarios and result cells. When
// scenarios are stored already, `confirmReplace` is asked first and nothing changes unless it says yes.
// Returns whether the examples were stored.
bool installDemo(DiduzUI::WorkbookSession& session, const std::function<bool()>& confirmReplace);

}  // namespace WhatIfTools::ScenarioStore
