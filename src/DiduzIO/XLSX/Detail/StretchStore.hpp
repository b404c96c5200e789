#pragma once

// A stretch of scanned rows stored ahead into a cell store of its own, on the thread that scanned it, so
// that the worksheet reader only splices the stretch's columns into the sheet's store instead of storing
// its cells one by one on its own thread.
//
// Only a stretch whose storing cannot report an issue, throw, or depend on anything the reader holds
// besides its budget, its spill areas and its cells is stored ahead: every row and cell with a reference
// on the grid, the cells in ascending order (row, then column), values that read plainly (numbers,
// shared strings in range, texts, Booleans, errors), and formulas of their own text (neither shared nor
// array nor data table) that parsed and call only known functions. The reader checks the rest when it
// comes to the stretch, and replays a stretch it cannot splice cell by cell as before.

#include <cstdint>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzIO/XLSX/Detail/SheetDataScan.hpp"

namespace DiduzIO::XLSXDetail {

/// What storing a stretch ahead reads of the workbook; read on several threads at once, never changed.
struct StretchInputs {
    const std::vector<DiduzCore::Value>* strings = nullptr;  // the shared strings
    const std::vector<std::int32_t>* xfToStyle = nullptr;    // the style of each cell format
    std::int64_t maxCellTextBytes = 0;                       // a longer text is refused by the budget
    bool checksFunctions = false;  // whether the reader reports formulas calling functions not known
};

/// A stretch stored ahead.
struct StoredStretch {
    bool ready = false;  // false: the stretch is to be replayed cell by cell
    DiduzCore::CellStore cells;
    std::int64_t count = 0;      // cells read, stored or not: each is charged to the load budget
    std::int64_t bytes = 0;      // the estimated bytes charged for those cells and their texts
    std::int64_t firstRow = -1;  // the row of the first cell; -1 when the stretch has none
};

/// Stores the cells of `rows` (a stretch that scanned whole) into `out` as the reader would store them
/// one by one into an empty sheet, when the stretch takes the shape above, the formula records moving
/// from the cells to the store; otherwise `out` is left not ready and `rows` as it was. Never throws (a
/// failure leaves `out` not ready).
void storeAhead(ScannedRows& rows, const StretchInputs& inputs, StoredStretch& out) noexcept;
/// For a stretch stored ahead that is to be replayed after all: gives its cells their formula records
/// back from `stored`, which is left empty and not ready.
void giveBack(ScannedRows& rows, StoredStretch& stored) noexcept;

/// The row number (1-based, on the grid) a scanned row's r attribute gives, or none.
std::optional<std::int64_t> rowNumber(const ScannedRows& rows, const ScannedRow& row);

/// A cell's value as its text gives it for type b (true for "1" and, in any case, "true") and type e
/// ("#N/A N/A" is #N/A, a text not naming an error is #VALUE!).
DiduzCore::Value booleanValue(std::string_view text);
DiduzCore::Value errorValue(std::string_view text);

}  // namespace DiduzIO::XLSXDetail
