// Writing blocks of values, reading numeric columns for analyses, and the edit-rule checks every write
// goes through.

#include <cmath>

#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace DiduzCommands {

using namespace DiduzCore;
using Code = DiduzCommandError::Code;

namespace {

constexpr std::size_t cancellationStride = 256;  // rows between two looks at the token

}  // namespace

RangeRef WorkbookScope::writeGrid(const Grid& grid, std::int64_t sheet, CellRef at) {
    const auto h = static_cast<std::int64_t>(grid.size());
    std::int64_t w = 0;
    // The widest row sets the width. Cells past the end of a shorter row belong to the target but
    // are not set: rows of 3 and 1 values at A1 give A1:C2, and B2 and C2 keep their content.
    for (const auto& row : grid) w = std::max(w, static_cast<std::int64_t>(row.size()));
    if (h == 0 || w == 0) throw DiduzCommandError(Code::analysisError, "There is nothing to write.");
    // Positions count from zero, so at.row + h is the number of rows needed, and a block ending
    // exactly on the last row still fits.
    if (at.row + h > Limits::maxRows || at.col + w > Limits::maxCols) {
        throw DiduzCommandError(Code::limitExceeded, std::to_string(h) + " rows \u00D7 " + std::to_string(w) +
                                                         " columns do not fit in the sheet at " + A1::columnName(at.col) +
                                                         std::to_string(at.row + 1) + ".");
    }
    // Both ends are inclusive: 3 rows by 2 columns at row 0, column 0 cover rows 0 to 2 and
    // columns 0 to 1.
    const RangeRef target(at.row, at.col, at.row + h - 1, at.col + w - 1);
    // The whole target is checked before the first cell is set, so a refused block changes
    // nothing.
    requireEditable(sheet, target, EditKind::content);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        // Row 0 is among the rows looked at, so a call already cancelled stops before it changes a
        // cell.
        if (i % cancellationStride == 0) checkCancelled();
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            const Value& v = grid[i][j];
            // Blank values are entered as blank input, and an array is entered as its single
            // scalar value.
            engine.set(sheet, at.row + static_cast<std::int64_t>(i), at.col + static_cast<std::int64_t>(j),
                       v.isBlank() ? CellInput::blank() : CellInput::value(v.scalar()));
        }
    }
    return target;
}

WorkbookScope::NumericColumns WorkbookScope::numericColumns(std::int64_t sheet, const RangeRef& range, bool hasHeader) {
    const auto r = analysedArea(range, sheet);
    if (!r) throw DiduzCommandError(Code::analysisError, describe(sheet, range) + " holds no data.");
    // Counts the area that analysedArea answered, not the range asked for, and includes a header
    // row. The limit is tested before the columns are allocated.
    const std::int64_t cells = r->rows() * r->cols();
    if (cells > limits.maxAnalysisCells) {
        throw DiduzCommandError::limitExceeded(describe(sheet, *r) + " has " + std::to_string(cells) +
                                                   " cells; an analysis reads at most " +
                                                   std::to_string(limits.maxAnalysisCells) + ".",
                                               limits.maxAnalysisCells, cells);
    }
    // Must come before the header names and the computed values are read below.
    settle();
    // With a header, rows 0 to 10 give first = 1 and a height of 10. A range holding only its
    // header ends up with r1 below first and is refused.
    const std::int64_t first = hasHeader ? r->r0 + 1 : r->r0;
    if (r->r1 < first) throw DiduzCommandError(Code::analysisError, describe(sheet, *r) + " has no data rows.");
    const Sheet& v = *workbook.sheets[static_cast<std::size_t>(sheet)];
    NumericColumns out;
    const auto height = static_cast<std::size_t>(r->r1 - first + 1);
    for (std::int64_t c = r->c0; c <= r->c1; ++c) {
        std::string name = hasHeader ? v.value(r->r0, c).scalar().description() : std::string();
        // A column with an empty header takes its sheet letter, so each column has a name.
        out.names.push_back(name.empty() ? A1::columnName(c) : name);
        // Starts with NaN in every row, which stands for a missing value; the walk below
        // overwrites the cells it visits.
        out.columns.emplace_back(height, std::nan(""));
    }
    // One walk over the stored cells; the cells that hold nothing stay missing.
    v.data.cells.forEach(RangeRef(first, r->c0, r->r1, r->c1), [&](std::int64_t row, std::int64_t col, const auto& cell) {
        const Value& x = cell.computed();
        // Stays NaN for whatever is not a number, such as text. An array counts through its scalar
        // value.
        double number = NAN;
        if (x.isNumber()) number = x.asNumber();
        else if (x.isArray()) {
            const Value top = x.scalar();
            if (top.isNumber()) number = top.asNumber();
        }
        // Sheet positions become offsets: with c0 = 2 and first = 1, the cell at row 5, column 3
        // lands in columns[1][4].
        out.columns[static_cast<std::size_t>(col - r->c0)][static_cast<std::size_t>(row - first)] = number;
    });
    out.dataRange = RangeRef(first, r->c0, r->r1, r->c1);
    return out;
}

void WorkbookScope::requireEditable(std::int64_t sheet, const std::optional<RangeRef>& range, EditKind kind) const {
    // Reported as an internal error because the cause is the command running without write access,
    // not the user's input or the sheet's protection.
    if (!isMutable) throw DiduzCommandError(Code::internal, "A read-only command tried to change the workbook.");
    rule([&] { EditRules::checkProtection(workbook, sheet, range, kind); });
}

DiduzCommandError WorkbookScope::commandError(const EditRuleViolation& violation) const {
    JSONValue details = sheetJSON(violation.sheet());
    JSONValue::Object& extra = *details.mutableObject();
    // The code for the locked reasons and for any reason not named below.
    Code code = Code::protectedSheet;
    std::visit(
        [&](const auto& reason) {
            using R = std::decay_t<decltype(reason)>;
            // The reasons are different types, and only some have a cell, range or array member; a
            // plain if would not compile for the others.
            if constexpr (std::is_same_v<R, EditRuleViolation::LockedCell>) {
                // Rows are shown counting from one: column 1, row 4 reads B5.
                extra.emplace("cell", JSONValue(A1::columnName(reason.cell.col) + std::to_string(reason.cell.row + 1)));
            } else if constexpr (std::is_same_v<R, EditRuleViolation::LockedRange>) {
                extra.emplace("range", JSONValue(reason.range.a1()));
            } else if constexpr (std::is_same_v<R, EditRuleViolation::ExceedsSheet> ||
                                 std::is_same_v<R, EditRuleViolation::MergeNeedsTwoCells> ||
                                 std::is_same_v<R, EditRuleViolation::MergeWholeRowsOrColumns>) {
                code = Code::invalidRange;
            } else if constexpr (std::is_same_v<R, EditRuleViolation::SortContainsMerges> ||
                                 std::is_same_v<R, EditRuleViolation::MergeIntersectsTable> ||
                                 std::is_same_v<R, EditRuleViolation::InsertPushesDataOffSheet>) {
                code = Code::conflict;
            } else if constexpr (std::is_same_v<R, EditRuleViolation::SplitsStoredArray>) {
                extra.emplace("range", JSONValue(reason.array.a1()));
                code = Code::conflict;
            }
        },
        violation.reason());
    // `extra` refers into `details`, so the move comes only after the visit has finished adding to
    // it.
    return {code, violation.message(), std::move(details)};
}

}  // namespace DiduzCommands
