/*
 * Answers read-only questions about one sheet from its cell store and its layout record, changing
 * neither. Values, styles and sizes fall back to a default when nothing is stored for a position,
 * while merge and table lookups walk their vectors in order and return a copy of the first hit.
 */
#include "DiduzCore/Model/Sheet.hpp"

#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzCore/Model/NameMatch.hpp"

namespace DiduzCore {

Value Sheet::value(int64_t row, int64_t col) const {
    if (auto v = data.cells.find(row, col)) return v->computed();
    return Value();
}

int32_t Sheet::styleID(int64_t row, int64_t col) const {
    const auto v = data.cells.find(row, col);
    // An absent cell passes 0, just like a stored cell without a style of its own, so row and
    // column styles still apply to empty positions.
    return effectiveStyle(data.meta, row, col, v ? v->style : 0);
}

double Sheet::colWidth(int64_t col) const {
    const SheetMeta& m = data.meta;
    if (m.hiddenCols.contains(col)) return 0;
    auto it = m.colWidths.find(col);
    return it != m.colWidths.end() ? it->second : m.defaultColWidth;
}

double Sheet::rowHeight(int64_t row) const {
    const SheetMeta& m = data.meta;
    // Either set alone collapses the row, so lifting a filter leaves a row in hiddenRows at 0.
    if (m.hiddenRows.contains(row) || m.filteredRows.contains(row)) return 0;
    auto it = m.rowHeights.find(row);
    return it != m.rowHeights.end() ? it->second : m.defaultRowHeight;
}

namespace {
// Both ends are inclusive: r0 = 2 and r1 = 4 cover rows 2, 3 and 4.
bool inside(const RangeRef& r, int64_t row, int64_t col) {
    return r.r0 <= row && row <= r.r1 && r.c0 <= col && col <= r.c1;
}
}  // namespace

std::optional<RangeRef> Sheet::merge(int64_t row, int64_t col) const {
    for (const RangeRef& m : data.meta.merges)
        if (inside(m, row, col)) return m;
    return std::nullopt;
}

std::optional<TableDef> Sheet::table(int64_t row, int64_t col) const {
    for (const TableDef& t : data.meta.tables)
        if (inside(t.range, row, col)) return t;
    return std::nullopt;
}

std::optional<size_t> Sheet::tableIndex(std::string_view name) const {
    const auto& tables = data.meta.tables;
    for (size_t i = 0; i < tables.size(); ++i)
        if (namesMatch(tables[i].name, name)) return i;
    return std::nullopt;
}

// Goes through tableIndex() so that both name lookups pick the same table.
std::optional<TableDef> Sheet::table(std::string_view name) const {
    if (auto i = tableIndex(name)) return data.meta.tables[*i];
    return std::nullopt;
}

}  // namespace DiduzCore
