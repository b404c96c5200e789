#pragma once

// Moving data between worksheets and the data engine: a range becomes a typed dataset (importRange), and
// a result goes back into a sheet as plain values in one undoable edit labelled "Insert Data" (write,
// materialize, materializeQuery), refused beforehand when it would pass the sheet's edges or a cell budget.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzData/Engine/DataEngine.hpp"

namespace DiduzCore {
class CalcEngine;
class Workbook;
}

namespace DiduzData {

namespace SheetExchange {

// The cell value of an engine value in the workbook's date system: numbers, texts and booleans as they
// are, non-finite numbers as #NUM!, dates and moments as serials, times as fractions of a day, blobs as
// "[blob n bytes]", null as blank.
DiduzCore::Value cellValue(const DataValue& value, bool date1904);

// The offsets (from the range's first column) of the columns whose number cells, among the first 21
// data rows and the first 2,001 columns, all carry a number format that `isDateFormat` takes for a date
// or time: the `dateColumns` every import of a sheet range passes to importRange.
std::vector<std::int64_t> dateColumns(const DiduzCore::Workbook& workbook, std::int64_t sheet, const DiduzCore::RangeRef& range,
                                      bool hasHeader, const std::function<bool(std::string_view)>& isDateFormat);

// Copies a range of a sheet into a new table named `name` (replacing a dataset of that name when
// `replaceExisting`, refusing otherwise), typing each column from its values. The sheet is read from a
// copy taken under the calculation engine's value lock, so a recalculation cannot change it underneath.
// `dateColumns` are offsets from the range's first column whose numbers are date serials. The range's
// end is cut back to the sheet's content; a range of more cells than the engine's maxImportedCells
// is refused before anything is read.
DatasetInfo importRange(DataEngine& engine, DiduzCore::CalcEngine& calc, std::int64_t sheet,
                        const DiduzCore::RangeRef& range, const std::string& name, bool hasHeader,
                        const std::set<std::int64_t>& dateColumns = {}, bool replaceExisting = true);

// Writes the table at `at` (column names in the first row with `includeHeader`) and returns the range
// written. With `maxCells`, a table of more cells is refused with DataError::exceedsCellBudget.
DiduzCore::RangeRef write(const DataTable& table, DiduzCore::CalcEngine& calc, std::int64_t sheet,
                          DiduzCore::CellRef at, bool includeHeader, bool formatDates,
                          std::optional<std::int64_t> maxCells = std::nullopt);
inline DiduzCore::RangeRef materialize(const DataTable& table, DiduzCore::CalcEngine& calc, std::int64_t sheet,
                                       DiduzCore::CellRef at, bool includeHeader, bool formatDates) {
    return write(table, calc, sheet, at, includeHeader, formatDates, std::nullopt);
}
// Runs one SELECT and writes its result, fetching at most one row past what may be written: the budget is
// `maxCells`, or the engine's maxMaterializedCells.
DiduzCore::RangeRef materializeQuery(DataEngine& engine, std::string_view sql, std::span<const DataValue> parameters,
                                     DiduzCore::CalcEngine& calc, std::int64_t sheet, DiduzCore::CellRef at,
                                     bool includeHeader, bool formatDates,
                                     std::optional<std::int64_t> rowLimit = std::nullopt,
                                     std::optional<std::int64_t> maxCells = std::nullopt);

}  // namespace SheetExchange

}  // namespace DiduzData
