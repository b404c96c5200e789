#pragma once

// Puts a tool's result into the workbook: title, subtitle and every block top to bottom from a chosen cell
// or A1 of a new sheet, number formats from each value's CellFormat, a few fixed styles, and for each chart
// a data section bound to the chart object placed beside the report. The whole report is laid out first;
// one that would leave the grid is refused with a message before anything is written. Everything else
// happens in one session edit, one undo step. Each chart placement gets an id of its own.
//
// Main thread (the session forms); the engine form runs inside the caller's edit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Model/DataFrame.hpp"
#include "AnalysisKit/Model/Report.hpp"

namespace DiduzCore {
class CalcEngine;
class Workbook;
}  // namespace DiduzCore

namespace DiduzUI {
class WorkbookSession;
}

namespace AnalysisKit::ReportWriter {

struct Destination {
    std::optional<CellAddress> cell;  // none: a new sheet
    static Destination newSheet() { return {}; }
    static Destination at(CellAddress a) { return {a}; }
    friend bool operator==(const Destination&, const Destination&) = default;
};

struct Outcome {
    std::int64_t sheet = 0;
    DiduzCore::RangeRef range;
    std::int64_t chartCount = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Throws ToolError, changing nothing, when the report would not fit on the sheet from its top-left cell.
Outcome write(const ToolResult& result, const Destination& destination, bool includeCharts,
              DiduzUI::WorkbookSession& session);
Outcome write(const ToolResult& result, const Destination& destination, bool includeCharts,
              DiduzCore::CalcEngine& engine, std::optional<std::int64_t> insertSheetAt);
Outcome insertChart(const ChartBlock& chart, const Destination& destination, DiduzUI::WorkbookSession& session);

// A name free of ":\/?*[]'", trimmed, "Report" when empty, cut to 28 characters, numbered " 2", " 3", ...
// until no sheet has it (case-insensitively).
std::string uniqueSheetName(std::string_view proposed, const DiduzCore::Workbook& workbook);

// Writes columns right of the frame, in the first block of empty columns over the frame's rows; none
// when there are no columns, the sheet is gone, or no empty block fits inside the grid (nothing written).
// The frame's sheet is the one at `sheet` (callers resolve it by id first).
std::optional<DiduzCore::RangeRef> appendColumns(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DataFrame& frame,
                                                 const std::vector<std::string>& names,
                                                 const std::vector<std::vector<DiduzCore::Value>>& columns);
// The same as one edit labelled `label`, after checking that the frame's block is unchanged since the
// run (throws the message otherwise); selects and scrolls to the written range.
std::optional<DiduzCore::RangeRef> appendColumns(DiduzUI::WorkbookSession& session, std::string_view label,
                                                 const DataFrame& frame, const std::vector<std::string>& names,
                                                 const std::vector<std::vector<DiduzCore::Value>>& columns);

}  // namespace AnalysisKit::ReportWriter
