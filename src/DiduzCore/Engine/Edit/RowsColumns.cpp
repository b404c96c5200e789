// Insertion and deletion of whole rows and columns.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/LayoutTransform.hpp"
#include "DiduzCore/Engine/Edit/StructuralRewrite.hpp"

namespace DiduzCore {

namespace {

enum class Edit { insertRows, deleteRows, insertCols, deleteCols };

bool onRows(Edit e) {
    return e == Edit::insertRows || e == Edit::deleteRows;
}
bool inserts(Edit e) {
    return e == Edit::insertRows || e == Edit::insertCols;
}

std::string_view labelOf(Edit e) {
    switch (e) {
        case Edit::insertRows:
            return "Insert Rows";
        case Edit::deleteRows:
            return "Delete Rows";
        case Edit::insertCols:
            return "Insert Columns";
        case Edit::deleteCols:
            return "Delete Columns";
    }
    return "";
}

RefTransform transformOf(Edit e, std::string sheet, std::int64_t at, std::int64_t count) {
    switch (e) {
        case Edit::insertRows:
            return RefTransform::insertRows(std::move(sheet), at, count);
        case Edit::deleteRows:
            return RefTransform::deleteRows(std::move(sheet), at, count);
        case Edit::insertCols:
            return RefTransform::insertCols(std::move(sheet), at, count);
        case Edit::deleteCols:
            break;
    }
    return RefTransform::deleteCols(std::move(sheet), at, count);
}

// Refuses, before anything changes, what would move cells off the grid or lose content.
void check(const Workbook& wb, Edit e, std::int64_t sheet, std::int64_t at, std::int64_t count) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size()))
        throw std::out_of_range(fmt::format("There is no sheet at index {}.", sheet));
    const bool rows = onRows(e);
    const std::int64_t size = rows ? Limits::maxRows : Limits::maxCols;
    const std::string_view what = rows ? "rows" : "columns";
    if (at < 0 || count < 0 || at > size - count)
        throw std::invalid_argument(fmt::format("Cannot {} {} {} at index {}: the sheet has {} {}.",
                                                inserts(e) ? "insert" : "delete", count, what, at, size,
                                                what));
    if (!inserts(e) || count == 0) return;
    // Cells that the insertion pushes past the last row or column are dropped; only cells holding nothing
    // but a style may go that way.
    const RangeRef edge = rows ? RangeRef(size - count, 0, size - 1, Limits::maxCols - 1)
                               : RangeRef(0, size - count, Limits::maxRows - 1, size - 1);
    bool pushed = false;
    wb.sheets[static_cast<std::size_t>(sheet)]->cells().forEach(
        edge, [&](std::int64_t, std::int64_t, const CellView& v) {
            pushed = v.hasContent() && !v.isSpill;
            return !pushed;
        });
    if (pushed)
        throw std::invalid_argument(
            fmt::format("Cannot insert {} {}: cells with content would be pushed off the end of the sheet.",
                        count, what));
}

// The cells of `old` where the transform puts them. Storage the edit leaves alone keeps being shared with
// `old` (and so with the undo snapshot): whole columns that only move keep their storage, and in a column
// whose rows move, the chunks above the edit stay shared.
CellStore relocate(const CellStore& old, const RefTransform& t, const GridShift& shift) {
    CellStore out = old;
    const bool rows = shift.rows;
    const std::int64_t at = shift.at, count = shift.count;
    if (count <= 0) return out;
    if (rows) {
        // A cell moves as its row does: an insertion moves the rows from `at` on down by `count`, a
        // deletion drops `count` rows from `at` and moves the later ones up.
        const std::int64_t drop = shift.insert ? 0 : count;
        const std::int64_t by = shift.insert ? count : -count;
        out.shiftAllRowsBy(at, drop, by);
    } else {
        out.shiftColumns(at, [&](std::int64_t c) { return LayoutTransform::mapCol(t, c); });
    }
    out.recomputeBounds();
    return out;
}

void reshape(CalcEngine& engine, Edit e, std::int64_t sheet, std::int64_t at, std::int64_t count) {
    Workbook& wb = engine.workbook();
    // The check reads cells, so it runs under the writer lock, where no recalculation pass writes.
    engine.transaction(labelOf(e), [&] {
        check(wb, e, sheet, at, count);
        const RefTransform t = transformOf(e, wb.sheets[static_cast<std::size_t>(sheet)]->name(), at, count);
        const GridShift shift{sheet, onRows(e), inserts(e), at, count};
        StructuralRewrite::runGuarded(
            engine, labelOf(e),
            [&] {
                Sheet& target = *wb.sheets[static_cast<std::size_t>(sheet)];
                CellStore cells = relocate(target.cells(), t, shift);
                SheetMeta meta = target.meta();
                CalcEngine::transformMeta(meta, t);
                target.cells() = std::move(cells);
                target.meta() = std::move(meta);
                engine.rewriteFormulas(t, shift);
            },
            shift);
    });
}

}  // namespace

void CalcEngine::insertRows(std::int64_t sheet, std::int64_t at, std::int64_t count) {
    reshape(*this, Edit::insertRows, sheet, at, count);
}

void CalcEngine::deleteRows(std::int64_t sheet, std::int64_t at, std::int64_t count) {
    reshape(*this, Edit::deleteRows, sheet, at, count);
}

void CalcEngine::insertCols(std::int64_t sheet, std::int64_t at, std::int64_t count) {
    reshape(*this, Edit::insertCols, sheet, at, count);
}

void CalcEngine::deleteCols(std::int64_t sheet, std::int64_t at, std::int64_t count) {
    reshape(*this, Edit::deleteCols, sheet, at, count);
}

}  // namespace DiduzCore
