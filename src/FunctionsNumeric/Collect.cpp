/*
 * Turns the operands of numeric functions into plain numbers, so that the functions themselves
 * need not know about sheets, arrays or errors. Referenced areas are brought up to date through
 * the EvalContext first and only then read from the sheet's cell store; other operands are read
 * from the value they carry. Single columns are streamed straight from the store, while wider
 * areas are gathered and put in row-major order, because that order decides which error is met
 * first. A failure is returned as the unexpected CellError and any partial list is dropped. Long
 * walks call checkCancellation from time to time.
 */
#include "FunctionsNumeric/Collect.hpp"

#include <algorithm>
#include <optional>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/ColumnReader.hpp"
#include "DiduzCore/Model/ColumnScan.hpp"
#include "DiduzCore/Model/IndexSet.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace FunctionsNumeric::Collect {

using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::CellView;
using DiduzCore::Expr;
using DiduzCore::IndexSet;
using DiduzCore::Value;
using DiduzCore::Sheet;

// The recalculation has to come before the walk, since the walk copies each cell's computed value
// as it stands at that moment.
Eval<std::vector<GatheredCell>> cells(EvalContext& ctx, const AreaRef& area) {
    Sheet* sheet = ctx.sheetAt(area.sheet);
    if (!sheet) return std::unexpected(CellError::ref);
    if (auto r = ctx.ensureCalculated(area); !r) return std::unexpected(r.error());
    std::vector<GatheredCell> out;
    sheet->cells().forEach(
        area.range, [&ctx] { ctx.checkCancellation(); },
        [&out](std::int64_t row, std::int64_t col, const CellView& view) {
            // The test is on the computed value, so a formula cell whose result is blank is left
            // out as well.
            if (view.computed().isBlank()) return;
            out.push_back(GatheredCell{row, col, Cell(view)});
        });
    // The store walks column by column; a one-column area is already in row order.
    auto rowMajor = [](const GatheredCell& x, const GatheredCell& y) {
        return x.row != y.row ? x.row < y.row : x.col < y.col;
    };
    // For A1:B2 the walk yields A1, A2, B1, B2 and the sort turns this into A1, B1, A2, B2. The
    // check beforehand spares the sort when the order is already right.
    if (out.size() >= 2 && !std::is_sorted(out.begin(), out.end(), rowMajor))
        std::stable_sort(out.begin(), out.end(), rowMajor);
    return out;
}

Eval<Pairs> pairs(EvalContext& ctx, const Operand& x, const Operand& y) {
    // An argument that is an error (an unknown name, a failed expression) wins over a mismatch of sizes, as
    // in the other spreadsheet programs.
    for (const Operand* op : {&x, &y})
        if (const Value* v = op->valueIf(); v && v->isError()) return std::unexpected(v->asError());
    auto ax = ctx.arrayValue(x);
    if (!ax) return std::unexpected(ax.error());
    auto ay = ctx.arrayValue(y);
    if (!ay) return std::unexpected(ay.error());
    const ArrayValue& xa = ax->asArray();
    const ArrayValue& ya = ay->asArray();
    // Only the element counts are compared, not the shapes: a 1×6 and a 2×3 argument are paired
    // item by item.
    if (xa.count() != ya.count()) return std::unexpected(CellError::na);
    Pairs out;
    const auto& xi = xa.items();
    const auto& yi = ya.items();
    // The equal counts let one index serve both lists.
    for (std::size_t i = 0; i < xi.size(); ++i) {
        if (xi[i].isError()) return std::unexpected(xi[i].asError());
        if (yi[i].isError()) return std::unexpected(yi[i].asError());
        // A position is dropped from both lists together, so a and b stay aligned. With x = {1,
        // "a", 3} and y = {4, 5, 6} the result is a = {1, 3}, b = {4, 6}.
        if (xi[i].isNumber() && yi[i].isNumber()) {
            out.a.push_back(xi[i].asNumber());
            out.b.push_back(yi[i].asNumber());
        }
    }
    return out;
}

// The two layers of the result mean different things: nullopt says this route does not apply and
// the caller must compute in another way, while an error inside the optional is the final answer.
std::optional<Eval<double>> columnProductSum(EvalContext& ctx, std::span<const Operand> operands) {
    if (operands.empty()) return std::nullopt;
    // Every operand's form is checked before any area is calculated, so an unsuitable operand
    // found here costs no recalculation.
    for (const Operand& op : operands) {
        const AreaRef* area = op.areaIf();
        if (!area || !ctx.sheetAt(area->sheet) || area->range.c0 != area->range.c1 || area->range.r0 < 0 ||
            area->range.c0 < 0)
            return std::nullopt;
    }
    struct Column {
        DiduzCore::ColumnScan::Cursor cursor;
        std::int64_t r0 = 0;
    };
    std::vector<Column> columns;
    columns.reserve(operands.size());
    // Minus one means that no column has been measured yet; the first clipped height becomes the
    // one the others must match.
    std::int64_t rows = -1;
    bool sameShape = true;
    for (const Operand& op : operands) {
        const AreaRef& area = *op.areaIf();
        if (auto r = ctx.ensureCalculated(area); !r) return std::unexpected(r.error());
        auto clipped = ctx.effectiveRange(area);
        if (!clipped) return std::nullopt;
        const std::int64_t n = clipped->r1 - clipped->r0 + 1;
        if (n <= 0 || clipped->c1 != clipped->c0) return std::nullopt;
        if (n >= DiduzCore::CellStore::kPollThreshold) ctx.checkCancellation();  // as a materialising walk
        // A mismatch is only noted here. Returning at once would hide a calculation error, or a
        // nullopt, that a later operand still has to report.
        if (rows >= 0 && n != rows) sameShape = false;
        if (rows < 0) rows = n;
        columns.push_back(Column{DiduzCore::ColumnScan::Cursor(ctx.sheetAt(area.sheet)->cells(), clipped->c0),
                                 clipped->r0});
    }
    if (!sameShape) return std::unexpected(CellError::value);
    DiduzCore::CompensatedSum acc;
    for (std::int64_t i = 0; i < rows; ++i) {
        // Polls once in 65536 rows, first at i = 65535, which keeps the cost out of the inner
        // loop.
        if ((i & 0xFFFF) == 0xFFFF) ctx.checkCancellation();
        double term = 1;
        for (Column& c : columns) {
            // The columns may start on different rows, so each adds the row offset to its own r0.
            // A null pointer is treated like a blank.
            const Value* e = c.cursor.at(c.r0 + i);
            if (e && e->isNumber()) {
                term *= e->asNumber();
            } else if (e && e->isError()) {
                return std::unexpected(e->asError());
            } else {
                // The loop goes on after a zero because a column further right may hold an error,
                // which must still end the sum. A row of 2, text, 5 gives 0; a row of 2, text,
                // error gives the error.
                term = 0;
            }
        }
        acc.add(term);
    }
    return acc.value();
}

bool isNestedSubtotal(const Cell& cell) {
    return isNestedSubtotal(cell.formula.get());
}

// A null formula means a cell without one, which is never a nested subtotal. Only the outermost
// call counts: -(SUBTOTAL(9,A1:A3)) qualifies, but SUBTOTAL(9,A1:A3)+1 does not, because peeling
// stops at the addition. The name comparison is case-sensitive.
bool isNestedSubtotal(const DiduzCore::Formula* formula) {
    if (!formula) return false;
    const Expr* e = &formula->expr();
    for (;;) {
        if (const auto* u = e->getIf<Expr::Unary>()) {
            e = &u->operand;
        } else if (const auto* p = e->getIf<Expr::Paren>()) {
            e = &p->operand;
        } else {
            break;
        }
    }
    const auto* call = e->getIf<Expr::Call>();
    return call && (call->name == "SUBTOTAL" || call->name == "AGGREGATE");
}

namespace {

// Adds one item of an array value or one referenced cell value. False with `error` set when it fails.
bool addInner(const Value& v, const Options& options, std::vector<double>& out, CellError& error) {
    switch (v.kind()) {
        case Value::Kind::number:
            out.push_back(v.asNumber());
            return true;
        case Value::Kind::boolean:
            if (options.countLogicalsAndText) out.push_back(v.asBool() ? 1.0 : 0.0);
            return true;
        case Value::Kind::text:
            // Text in a reference or array is never parsed, so even "12" counts as 0 here.
            if (options.countLogicalsAndText) out.push_back(0.0);
            return true;
        case Value::Kind::error:
            if (options.ignoreErrors) return true;
            error = v.asError();
            return false;
        // Blanks and the remaining kinds add nothing and are no failure.
        default:
            return true;
    }
}

}  // namespace

// Values written directly as arguments follow other rules than those inside references and arrays:
// a direct "12" or TRUE counts as a number, while in a cell it is skipped unless
// countLogicalsAndText is set.
Eval<std::vector<double>> numbers(EvalContext& ctx, std::span<const Operand> operands, Options options) {
    std::vector<double> out;
    // The starting value is not reported as such: addInner overwrites it whenever it returns
    // false.
    CellError error = CellError::value;
    for (const Operand& op : operands) {
        // An omitted argument counts as the number 0, unlike a blank cell, which is skipped.
        if (op.isMissing()) {
            out.push_back(0.0);
            continue;
        }
        if (const AreaRef* area = op.areaIf()) {
            Sheet* sheet = ctx.sheetAt(area->sheet);
            if (!sheet) return std::unexpected(CellError::ref);
            // A set is filled only when its option is on and the sheet has such rows, so an empty
            // optional means that the row test can be left out.
            std::optional<IndexSet> hidden;
            std::optional<IndexSet> filtered;
            if (options.skipHiddenRows && !sheet->meta().hiddenRows.empty())
                hidden = sheet->meta().hiddenRows;
            if (options.skipFilteredRows && !sheet->meta().filteredRows.empty())
                filtered = sheet->meta().filteredRows;
            auto keep = [&](std::int64_t row, const DiduzCore::Formula* formula) {
                if (hidden && hidden->contains(row)) return false;
                if (filtered && filtered->contains(row)) return false;
                return !(options.skipSubtotals && isNestedSubtotal(formula));
            };
            if (area->range.c0 == area->range.c1) {
                // One column: the store visits it in row order already, so stream it without gathering.
                if (auto r = ctx.ensureCalculated(*area); !r) return std::unexpected(r.error());
                bool failed = false;
                const bool plain = !hidden && !filtered && !options.skipSubtotals;
                const DiduzCore::CellStore& store = sheet->cells();
                const std::int64_t rows = area->range.r1 - area->range.r0 + 1;
                // The smaller of the column's size and the requested height bounds the extra room:
                // a column size of 10 in a range of 1000 rows asks for 10 more places.
                const std::size_t need =
                    out.size() + static_cast<std::size_t>(std::min(store.columnSize(area->range.c0), rows));
                // Growing at least twofold avoids a reallocation for each of many small operands.
                // With capacity 100 and a need of 101, 200 places are reserved.
                if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
                if (need - out.size() >= DiduzCore::CellStore::kPollThreshold) ctx.checkCancellation();
                auto add = [&](std::int64_t row, const Value& v, const DiduzCore::Formula* formula) {
                    if (v.isBlank()) return true;
                    if (!plain && !keep(row, formula)) return true;
                    if (v.isNumber()) {
                        out.push_back(v.asNumber());
                        return true;
                    }
                    if (!addInner(v, options, out, error)) {
                        // The flag carries the failure out of the walk, whose own result is not
                        // used; the error itself is already in the outer variable.
                        failed = true;
                        return false;
                    }
                    return true;
                };
                // Runs whose cells need no row test are read as their packed values: a straight loop that
                // appends the numbers, the other kinds taking the general rule.
                const bool rowsKept = !hidden && !filtered;
                int chunks = 0;
                DiduzCore::ColumnReader(store, area->range.c0)
                    .forEachRun(area->range.r0, area->range.r1, [&](const DiduzCore::ColumnReader::Run& run) {
                        if ((++chunks & 15) == 0) ctx.checkCancellation();
                        // A run without formulas cannot contain a nested subtotal, so
                        // skipSubtotals forces the cell-by-cell route only for runs that have
                        // formulas.
                        if (!rowsKept || (run.formulas && options.skipSubtotals))
                            return DiduzCore::ColumnScan::visitRun<true>(run, add);
                        const Value* values = run.values + run.slot;
                        for (int i = 0; i < run.count; ++i) {
                            // Where the run has formulas, the value must come from computedAt,
                            // which allows for a formula's result; otherwise the packed values can
                            // be read directly.
                            const Value& v = run.formulas
                                                 ? DiduzCore::ColumnScan::computedAt(run, run.slot + i)
                                                 : values[i];
                            if (v.isNumber()) {
                                out.push_back(v.asNumber());
                            } else if (!v.isBlank() && !addInner(v, options, out, error)) {
                                failed = true;
                                return false;
                            }
                        }
                        return true;
                    });
                if (failed) return std::unexpected(error);
                continue;
            }
            auto gathered = cells(ctx, *area);
            if (!gathered) return std::unexpected(gathered.error());
            out.reserve(out.size() + gathered->size());
            for (const GatheredCell& g : *gathered) {
                // The row and subtotal tests come before addInner, so an error in a skipped row
                // does not end the collection.
                if (!keep(g.row, g.cell.formula.get())) continue;
                if (!addInner(g.cell.computed(), options, out, error)) return std::unexpected(error);
            }
            continue;
        }
        const Value& v = *op.valueIf();
        switch (v.kind()) {
            case Value::Kind::number:
                out.push_back(v.asNumber());
                break;
            // A direct text must convert as a number. If it does not, the result is #VALUE! even
            // with ignoreErrors, which covers only operands that are errors themselves.
            case Value::Kind::text: {
                auto n = Value::parseNumber(v.textView());
                if (!n) return std::unexpected(CellError::value);
                out.push_back(*n);
                break;
            }
            case Value::Kind::boolean:
                out.push_back(v.asBool() ? 1.0 : 0.0);
                break;
            case Value::Kind::error:
                if (!options.ignoreErrors) return std::unexpected(v.asError());
                break;
            // Array items follow the rules for referenced cells, not those for direct values. The
            // row and subtotal options do not apply to them.
            case Value::Kind::array:
                for (const Value& item : v.asArray().items())
                    if (!addInner(item, options, out, error)) return std::unexpected(error);
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace FunctionsNumeric::Collect
