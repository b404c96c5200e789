/*
 * Gives rows, columns and single items of an argument, whether it is a reference or an array.
 * Grid::make settles which it is and fills either area or array; every reader then checks its
 * bounds, tries the array and otherwise goes to the sheet through ctx. The vector forms copy the
 * items out, while the list forms give a ValueList over the array or the cell store. The context
 * must outlive the grid, which holds only its address.
 */
#include "FunctionsLookup/Grid.hpp"

#include <utility>

namespace FunctionsLookup {

using DiduzCore::AreaRef;
using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::Eval;
using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::RangeRef;
using DiduzCore::Value;

Eval<Grid> Grid::make(EvalContext& ctx, const Operand& operand) {
    Grid g;
    g.ctx = &ctx;
    if (const AreaRef* ref = operand.areaIf()) {
        // Checking the sheet here is what lets columnList and rowList dereference sheetAt later
        // without a test.
        if (!ctx.sheetAt(ref->sheet)) return std::unexpected(CellError::ref);
        const RangeRef& r = ref->range;
        // Both bounds are inclusive, so rows 2 to 5 make 4.
        g.fullRows = r.r1 - r.r0 + 1;
        g.fullCols = r.c1 - r.c0 + 1;
        if (auto eff = ctx.effectiveRange(*ref)) {
            g.area = AreaRef(ref->sheet, *eff);
            g.rows = eff->r1 - eff->r0 + 1;
            g.cols = eff->c1 - eff->c0 + 1;
        } else {
            // With no used cells the view shrinks to the top left cell, so rows and cols are at
            // least 1 and area is always set for a reference.
            g.area = AreaRef(ref->sheet, RangeRef(r.r0, r.c0, r.r0, r.c0));
            g.rows = g.cols = 1;
        }
        return g;
    }
    if (const Value* v = operand.valueIf()) {
        if (v->isLambda()) return std::unexpected(CellError::value);
        if (v->isError()) return std::unexpected(v->asError());
    }
    auto a = ctx.arrayValue(operand);
    if (!a) return std::unexpected(a.error());
    g.array = std::move(*a);
    g.fullRows = g.rows = g.arrayItems().rows();
    g.fullCols = g.cols = g.arrayItems().cols();
    return g;
}

namespace {
std::vector<Value> blanks(std::int64_t n) {
    // A negative count cast to size_t would ask for a huge vector, so it becomes 0.
    return std::vector<Value>(static_cast<std::size_t>(n > 0 ? n : 0));
}
}  // namespace

Eval<std::vector<Value>> Grid::column(std::int64_t j) const {
    // The answer still has one blank per row read, so it lines up with the other columns. A
    // negative j is not caught.
    if (j >= cols) return blanks(rows);
    if (array) {
        const ArrayValue& a = arrayItems();
        if (a.cols() == 1) return a.items();
        return a.column(j);
    }
    auto arr = ctx->array(Operand::ref(AreaRef(
        area->sheet, RangeRef(area->range.r0, area->range.c0 + j, area->range.r1, area->range.c0 + j))));
    if (!arr) return std::unexpected(arr.error());
    return arr->items();
}

Eval<std::vector<Value>> Grid::row(std::int64_t i) const {
    if (i >= rows) return blanks(cols);
    if (array) {
        const ArrayValue& a = arrayItems();
        if (a.rows() == 1) return a.items();
        return a.row(i);
    }
    auto arr = ctx->array(Operand::ref(AreaRef(
        area->sheet, RangeRef(area->range.r0 + i, area->range.c0, area->range.r0 + i, area->range.c1))));
    if (!arr) return std::unexpected(arr.error());
    return arr->items();
}

Eval<std::vector<Value>> Grid::vector() const {
    // The shape as written decides the direction: a reference of 1 x 5 with one used cell is still
    // read as a row.
    return fullCols == 1 ? column(0) : row(0);
}

Eval<ValueList> Grid::columnList(std::int64_t j) const {
    if (j >= cols) return ValueList::blanks(rows);
    if (array) {
        const ArrayValue& a = arrayItems();
        if (a.cols() == 1) return ValueList::ofArray(*array, 0, 1, a.count());
        // Start, step and count over items stored row by row: column 1 of an array 3 wide takes
        // items 1, 4, 7 and so on.
        return ValueList::ofArray(*array, j, a.cols(), a.rows());
    }
    const AreaRef line(area->sheet,
                       RangeRef(area->range.r0, area->range.c0 + j, area->range.r1, area->range.c0 + j));
    // The list reads the cell store directly, so the cells must be up to date before it is made.
    if (auto ok = ctx->ensureCalculated(line); !ok) return std::unexpected(ok.error());
    return ValueList::column(ctx->sheetAt(area->sheet)->cells(), line.range.c0, line.range.r0, rows);
}

Eval<ValueList> Grid::rowList(std::int64_t i) const {
    if (i >= rows) return ValueList::blanks(cols);
    if (array) {
        const ArrayValue& a = arrayItems();
        if (a.rows() == 1) return ValueList::ofArray(*array, 0, 1, a.count());
        // A row is contiguous: row 2 of an array 3 wide starts at item 6.
        return ValueList::ofArray(*array, i * a.cols(), 1, a.cols());
    }
    const AreaRef line(area->sheet,
                       RangeRef(area->range.r0 + i, area->range.c0, area->range.r0 + i, area->range.c1));
    if (auto ok = ctx->ensureCalculated(line); !ok) return std::unexpected(ok.error());
    return ValueList::row(ctx->sheetAt(area->sheet)->cells(), line.range.r0, line.range.c0, cols);
}

Eval<ValueList> Grid::vectorList() const {
    return fullCols == 1 ? columnList(0) : rowList(0);
}

Eval<Value> Grid::item(std::int64_t r, std::int64_t c) const {
    // A position outside the part read, negative ones included, gives a blank and no error,
    // without touching the sheet.
    if (r < 0 || c < 0 || r >= rows || c >= cols) return Value();
    if (array) return arrayItems()(r, c);
    return ctx->value(area->sheet, area->range.r0 + r, area->range.c0 + c);
}

}  // namespace FunctionsLookup
