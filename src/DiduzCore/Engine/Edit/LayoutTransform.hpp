#pragma once

// Keeps a sheet's layout record in step with inserted and deleted rows and columns: sizes, styles,
// outlines, hidden, filtered and collapsed sets, page breaks, merges, tables, the ranges of conditional
// formats and validations, comments, hyperlinks, the autofilter range and the print area.
//
// Every index and range goes through the one `RefTransform` that also moves the cells and rewrites the
// formulas, so all three agree on where each row and column goes. Pure functions over the model.

#include <cstdint>
#include <optional>

#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Model/SheetMeta.hpp"
#include "DiduzCore/Model/IndexSet.hpp"
#include "DiduzCore/Model/Table.hpp"

namespace DiduzCore {

struct LayoutTransform {
    LayoutTransform() = delete;

    // Transforms the record in place for a row or column insertion or deletion; the sheet name inside
    // the transform is not consulted. Rename, move and shift transforms leave the record unchanged.
    // Items that lose their place are removed; nothing fails.
    static void apply(SheetMeta& meta, const RefTransform& t);

    // The table after the edit, or nothing when the edit removes it (its whole range, or every entry of
    // its column list, deleted).
    static std::optional<TableDef> table(const TableDef& table, const RefTransform& t);

    // Where a row (mapped as the cell (row, 0)) or a column (the cell (0, col)) goes; nothing when it is
    // deleted or pushed past the last row or column.
    static std::optional<std::int64_t> mapRow(const RefTransform& t, std::int64_t row);
    static std::optional<std::int64_t> mapCol(const RefTransform& t, std::int64_t col);

    // A set of rows (or columns) with every member mapped, members without a place left out. Works on
    // the set's runs, so the cost does not depend on how many indexes a run holds.
    static IndexSet mapRowSet(const IndexSet& set, const RefTransform& t);
    static IndexSet mapColSet(const IndexSet& set, const RefTransform& t);

    // Whether the transform inserts or deletes rows (columns).
    static bool editsRows(const RefTransform& t);
    static bool editsCols(const RefTransform& t);
};

}  // namespace DiduzCore
