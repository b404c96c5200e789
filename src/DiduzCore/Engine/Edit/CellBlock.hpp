#pragma once

// A rectangle of plain values written into a sheet in one step (CalcEngine::writeBlock): what a data
// result or a pivot table puts into a sheet.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

struct CellBlock {
    // Fills `values` with the values of column `column` of the area (an offset from area.c0) for the rows
    // `firstRow`, `firstRow` + 1, ... (offsets from area.r0), one per slot. The slots come in blank; a
    // slot left blank writes no content. Called once for every such run of rows, with runs of at most a
    // few hundred rows, top to bottom in each column; the columns of a large block without formats are
    // filled on several threads at once (one thread per column at a time), so the function must only
    // read what it shares.
    using Fill = std::function<void(std::int64_t column, std::int64_t firstRow, std::span<Value> values)>;

    // A change of style made after the values are written, as CalcEngine::setStyle(sheet, range,
    // mutation) would make it.
    struct Format {
        RangeRef range;  // inside the area
        std::function<void(CellStyle&)> mutation;
    };

    RangeRef area;
    Fill fill;
    std::vector<Format> formats;  // applied in this order
};

}  // namespace DiduzCore
