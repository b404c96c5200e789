#pragma once

// Counts over a workbook's cells that the reports of zelk-sheet print.

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"

namespace CLI {

struct ErrorCell {
    std::string location;  // quoted sheet name, "!" and the A1 address
    std::string error;     // the error's text
};

/// What the report of a recalculation says of a workbook's cells, read in one walk of them.
struct CellFacts {
    std::int64_t formulas = 0;     // cells holding a formula
    std::int64_t errorValues = 0;  // cells (spill cells excepted) whose scalar value is an error
    // The first `limit` of those cells, sheet by sheet in workbook order and by row, then column, within
    // a sheet.
    std::vector<ErrorCell> errors;
};
CellFacts cellFacts(const DiduzCore::Workbook& workbook, std::size_t limit);

/// Which formula cells of a workbook hold a value (neither empty nor an error) before a recalculation, for
/// brokenFormulas to tell afterwards which of them came to give an error.
struct HeldValues {
    struct Sheet {
        std::vector<DiduzCore::RangeRef> parts;  // the pieces the cells were walked in
        std::vector<std::vector<bool>> held;     // per piece, one flag per formula cell in the walk's order
    };
    std::vector<Sheet> sheets;
};
HeldValues heldValues(const DiduzCore::Workbook& workbook);

/// The formula cells that held a value and now give #NAME? or #REF!, the errors of names and references
/// missing from the workbook: their count and the first `limit` of them, in the order of CellFacts.errors.
struct BrokenFormulas {
    std::int64_t count = 0;
    std::vector<ErrorCell> first;
};
BrokenFormulas brokenFormulas(const DiduzCore::Workbook& workbook, const HeldValues& before,
                              std::size_t limit);

/// The formulas that hold no value (a CSV file stores none; another file may have been saved without
/// them): what is written or answered for them is empty until they are computed.
std::int64_t formulasWithoutValue(const DiduzCore::Workbook& workbook);

}  // namespace CLI
