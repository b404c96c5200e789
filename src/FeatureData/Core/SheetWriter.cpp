/*
 * Plans and carries out the copy of a data table into worksheet cells. A MaterializePlan works
 * from size, anchor and cell budget alone, without a session, to tell whether the rows fit, how
 * many would, and what to say to the user. The insert function fills such a plan, throws from its
 * checks while nothing has changed yet, then adds the sheet, the values and the header style
 * inside one perform call and moves the selection afterwards.
 */
#include "FeatureData/Core/SheetWriter.hpp"

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeatureData {

using DiduzData::DataError;

DiduzCore::CellRef MaterializeDestination::anchor() const {
    if (const auto* c = std::get_if<Cell>(&value)) return c->cell;
    return DiduzCore::CellRef{0, 0};
}

std::int64_t MaterializePlan::cells() const {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(rows(), columns, &out)) return std::numeric_limits<std::int64_t>::max();
    return out;
}

// Positions count from 0, so anchor plus size is the first row or column past the block and may
// equal the limit: at row 0 with a header, 1,048,575 data rows just fit.
bool MaterializePlan::fits() const {
    return anchor.row >= 0 && anchor.col >= 0 && anchor.row + rows() <= worksheetRows && anchor.col + columns <= worksheetColumns;
}

std::optional<std::int64_t> MaterializePlan::affordableDataRows() const {
    if (rows() == 0 || columns == 0) return std::nullopt;
    const std::int64_t r = anchor.row, c = anchor.col;
    if (cells() <= cellBudget && r >= 0 && c >= 0 && r + rows() <= worksheetRows) return std::nullopt;
    // A block that is too wide or has a negative anchor gets no suggestion, since taking fewer
    // rows cannot make it fit.
    if (columns <= 0 || c < 0 || c + columns > worksheetColumns || r < 0) return std::nullopt;
    // The header uses up one affordable row: 30 columns at row 0 with a header and a budget of
    // 2,000,000 give min(1,048,576, 66,666) - 1 = 66,665 data rows.
    const std::int64_t n = std::min(worksheetRows - r, cellBudget / columns) - (includeHeader ? 1 : 0);
    return n > 0 ? std::optional(n) : std::nullopt;
}

std::optional<std::string> MaterializePlan::refusal() const {
    if (rows() == 0 || columns == 0) return "The result is empty: there is nothing to insert.";
    // A plan that breaks both limits gets the worksheet message, the same precedence as the checks
    // in insert.
    if (fits()) {
        if (cells() <= cellBudget) return std::nullopt;
        return Fmt::count(rows()) + " rows × " + Fmt::count(columns) + " columns are " + Fmt::count(cells()) +
               " cells; at most " + Fmt::count(cellBudget) +
               " cells are inserted into a sheet at once. Insert the first rows only, or keep the data in the engine "
               "and insert a filtered or aggregated result.";
    }
    return Fmt::count(rows()) + " rows × " + Fmt::count(columns) + " columns placed at " + Fmt::cell(anchor.row, anchor.col) +
           " do not fit a worksheet (" + Fmt::count(worksheetRows) + " rows × " + Fmt::count(worksheetColumns) +
           " columns). Keep the data in the engine and insert a filtered or aggregated result instead.";
}

// Both corners are inclusive, hence the - 1: 5 rows from row 10 end at row 14. An empty plan gives
// the anchor cell alone.
DiduzCore::RangeRef MaterializePlan::range() const {
    return DiduzCore::RangeRef(anchor.row, anchor.col, anchor.row + std::max<std::int64_t>(rows(), 1) - 1,
                               anchor.col + std::max<std::int64_t>(columns, 1) - 1);
}

namespace SheetWriter {

std::string uniqueSheetName(const std::string& base, const DiduzCore::Workbook& workbook) {
    std::string s;
    for (char c : base) s += std::string_view(":\\/?*[]'").find(c) != std::string_view::npos ? '_' : c;
    // The boundaries include both ends, so 28 characters have 29 of them, and bounds[28] is the
    // byte offset after the 28th; resizing there splits no character.
    const auto bounds = Platform::graphemeBoundaries(s);
    if (bounds.size() > 29) s.resize(bounds[28]);
    // Trimming follows the cut because the cut can itself leave a blank at the end.
    const auto a = s.find_first_not_of(" \t");
    s = a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(" \t") - a + 1);
    if (s.empty()) s = "Data";
    if (!workbook.sheetIndex(std::string_view(s))) return s;
    for (int n = 2;; ++n) {
        const std::string candidate = s + " " + std::to_string(n);
        if (!workbook.sheetIndex(std::string_view(candidate))) return candidate;
    }
}

Written insert(const DiduzData::DataTable& table, DiduzUI::WorkbookSession& session,
               const MaterializeDestination& destination, bool includeHeader, const std::string& label,
               std::int64_t cellBudget) {
    MaterializePlan plan;
    plan.dataRows = static_cast<std::int64_t>(table.rowCount);
    plan.columns = static_cast<std::int64_t>(table.columns.size());
    plan.includeHeader = includeHeader;
    plan.anchor = destination.anchor();
    plan.cellBudget = cellBudget;
    // With a header a table of no rows passes, as rows() is then 1. refusal() tests the same
    // condition first, so it holds a text here.
    if (plan.isEmpty()) throw DataError::invalidArgument(*plan.refusal());
    if (!plan.fits()) throw DataError::exceedsSheetLimits(plan.rows(), plan.columns, plan.anchor.row, plan.anchor.col);
    if (plan.exceedsBudget()) throw DataError::exceedsCellBudget(plan.rows(), plan.columns, cellBudget);
    // The id is turned into a position only now, because positions shift when sheets are added or
    // removed during a wait.
    const auto index = session.workbook().sheetIndex(destination.sheetID);
    if (!index) throw DataError::invalidArgument("The worksheet the rows were meant for no longer exists.");
    const auto* fresh = std::get_if<MaterializeDestination::NewSheet>(&destination.value);
    const std::string newName = fresh ? uniqueSheetName(fresh->name, session.workbook()) : std::string();
    const Written w = session.perform(label, DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& calc) {
        std::int64_t sheet = *index;
        if (fresh) sheet = calc.addSheet(newName, *index + 1);
        const auto range = DiduzData::SheetExchange::write(table, calc, sheet, plan.anchor, includeHeader, true);
        if (includeHeader)
            calc.setStyle(sheet, DiduzCore::RangeRef(range.r0, range.c0, range.r0, range.c1),
                          [](DiduzCore::CellStyle& s) { s.bold = true; });
        return Written{sheet, range};
    });
    session.select(w.range, DiduzCore::CellRef{w.range.r0, w.range.c0}, w.sheet);
    session.scrollTarget = DiduzCore::CellRef{w.range.r0, w.range.c0};
    return w;
}

}  // namespace SheetWriter

}  // namespace FeatureData
