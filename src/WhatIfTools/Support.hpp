#pragma once

// What every what-if tool shares: the module's text lookup, the checks and names of the cells a user names
// in a form, the report format that follows a cell's own number format, number lists typed or referenced,
// histogram bin labels, and the private copy of a window's model that background work evaluates.
//
// Every routine but `snapshot` reads only the workbook it is given and takes no lock: callers pass a
// private model's workbook (tool runs) or read the live one inside the session's value lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "AnalysisKit/Model/Report.hpp"
#include "AnalysisKit/Model/Tool.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "WhatIf/ModelCell.hpp"

namespace DiduzCore {
class CalcEngine;
class Workbook;
}  // namespace DiduzCore

namespace DiduzUI {
class WorkbookSession;
}

namespace WhatIfTools {

using AnalysisKit::CellAddress;
using AnalysisKit::CellFormat;
using AnalysisKit::ToolError;

const AnalysisKit::Bundle& whatIfBundle();
inline std::string T(std::string_view key) { return AnalysisKit::AnalysisLocalization::string(key, whatIfBundle()); }
// The looked-up text with each "%@" and "%d" filled in order.
std::string T(std::string_view key, const std::vector<std::string>& texts, const std::vector<std::int64_t>& numbers = {});

namespace WhatIfSupport {

inline WhatIf::ModelCell modelCell(const CellAddress& a) { return {a.sheet, a.cell}; }
// "Model!B4", or "#REF!B4" for a sheet index outside the workbook.
std::string label(const CellAddress& a, const DiduzCore::Workbook& wb);

// The stored cell; none for an index outside the workbook or nothing stored.
std::optional<DiduzCore::Cell> cell(const CellAddress& a, const DiduzCore::Workbook& wb);
bool isFormula(const CellAddress& a, const DiduzCore::Workbook& wb);
// "=" and the canonical formula text; none without a formula.
std::optional<std::string> formulaText(const CellAddress& a, const DiduzCore::Workbook& wb);

// Throws "… contains a formula. …" or "… must contain a number."; an empty cell, a number and an index
// outside the workbook pass.
void requireInput(const CellAddress& a, const DiduzCore::Workbook& wb);
// Throws "… does not contain a formula, …" unless the cell holds a formula.
void requireFormula(const CellAddress& a, const DiduzCore::Workbook& wb);

// The trimmed text left of the cell when it is text, else the label; the bare A1 address for an index
// outside the workbook.
std::string name(const CellAddress& a, const DiduzCore::Workbook& wb);
// "Price (Model!B4)", or the label alone when there is no name of its own.
std::string nameWithAddress(const CellAddress& a, const DiduzCore::Workbook& wb);
// fixed(n), percent(n), auto or the code itself, from the cell's number format.
CellFormat format(const CellAddress& a, const DiduzCore::Workbook& wb);
CellFormat formatFromCode(std::string_view code);

// A typed number list in the input's locale, else the numbers of the referenced cells (at most 10,000),
// in reading order. Throws the field's messages (field = its label).
std::vector<double> values(std::string_view text, const AnalysisKit::ToolInput& input, DiduzCore::CalcEngine& model,
                           std::string_view field);

// One label per bin: its midpoint, with the decimals the first bin's width needs (at most 6), grouped.
std::vector<std::string> binLabels(const std::vector<double>& edges, std::string_view locale);

// A copy of the session's workbook taken under the engine's writer lock, with the engine built (and
// recalculated when formulas were pending) by the first caller of engine(), on that caller's thread.
// Main thread.
std::shared_ptr<AnalysisKit::ModelCopy> snapshot(DiduzUI::WorkbookSession& session);

// Spaces and tabs trimmed from both ends (line breaks stay).
std::string_view trimBlanks(std::string_view s);

}  // namespace WhatIfSupport

}  // namespace WhatIfTools
