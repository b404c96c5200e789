#pragma once

// The defined name formulas on a sheet see, found in place: the evaluator and the dependency graph ask
// for it once per name in a formula, and need neither a copy of the record nor its key kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/DefinedName.hpp"

namespace DiduzCore {

class Workbook;

/// The record Workbook::definedName would return, in place (the sheet-scoped name of the sheet with id
/// `sheetID`, else the workbook-wide one); null when there is none. Valid until the workbook's names change.
const DefinedName* findDefinedName(const Workbook& workbook, std::string_view name,
                                   std::optional<std::int64_t> sheetID = std::nullopt);

/// The key of a name scoped to the sheet with id `scopeSheetID`, from the name already in upper case.
std::string scopedNameKey(std::int64_t scopeSheetID, std::string_view upperName);

/// The expression of a name relative to the cell that uses it, as it reads in a cell `dRow` rows and `dCol`
/// columns away from its base: its relative row and column parts moved by that offset, wrapping round the
/// grid's edges as the other spreadsheet programs do (whole columns keep their rows, whole rows their
/// columns).
Expr movedRelative(const Expr& expr, std::int64_t dRow, std::int64_t dCol);

/// Whether a reference of the expression moves with the cell that uses it (a relative row or column part
/// of a cell, a range, a whole column or a whole row).
bool hasRelativeReference(const Expr& expr);

}  // namespace DiduzCore
