// TAKE, DROP, CHOOSEROWS, CHOOSECOLS, EXPAND, HSTACK, VSTACK, TOCOL, TOROW, WRAPROWS and WRAPCOLS.

#include <algorithm>
#include <numeric>
#include <utility>

#include "FunctionsLookup/Args.hpp"
#include "FunctionsLookup/ArrayRules.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"

namespace FunctionsLookup::LookupFunctions {

using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::EvalResult;
using DiduzCore::FunctionCategory;
using DiduzCore::FunctionRegistry;
using DiduzCore::ParamKind;

namespace {

// Two steps can fail here, reading the argument and converting it to an integer, and either error
// goes back to the caller unchanged.
Eval<std::int64_t> intArg(const Args& args, std::size_t i) {
    auto v = args.value(i);
    if (!v) return std::unexpected(v.error());
    return v->integer();
}

// The pad of EXPAND and the wrapping functions: argument i dereferenced to its first item (an error value is
// the pad), or #N/A when it is absent or written empty.
Eval<Value> padArg(EvalContext& ctx, std::span<const Operand> ops, std::size_t i) {
    // The #N/A is returned as a successful value, not through std::unexpected, so the callers fill
    // cells with it instead of failing the whole call.
    if (i >= ops.size() || ops[i].isMissing()) return Value::error(CellError::na);
    auto v = ctx.deref(ops[i]);
    if (!v) return std::unexpected(v.error());
    return v->scalar();
}

// Writes a half-open range out as the index list that selectingRows and selectingCols take: {2, 5}
// becomes 2, 3, 4.
std::vector<std::int64_t> indices(LineRange r) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(r.size()));
    std::iota(out.begin(), out.end(), r.lower);
    return out;
}

// Shared body of TAKE and DROP, which differ only in the range function applied to each dimension.
// Arguments are handled strictly in order (array, rows, columns), so when several are bad the
// leftmost error is the result.
EvalResult takeOrDrop(EvalContext& ctx, std::span<const Operand> ops, bool take) {
    Args args(ctx, ops);
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    const ArrayValue& a = arrayValue->asArray();
    // An unset count means that dimension is kept whole. It differs from 0, which takeRange
    // refuses.
    std::optional<std::int64_t> kRows, kCols;
    // The row count may be written empty but its position must exist, because ops[1] is read
    // without a size check. The column count may be left out altogether, hence args.given(2)
    // below.
    if (!ops[1].isMissing()) {
        auto k = intArg(args, 1);
        if (!k) return std::unexpected(k.error());
        kRows = *k;
    }
    auto rowRange = take ? takeRange(a.rows(), kRows) : dropRange(a.rows(), kRows);
    if (!rowRange) return std::unexpected(rowRange.error());
    if (args.given(2)) {
        auto k = intArg(args, 2);
        if (!k) return std::unexpected(k.error());
        kCols = *k;
    }
    auto colRange = take ? takeRange(a.cols(), kCols) : dropRange(a.cols(), kCols);
    if (!colRange) return std::unexpected(colRange.error());
    // Rows are cut first so that the column selection only has to copy what is left of them.
    const ArrayValue rows = selectingRows(a, indices(*rowRange));
    // With every column kept, the second selection would merely copy the array again, so it is
    // skipped.
    if (colRange->lower == 0 && colRange->upper == a.cols()) return collapse(rows);
    return collapse(selectingCols(rows, indices(*colRange)));
}

// Shared body of CHOOSEROWS and CHOOSECOLS. All operands after the first are index lists, which
// chosen() turns into zero-based positions checked against the size of the chosen dimension.
EvalResult chooseLines(EvalContext& ctx, std::span<const Operand> ops, bool rows) {
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    const ArrayValue& a = arrayValue->asArray();
    auto list = chosen(ctx, ops.subspan(1), rows ? a.rows() : a.cols());
    if (!list) return std::unexpected(list.error());
    const auto n = static_cast<std::int64_t>(list->size());
    // The result can be larger than the source because an index may be repeated: choosing 1, 1, 1
    // from a two-row array gives three rows. The size is therefore checked before the selection is
    // built.
    if (rows ? !fitsArrayLimits(n, a.cols()) : !fitsArrayLimits(a.rows(), n))
        return std::unexpected(CellError::num);
    return collapse(rows ? selectingRows(a, *list) : selectingCols(a, *list));
}

EvalResult expandImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    const ArrayValue& a = arrayValue->asArray();
    // The source size is the default, so an omitted dimension stays as it is.
    std::int64_t rows = a.rows(), cols = a.cols();
    if (!ops[1].isMissing()) {
        auto k = intArg(args, 1);
        if (!k) return std::unexpected(k.error());
        rows = *k;
    }
    if (args.given(2)) {
        auto k = intArg(args, 2);
        if (!k) return std::unexpected(k.error());
        cols = *k;
    }
    // EXPAND never shrinks. This also guarantees that the copy loop below stays inside the result,
    // and it turns away negative counts.
    if (rows < a.rows() || cols < a.cols()) return std::unexpected(CellError::value);
    // Must come before ArrayValue::repeating, which would otherwise build a result of whatever
    // size was asked for. The pad is read later still, so a size error wins over an error in
    // reading the pad.
    if (!fitsArrayLimits(rows, cols)) return std::unexpected(CellError::num);
    auto pad = padArg(ctx, ops, 3);
    if (!pad) return std::unexpected(pad.error());
    // Every cell starts as the pad and the source then overwrites the top left corner. Growing 2x2
    // to 3x3 leaves five pad cells.
    ArrayValue out = ArrayValue::repeating(rows, cols, *pad);
    for (std::int64_t r = 0; r < a.rows(); ++r)
        for (std::int64_t c = 0; c < a.cols(); ++c) out(r, c) = a(r, c);
    return collapse(std::move(out));
}

// Reading, filtering and scan order all happen in flatten(); only the orientation of the result is
// decided here.
EvalResult flattenImpl(EvalContext& ctx, std::span<const Operand> ops, bool column) {
    auto items = flatten(ctx, ops);
    if (!items) return std::unexpected(items.error());
    if (column) return collapse(ArrayValue::fromColumn(std::move(*items)));
    return collapse(ArrayValue::fromRow(std::move(*items)));
}

}  // namespace

// Gives the half-open range of lines that TAKE keeps out of n. With n = 5, a count of 2 gives {0,
// 2} and -2 gives {3, 5}. Counts beyond n are clamped, so -9 gives max(-4, 0) = 0 and thus {0, 5}.
// A count of 0 would leave an empty array and is #CALC!.
Eval<LineRange> takeRange(std::int64_t n, std::optional<std::int64_t> k) {
    if (!k) return LineRange{0, n};
    if (*k == 0) return std::unexpected(CellError::calc);
    if (*k > 0) return LineRange{0, std::min(*k, n)};
    return LineRange{std::max<std::int64_t>(n + *k, 0), n};
}

// Gives the half-open range of lines that remain after DROP. With n = 5, a count of 2 gives {2, 5}
// and -2 gives {0, 3}. Unlike in takeRange, 0 is valid and keeps everything.
Eval<LineRange> dropRange(std::int64_t n, std::optional<std::int64_t> k) {
    if (!k || *k == 0) return LineRange{0, n};
    const std::int64_t magnitude = *k < 0 ? -*k : *k;
    // Dropping n or more lines would leave nothing, which is #CALC! here rather than a clamped
    // range. Past this check both returned ranges hold at least one line.
    if (magnitude >= n) return std::unexpected(CellError::calc);
    if (*k > 0) return LineRange{*k, n};
    return LineRange{0, n + *k};
}

// Collects the indices of all operands into one list, in argument order and, within an operand, in
// item order. Duplicates are kept and nothing is sorted, so callers can repeat or reorder lines.
// The first bad item ends the whole call.
Eval<std::vector<std::int64_t>> chosen(EvalContext& ctx, std::span<const Operand> indexOperands,
                                       std::int64_t limit) {
    std::vector<std::int64_t> out;
    for (const Operand& op : indexOperands) {
        auto v = readArrayArgument(ctx, op);
        if (!v) return std::unexpected(v.error());
        for (const Value& item : v->asArray().items()) {
            // An error inside an index array becomes the result of the function, ahead of any
            // attempt to convert it to a number.
            if (item.isError()) return std::unexpected(item.asError());
            auto k = item.integer();
            if (!k) return std::unexpected(k.error());
            // For a limit of 4 the valid indices are 1 to 4 and -4 to -1. Zero names no line.
            if (*k == 0 || *k > limit || *k < -limit) return std::unexpected(CellError::value);
            // No result may have more lines than the largest array holds rows.
            if (static_cast<std::int64_t>(out.size()) >= maxArrayRows) return std::unexpected(CellError::num);
            // Converts to a zero-based position. With a limit of 4, index 1 becomes 0, -1 becomes
            // 3 and -4 becomes 0.
            out.push_back(*k > 0 ? *k - 1 : limit + *k);
        }
    }
    return out;
}

// Produces the cells for TOCOL and TOROW as one list, filtered by the ignore mode and ordered by
// the scan direction. The default is mode 0, which keeps everything, scanned row by row.
Eval<std::vector<Value>> flatten(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    std::int64_t ignore = 0;
    if (args.given(1)) {
        auto k = intArg(args, 1);
        if (!k) return std::unexpected(k.error());
        ignore = *k;
    }
    if (ignore < 0 || ignore > 3) return std::unexpected(CellError::value);
    bool byColumn = false;
    if (args.given(2)) {
        auto v = args.value(2);
        if (!v) return std::unexpected(v.error());
        auto t = v->truth();
        if (!t) return std::unexpected(t.error());
        byColumn = *t;
    }
    const ArrayValue& a = arrayValue->asArray();
    // Mode 3 combines modes 1 and 2, so it switches on both filters.
    const bool skipBlanks = ignore == 1 || ignore == 3;
    const bool skipErrors = ignore == 2 || ignore == 3;
    std::vector<Value> out;
    // The source size is an upper bound, since filtering can only remove items.
    out.reserve(a.items().size());
    auto keep = [&](const Value& v) {
        if (skipBlanks && v.isBlank()) return;
        if (skipErrors && v.isError()) return;
        out.push_back(v);
    };
    if (byColumn) {
        // Columns form the outer loop, so the rows 1, 2 and 3, 4 come out as 1, 3, 2, 4.
        for (std::int64_t c = 0; c < a.cols(); ++c)
            for (std::int64_t r = 0; r < a.rows(); ++r) keep(a(r, c));
    } else {
        // Items are stored row after row, so walking them in storage order is already the row
        // scan.
        for (const Value& v : a.items()) keep(v);
    }
    // When the filters removed everything there is no array to return, and the result is #CALC!.
    if (out.empty()) return std::unexpected(CellError::calc);
    return out;
}

// Shared body of WRAPROWS and WRAPCOLS: sizes the result, fills it with the pad, then lays the
// vector over it so that only the unfilled tail shows the pad.
EvalResult wrap(EvalContext& ctx, std::span<const Operand> ops, bool byRows) {
    Args args(ctx, ops);
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    const ArrayValue& a = arrayValue->asArray();
    // At least one dimension must be 1. A single cell passes; a true two-dimensional block is
    // #VALUE!.
    if (a.rows() != 1 && a.cols() != 1) return std::unexpected(CellError::value);
    auto w = intArg(args, 1);
    if (!w) return std::unexpected(w.error());
    // Has to precede the computation of lines, which divides by the wrap count.
    if (*w <= 0) return std::unexpected(CellError::num);
    auto pad = padArg(ctx, ops, 2);
    if (!pad) return std::unexpected(pad.error());
    const std::int64_t n = a.count();
    // Division rounded up: 7 values wrapped by 3 give (7 + 2) / 3 = 3 lines, the last holding one
    // value and two pads.
    const std::int64_t lines = (n + *w - 1) / *w;
    // Refused before anything is allocated: a wrap count far beyond the vector asks for a huge result.
    if (byRows ? !fitsArrayLimits(lines, *w) : !fitsArrayLimits(*w, lines))
        return std::unexpected(CellError::num);
    if (byRows) {
        ArrayValue out = ArrayValue::repeating(lines, *w, *pad);
        // The row-by-row storage of the result matches the fill order of WRAPROWS, so a straight
        // copy is enough.
        std::copy(a.items().begin(), a.items().end(), out.mutableItems().begin());
        return collapse(std::move(out));
    }
    ArrayValue out = ArrayValue::repeating(*w, lines, *pad);
    // Here the fill runs down each column, so positions are computed. With a wrap count of 3, item
    // 4 goes to row 1, column 1.
    for (std::int64_t i = 0; i < n; ++i) out(i % *w, i / *w) = a.items()[static_cast<std::size_t>(i)];
    return collapse(std::move(out));
}

// Works in two passes: the first reads every block and measures the result, the second copies the
// blocks in. The blocks are held in between because the final size is known only after the last
// one.
EvalResult stack(EvalContext& ctx, std::span<const Operand> ops, bool horizontal) {
    std::vector<Value> blocks;
    blocks.reserve(ops.size());
    std::int64_t across = 0,
                 along = 0;  // along: the stacking direction's total; across: the largest other size
    for (const Operand& op : ops) {
        auto v = ctx.arrayValue(op);
        if (!v) return std::unexpected(v.error());
        const ArrayValue& p = v->asArray();
        const std::int64_t bAcross = horizontal ? p.rows() : p.cols();
        const std::int64_t bAlong = horizontal ? p.cols() : p.rows();
        across = std::max(across, bAcross);
        along += bAlong;
        // Checked inside the loop so that an oversized stack stops before more blocks are read and
        // held.
        if (along > maxArrayRows) return std::unexpected(CellError::num);
        // p refers into *v, so this move must stay the last step of the iteration.
        blocks.push_back(std::move(*v));
    }
    // maxArrayRows is passed for both dimensions, so the same bounds apply whichever way the
    // blocks are stacked.
    if (!fitsArrayLimits(across, along, maxArrayRows, maxArrayRows)) return std::unexpected(CellError::num);
    const std::int64_t rows = horizontal ? across : along;
    const std::int64_t cols = horizontal ? along : across;
    // Starting from #N/A pads the smaller blocks without further work. HSTACK of a 2x1 and a 3x2
    // block gives 3x3, where row 2 of column 0 stays #N/A.
    ArrayValue out = ArrayValue::repeating(rows, cols, Value::error(CellError::na));
    std::int64_t offset = 0;
    for (const Value& pv : blocks) {
        const ArrayValue& p = pv.asArray();
        for (std::int64_t r = 0; r < p.rows(); ++r)
            for (std::int64_t c = 0; c < p.cols(); ++c) {
                const std::int64_t rr = horizontal ? r : offset + r;
                const std::int64_t cc = horizontal ? offset + c : c;
                out(rr, cc) = p(r, c);
            }
        offset += horizontal ? p.cols() : p.rows();
    }
    return collapse(std::move(out));
}

// The minimum argument counts matter to the handlers: all of them read ops[0], and takeOrDrop and
// expandImpl also read ops[1], without checking the size. Lowering a minimum here needs a matching
// check there.
void registerShaping(FunctionRegistry& registry) {
    const auto cat = FunctionCategory::array;
    const std::vector<ParamKind> any{ParamKind::any};
    registry.raw("TAKE", {2, 3}, cat, any, "TAKE(array, rows, [columns])",
                 "First (or, with a negative count, last) rows and columns of an array.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return takeOrDrop(ctx, ops, true); });
    registry.raw("DROP", {2, 3}, cat, any, "DROP(array, rows, [columns])",
                 "Removes the first (or, with a negative count, last) rows and columns of an array.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return takeOrDrop(ctx, ops, false); });
    registry.raw("CHOOSEROWS", {2, 255}, cat, any, "CHOOSEROWS(array, row_num1, [row_num2], …)",
                 "Returns the given rows of an array (negative numbers count from the end).", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return chooseLines(ctx, ops, true); });
    registry.raw("CHOOSECOLS", {2, 255}, cat, any, "CHOOSECOLS(array, col_num1, [col_num2], …)",
                 "Returns the given columns of an array (negative numbers count from the end).", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return chooseLines(ctx, ops, false); });
    registry.raw("EXPAND", {2, 4}, cat, any, "EXPAND(array, rows, [columns], [pad_with])",
                 "Pads an array to the given dimensions (with #N/A unless pad_with is given).", false,
                 expandImpl);
    registry.raw("HSTACK", {1, 255}, cat, any, "HSTACK(array1, [array2], …)",
                 "Appends arrays side by side; shorter arrays are padded with #N/A.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return stack(ctx, ops, true); });
    registry.raw("VSTACK", {1, 255}, cat, any, "VSTACK(array1, [array2], …)",
                 "Appends arrays one below the other; narrower arrays are padded with #N/A.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return stack(ctx, ops, false); });
    registry.raw("TOCOL", {1, 3}, cat, any, "TOCOL(array, [ignore], [scan_by_column])",
                 "Flattens an array into one column (ignore: 1 blanks, 2 errors, 3 both).", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return flattenImpl(ctx, ops, true); });
    registry.raw("TOROW", {1, 3}, cat, any, "TOROW(array, [ignore], [scan_by_column])",
                 "Flattens an array into one row (ignore: 1 blanks, 2 errors, 3 both).", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return flattenImpl(ctx, ops, false); });
    registry.raw("WRAPROWS", {2, 3}, cat, any, "WRAPROWS(vector, wrap_count, [pad_with])",
                 "Wraps a row or column vector into rows of wrap_count values.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return wrap(ctx, ops, true); });
    registry.raw("WRAPCOLS", {2, 3}, cat, any, "WRAPCOLS(vector, wrap_count, [pad_with])",
                 "Wraps a row or column vector into columns of wrap_count values.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return wrap(ctx, ops, false); });
}

}  // namespace FunctionsLookup::LookupFunctions
