#pragma once

// Changes to tables and data blocks that the table pane and its dialogs make: creating a table (with its
// header style, banded rows and, if asked, its totals row), resizing, renaming and removing it, switching the
// totals row and choosing each column's totals function, banding, and removing duplicate rows from a block
// or a table. Whenever a table's rows change its band rule is rebuilt over the new data rows. Everything goes through the engine's edits, so the caller's session step records it
// as one undo step. Main thread.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Model/Table.hpp"
#include "FeatureAudit/Tables/TableStyling.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace FeatureAudit::TableActions {

class Error : public std::runtime_error {
  public:
    enum class Kind : std::uint8_t { noSuchTable, totalsRowOccupied, invalidName, duplicateName, invalidResize, noDataRow };
    Error(Kind kind, std::string name);
    explicit Error(Kind kind);
    Kind kind() const { return kind_; }
    std::string message() const;  // the sentence shown to the user, localised

  private:
    Kind kind_;
    std::string name_;
};

// The sentence a pane or dialog shows for a table the model refused to make. The name is framed by
// typographic quotes; the error's own description keeps the straight ones its API clients read.
std::string message(const Audit::TableError& error);

struct Options {
    std::optional<std::string> name;     // none: "Table<n>"
    std::optional<bool> hasHeader;       // none: detected
    bool totals = false;
    bool banded = true;                  // every second data row shaded (when MOD and ROW exist)
    bool styled = true;                  // bold header row with the header fill
    friend bool operator==(const Options&, const Options&) = default;
};

// The header fill and the totals row's top border.
inline constexpr std::uint32_t headerColor = TableStyling::headerFill;

// Creates the table; Audit::TableOps::TableError for a bad range, name or overlap (nothing changed), and
// Error::totalsRowOccupied when the totals row cannot be placed (the table exists by then: the caller
// undoes its step).
DiduzCore::TableDef create(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DiduzCore::RangeRef& range,
                           const Options& options);
// Switches the totals row on (below the data, "Total" under the first column and SUBTOTAL formulas under
// numeric columns when no column has a function yet) or off (its row cleared).
void setTotals(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, bool on);
// Stores a column's totals function and rewrites its totals cell when the table has a totals row; a column
// outside the table changes nothing.
void setTotalsFunction(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, std::int64_t column,
                       Audit::TotalsFunction function);
// The column's totals formula, with SUM, AVERAGE, COUNTA, COUNT, MAX or MIN in place of SUBTOTAL when that
// function is not registered (none for the deviations then).
std::optional<std::string> totalsFormula(const DiduzCore::TableDef& table, std::int64_t column, Audit::TotalsFunction function);
// Switches banded rows on or off (the flag is stored even when banding is not available).
void setBanding(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, bool on);
// Drops the band rule of the table (and of `previous`, the table before its rows changed) and adds a fresh
// one after every other rule when the table is banded.
void refreshBanding(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DiduzCore::TableDef& table,
                    const std::optional<DiduzCore::TableDef>& previous);
// Bold white text on the header fill over the table's first row.
void styleHeader(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DiduzCore::TableDef& table);
// The look of tables that came from a file with a table style of their own: such a file stores the style's
// name and its banded-rows switch, while here a table's look is cell content (the header's style and the
// band rule). For each such table this adds the band rule when banded rows are on and no band rule is
// there, and the header style when no cell of its header row has a fill of its own; outside undo, as part
// of opening the workbook, so that the table is drawn as its switches say from the start. Tables of no
// style of their own are left alone.
void adoptFileLooks(DiduzCore::CalcEngine& engine);
// Gives the table a new range of header and data rows (its totals row follows below). The first row stays;
// Error::invalidResize when the range moves it, leaves no data row, passes the sheet's edge or touches
// another table or a merged area. Columns whose header is unchanged (ignoring case) keep their record.
void resize(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, const DiduzCore::RangeRef& range);
// Grows the table that the entry typed at `cell` extends: the row right under a table without a totals row,
// or the column right of it (named after the text when it is typed in the header row, else "Column<n>";
// the header cell shows the name). A new row takes the styles of the row above it and the formulas of the
// calculated columns. The header style and banding follow. Returns whether a table grew; run in the step
// that has stored the entry, so that both undo together.
bool growForEntry(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DiduzCore::CellRef& cell, const std::string& text);
// Renames the table (a change of letter case is always allowed) and the references to it in cell
// formulas: structured references, and a bare name of the old spelling unless a defined name of that
// spelling is what the cell's sheet sees (a workbook-wide one, or one scoped to that sheet).
void rename(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, const std::string& name);
// "Convert to Range": the table's definition and its band rule go; its cells, formulas and styles stay.
void remove(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID);
// Removes the rows of the block that repeat an earlier row on the key columns (offsets from the block's
// first column; none: all), closing up the block; empty rows stay. Returns how many went.
std::int64_t removeDuplicates(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DiduzCore::RangeRef& range,
                              bool hasHeader, const std::optional<std::vector<std::int64_t>>& columns);
// The same over a table's data rows; the table shrinks and its totals row follows the data.
std::int64_t removeDuplicates(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID,
                              const std::optional<std::vector<std::int64_t>>& columns);

}  // namespace FeatureAudit::TableActions
