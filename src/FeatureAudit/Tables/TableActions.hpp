#pragma once

// Changes to tables and data blocks that the table pane and its dialogs make: creating a table (with its
// header style and, if asked, its totals row), switching the totals row, and removing duplicate rows from
// a block or a table. Everything goes through the engine's edits, so the caller's session step records it
// as one undo step. Main thread.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Table.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace FeatureAudit::TableActions {

class Error : public std::runtime_error {
  public:
    enum class Kind : std::uint8_t { noSuchTable, totalsRowOccupied, invalidName, duplicateName };
    Error(Kind kind, std::string name);
    explicit Error(Kind kind);
    Kind kind() const { return kind_; }
    std::string message() const;  // the sentence shown to the user, localised

  private:
    Kind kind_;
    std::string name_;
};

struct Options {
    std::optional<std::string> name;     // none: "Table<n>"
    std::optional<bool> hasHeader;       // none: detected
    bool totals = false;
    bool styled = true;                  // bold header row with the header fill
    friend bool operator==(const Options&, const Options&) = default;
};

// The header fill and the totals row's top border.
inline constexpr std::uint32_t headerColor = 0x0891B2FFu;

// Creates the table; Audit::TableOps::TableError for a bad range, name or overlap (nothing changed), and
// Error::totalsRowOccupied when the totals row cannot be placed (the table exists by then: the caller
// undoes its step).
DiduzCore::TableDef create(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DiduzCore::RangeRef& range,
                           const Options& options);
// Switches the totals row on (below the data, "Total" under the first column and SUBTOTAL formulas under
// numeric columns when no column has a function yet) or off (its row cleared).
void setTotals(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, bool on);
// Renames the table (a change of letter case is always allowed) and the references to it in cell
// formulas: structured references, and a bare name of the old spelling unless a defined name of that
// spelling is what the cell's sheet sees (a workbook-wide one, or one scoped to that sheet).
void rename(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID, const std::string& name);
// "Convert to Range": the table's definition goes; its cells, formulas and styles stay.
void remove(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID);
// Removes the rows of the block that repeat an earlier row on the key columns (offsets from the block's
// first column; none: all), closing up the block; empty rows stay. Returns how many went.
std::int64_t removeDuplicates(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DiduzCore::RangeRef& range,
                              bool hasHeader, const std::optional<std::vector<std::int64_t>>& columns);
// The same over a table's data rows; the table shrinks and its totals row follows the data.
std::int64_t removeDuplicates(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t tableID,
                              const std::optional<std::vector<std::int64_t>>& columns);

}  // namespace FeatureAudit::TableActions
