// Laying a computed pivot out as a grid of cells with a role each, and writing the grid into a sheet.

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/CellBlock.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Pivot/PivotEngine.hpp"

namespace DiduzData::Pivot {
namespace {

using Kind = PivotAxisItem::Kind;
using DiduzCore::Value;

// The order must follow the enum PivotCellRole: toString() uses the role as an index and
// cellRoleFromString() casts the index back.
constexpr std::array<std::string_view, 7> roleNames = {"corner", "columnHeader", "rowHeader", "value",
                                                       "subtotal", "grandTotal", "blank"};

// Whether the label at position L repeats the previous item's run (same first L+1 keys, both items).
bool repeats(const std::vector<PivotAxisItem>& items, std::size_t i, std::size_t L) {
    if (i == 0) return false;
    const auto& prev = items[i - 1];
    const auto& cur = items[i];
    // All keys up to L must agree, not just the one at L. After East/A, the item East/B repeats at
    // level 0 but not at level 1, and West/A repeats at neither. After a subtotal the label is
    // written again.
    if (prev.kind != Kind::item || prev.keys.size() <= L || cur.keys.size() <= L) return false;
    for (std::size_t k = 0; k <= L; ++k)
        if (!sameKey(prev.keys[k], cur.keys[k])) return false;
    return true;
}

// These modes yield fractions, so renderGrid() gives their columns a percent format when the
// specification sets none.
bool isPercent(const PivotShowAs& s) {
    return std::holds_alternative<ShowAs::PercentDifferenceFrom>(s) || std::holds_alternative<ShowAs::PercentOfGrandTotal>(s) ||
           std::holds_alternative<ShowAs::PercentOfRowTotal>(s) || std::holds_alternative<ShowAs::PercentOfColumnTotal>(s);
}

// Used for column headers. A group, the parent line of deeper items, falls under the default and
// is treated as a subtotal.
PivotCellRole roleOf(Kind k) {
    switch (k) {
        case Kind::item: return PivotCellRole::columnHeader;
        case Kind::grandTotal: return PivotCellRole::grandTotal;
        default: return PivotCellRole::subtotal;
    }
}

// Fills the rows above the values, one per column field, plus a last row of value names if there
// is one. The grid must already have its full size, as cells are written by index.
void headers(PivotGrid& g, const PivotResult& r, std::size_t C, bool nameRow) {
    const std::size_t V = r.valueCount();
    if (V == 0) return;
    for (std::size_t j = 0; j < r.columnItems.size(); ++j) {
        const auto& item = r.columnItems[j];
        const PivotCellRole role = roleOf(item.kind);
        for (std::size_t u = 0; u < V; ++u) {
            // Each column item takes V neighbouring grid columns. With 2 header columns and 3
            // values, the third value of the second item lands in column 2 + 1 * 3 + 2 = 7.
            const std::size_t x = static_cast<std::size_t>(g.headerColumns) + j * V + u;
            for (std::size_t L = 0; L < C; ++L) {
                g.roles[L][x] = role;
                // The role goes to each column of the item, but the label only to the first, so it
                // is not repeated over each value.
                if (u != 0) continue;
                if ((item.kind == Kind::item || item.kind == Kind::group) && L < item.keys.size() && !repeats(r.columnItems, j, L))
                    g.cells[L][x] = Value::text(item.labels[L]);
                else if (item.kind == Kind::grandTotal && L == 0)
                    g.cells[L][x] = Value::text("Grand Total");
                else if (item.kind == Kind::subtotal && item.level() > 0 && L == item.level() - 1)
                    g.cells[L][x] = Value::text(item.labels[L] + " Total");
            }
            // Row C is a header row only when nameRow is set; otherwise it is the first row of
            // data and must not be overwritten here.
            if (nameRow) {
                g.cells[C][x] = Value::text(r.valueNames[u]);
                g.roles[C][x] = role;
            }
        }
    }
}

// Writes one grid row per row item below the headers: first its labels, then its values. Here,
// too, the grid must already have its full size.
void rowsOf(PivotGrid& g, const PivotResult& r, const PivotSpec& spec) {
    const std::size_t V = r.valueCount(), D = r.dataColumnCount(), H = static_cast<std::size_t>(g.headerColumns);
    const bool tabular = spec.layout == PivotLayout::tabular;
    for (std::size_t i = 0; i < r.rowItems.size(); ++i) {
        const auto& item = r.rowItems[i];
        auto& cells = g.cells[static_cast<std::size_t>(g.headerRows) + i];
        auto& roles = g.roles[static_cast<std::size_t>(g.headerRows) + i];
        const PivotCellRole rowRole = item.kind == Kind::item ? PivotCellRole::rowHeader
                                      : item.kind == Kind::grandTotal ? PivotCellRole::grandTotal
                                                                      : PivotCellRole::subtotal;
        for (std::size_t c = 0; c < H; ++c) roles[c] = rowRole;
        if (item.kind == Kind::subtotal) {
            // A subtotal's label goes in the column of the field it sums up. Level 2 lands in
            // column 1 of a tabular grid with three header columns; a compact grid has one header
            // column, so the same label is held at column 0.
            if (item.level() > 0) cells[std::min(H - 1, item.level() - 1)] = Value::text(item.labels[item.level() - 1] + " Total");
        } else if (item.kind == Kind::grandTotal) {
            // Without row fields this is the pivot's total line and there is nothing for it to be
            // the grand total of, hence the shorter label.
            cells[0] = Value::text(spec.rows.empty() ? "Total" : "Grand Total");
        } else if (tabular) {
            for (std::size_t L = 0; L < item.keys.size() && L < H; ++L)
                if (!repeats(r.rowItems, i, L)) cells[L] = Value::text(item.labels[L]);
        } else {
            // Compact rows show only their innermost label, indented by two spaces for each level
            // below the first, so a level 3 item starts with four spaces.
            std::string text;
            for (std::size_t k = 1; k < item.level(); ++k) text += "  ";
            if (!item.labels.empty()) text += item.labels.back();
            cells[0] = Value::text(text);
        }
        // Values lie side by side within a column item: with two values, k = 5 belongs to item 2
        // and is its second value. The result's cells are stored row by row, hence i * D + k.
        for (std::size_t k = 0; k < D; ++k) {
            const auto& column = r.columnItems[k / V];
            // A total row keeps its role across all columns. Only in an ordinary row does the
            // column decide between value, subtotal and grand total.
            PivotCellRole role = rowRole;
            if (item.kind == Kind::item)
                role = column.kind == Kind::grandTotal ? PivotCellRole::grandTotal
                       : column.kind == Kind::subtotal ? PivotCellRole::subtotal
                                                       : PivotCellRole::value;
            roles[H + k] = role;
            // A combination without a value leaves the cell empty instead of writing 0, though its
            // role is still set.
            if (const auto v = r.cells[i * D + k]) cells[H + k] = Value::num(*v);
        }
    }
}

}  // namespace

std::string_view toString(PivotCellRole r) noexcept { return roleNames[static_cast<std::size_t>(r)]; }
// The comparison is exact, including case; an unknown name gives nothing.
std::optional<PivotCellRole> cellRoleFromString(std::string_view s) noexcept {
    for (std::size_t i = 0; i < roleNames.size(); ++i)
        if (roleNames[i] == s) return static_cast<PivotCellRole>(i);
    return std::nullopt;
}

std::optional<PivotGrid::Coordinates> PivotGrid::dataCoordinates(std::int64_t gridRow, std::int64_t gridColumn) const {
    // Subtotals and grand totals lie inside the value area and get coordinates as well. With 2
    // header rows and 1 header column, grid cell (3, 2) gives row 1, column 1.
    if (gridRow < headerRows || gridColumn < headerColumns || gridRow >= rowCount() || gridColumn >= columnCount()) return std::nullopt;
    return Coordinates{gridRow - headerRows, gridColumn - headerColumns};
}

// Fixes the grid's size first, because headers() and rowsOf() write by index and rely on
// headerRows, headerColumns and the allocated cells.
PivotGrid PivotEngine::renderGrid(const PivotResult& r, const PivotSpec& spec) {
    const std::size_t R = spec.rows.size(), C = spec.columns.size(), V = r.valueCount();
    PivotGrid g;
    // A tabular grid has one header column per row field, but at least one, so that the total line
    // has a place for its label.
    g.headerColumns = spec.layout == PivotLayout::tabular ? static_cast<std::int64_t>(std::max<std::size_t>(1, R)) : 1;
    // Value names are needed to tell several values apart, or when no column field supplies a
    // header. Two column fields with one value give 2 header rows, no column fields with one value
    // give 1, and one column field with three values give 2.
    const bool nameRow = V > 1 || C == 0;
    g.headerRows = static_cast<std::int64_t>(C + (nameRow ? 1 : 0));
    const std::size_t width = static_cast<std::size_t>(g.headerColumns) + r.dataColumnCount();
    const std::size_t height = static_cast<std::size_t>(g.headerRows) + r.rowItems.size();
    g.cells.assign(height, std::vector<Value>(width));
    g.roles.assign(height, std::vector<PivotCellRole>(width, PivotCellRole::blank));
    for (std::int64_t y = 0; y < g.headerRows; ++y)
        for (std::int64_t x = 0; x < g.headerColumns; ++x) g.roles[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = PivotCellRole::corner;
    // The row field names go in the last header row, directly above their labels. Compact layout
    // joins them into one cell, such as "Region / Product"; tabular layout gives each its own
    // column.
    if (g.headerRows > 0 && R > 0) {
        auto& last = g.cells[static_cast<std::size_t>(g.headerRows) - 1];
        if (spec.layout == PivotLayout::compact) {
            std::string text;
            for (std::size_t i = 0; i < r.rowFields.size(); ++i) text += (i ? " / " : "") + r.rowFields[i];
            last[0] = Value::text(text);
        } else {
            for (std::size_t i = 0; i < R; ++i) last[i] = Value::text(r.rowFields[i]);
        }
    }
    headers(g, r, C, nameRow);
    rowsOf(g, r, spec);
    g.columnFormats.assign(width, std::nullopt);
    // Values repeat in the same order under each column item, so k % V finds the value a column
    // shows. Its own number format takes precedence over the percent default.
    for (std::size_t k = 0; k < r.dataColumnCount(); ++k) {
        const PivotValue& v = spec.values[k % V];
        auto& f = g.columnFormats[static_cast<std::size_t>(g.headerColumns) + k];
        f = v.numberFormat;
        if (!f && isPercent(v.showAs)) f = "0.00%";
    }
    return g;
}

std::vector<std::vector<Value>> PivotEngine::render(const PivotResult& r, const PivotSpec& spec) { return renderGrid(r, spec).cells; }

DiduzCore::RangeRef PivotEngine::write(const PivotGrid& g, DiduzCore::CalcEngine& calc, std::int64_t sheet, DiduzCore::CellRef at,
                                       std::int64_t maxCells) {
    const auto count = calc.read([&] { return static_cast<std::int64_t>(calc.workbook().sheets.size()); });
    if (sheet < 0 || sheet >= count) throw DataError::invalidArgument("Sheet index " + std::to_string(sheet) + " is out of range.");
    const std::int64_t rows = g.rowCount(), cols = g.columnCount();
    if (rows == 0 || cols == 0) throw DataError::invalidArgument("The pivot table is empty.");
    using DiduzCore::Limits::maxCols;
    using DiduzCore::Limits::maxRows;
    // The subtraction keeps the test from overflowing, which adding the grid's size to a large
    // position could do. Negative positions are refused first, so the difference never exceeds the
    // sheet's limit.
    if (at.row < 0 || at.col < 0 || rows > maxRows - at.row || cols > maxCols - at.col)
        throw DataError::exceedsSheetLimits(rows, cols, at.row, at.col);
    // Dividing avoids overflow in rows * cols, and cols is not zero after the check above. With a
    // budget of 100 and 7 columns the quotient is 14: 14 rows make 98 cells and pass, 15 would
    // make 105 and are refused.
    if (rows > maxCells / cols) throw DataError::exceedsCellBudget(rows, cols, maxCells);
    // One block of values with the styles of its header, total rows and value columns.
    DiduzCore::CellBlock block;
    block.area = DiduzCore::RangeRef(at.row, at.col, at.row + rows - 1, at.col + cols - 1);
    // Asked for column x from row first downwards, both counted from the block's corner and not
    // the sheet's. The grid is captured by reference, so it must outlive the writeBlock() call.
    block.fill = [&](std::int64_t x, std::int64_t first, std::span<Value> out) {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = g.cells[static_cast<std::size_t>(first) + i][static_cast<std::size_t>(x)];
    };
    const auto bold = [](DiduzCore::CellStyle& s) { s.bold = true; };
    if (g.headerRows > 0) block.formats.push_back({DiduzCore::RangeRef(at.row, at.col, at.row + g.headerRows - 1, at.col + cols - 1), bold});
    for (std::int64_t y = g.headerRows; y < rows; ++y) {
        // The first cell is a header cell and carries the role of its whole row, so it alone shows
        // whether the row is a total.
        const PivotCellRole first = g.roles[static_cast<std::size_t>(y)][0];
        if (first == PivotCellRole::subtotal || first == PivotCellRole::grandTotal)
            block.formats.push_back({DiduzCore::RangeRef(at.row + y, at.col, at.row + y, at.col + cols - 1), bold});
    }
    // A grid of headers only has no value rows, and the range below would end before it starts.
    if (rows > g.headerRows)
        for (std::int64_t x = 0; x < cols; ++x)
            if (const auto& f = g.columnFormats[static_cast<std::size_t>(x)]) {
                // The style function owns a copy of the format, so it does not depend on the
                // loop's reference.
                const std::string format = *f;
                block.formats.push_back({DiduzCore::RangeRef(at.row + g.headerRows, at.col + x, at.row + rows - 1, at.col + x),
                                         [format](DiduzCore::CellStyle& s) { s.numberFormat = format; }});
            }
    // The only change to the workbook; each refusal above comes before it.
    calc.writeBlock("Pivot Table", sheet, block);
    return DiduzCore::RangeRef(at.row, at.col, at.row + rows - 1, at.col + cols - 1);
}

}  // namespace DiduzData::Pivot
