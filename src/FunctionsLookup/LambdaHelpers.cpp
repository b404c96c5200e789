// MAP, REDUCE, SCAN, BYROW, BYCOL and MAKEARRAY.

#include <algorithm>
#include <exception>
#include <utility>

#include "DiduzCore/Engine/Interrupt.hpp"
#include "FunctionsLookup/Args.hpp"
#include "FunctionsLookup/ArrayRules.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"

namespace FunctionsLookup::LookupFunctions {

using DiduzCore::AreaRef;
using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::EvalResult;
using DiduzCore::FunctionCategory;
using DiduzCore::FunctionRegistry;
using DiduzCore::LambdaValue;
using DiduzCore::ParamKind;
using DiduzCore::RangeRef;

namespace {

// The value one lambda call leaves in its result cell: a failing call gives its cell error (#VALUE! for a
// failure of another kind), a lambda or a multi-item array #CALC!, a one-item array its item. Stopping the
// evaluation (cancellation, nesting interrupts) is not a failure of the call and passes through.
Value cellValueOfCall(EvalContext& ctx, const LambdaValue& fn, std::span<const Operand> args) {
    try {
        auto r = ctx.call(fn, args);
        if (!r) return Value::error(r.error());
        // A call may return a reference, so it is resolved before the kind of the value is looked
        // at.
        auto v = ctx.deref(*r);
        if (!v) return Value::error(v.error());
        if (v->isLambda()) return Value::error(CellError::calc);
        if (const ArrayValue* a = v->arrayValue()) {
            // A result of {7} leaves 7 in the cell, while {1,2} can't fit in one and gives #CALC!.
            if (a->count() == 1) return a->items().front();
            return Value::error(CellError::calc);
        }
        return std::move(*v);
    } catch (const DiduzCore::EvalControlFailure&) {
        throw;
    } catch (const std::exception&) {
        return Value::error(CellError::value);
    }
}

// The lambda of operand op with exactly `params` parameters (any count when params < 0), else #VALUE!.
Eval<std::shared_ptr<const LambdaValue>> lambdaArg(EvalContext& ctx, const Operand& op, int params) {
    auto fn = ctx.lambda(op);
    // Whatever error the operand gave is replaced by #VALUE!.
    if (!fn) return std::unexpected(CellError::value);
    // The sign is tested first because a negative params cast to size_t would become a huge count.
    if (params >= 0 && (*fn)->params().size() != static_cast<std::size_t>(params))
        return std::unexpected(CellError::value);
    return fn;
}

EvalResult mapImpl(EvalContext& ctx, std::span<const Operand> ops) {
    // The lambda comes last and everything before it is an array. The -1 leaves the parameter
    // count to the check below, which compares it with the number of arrays: two arrays need a
    // lambda of two parameters.
    auto fn = lambdaArg(ctx, ops.back(), -1);
    if (!fn) return std::unexpected(fn.error());
    const std::size_t arrays = ops.size() - 1;
    if ((*fn)->params().size() != arrays) return std::unexpected(CellError::value);
    std::vector<Value> inputs;
    inputs.reserve(arrays);
    std::int64_t rows = 0, cols = 0;
    for (std::size_t k = 0; k < arrays; ++k) {
        auto a = readArrayArgument(ctx, ops[k]);
        if (!a) return std::unexpected(a.error());
        // The largest height and the largest width are taken separately, so a 3 x 1 and a 1 x 4
        // input give a 3 x 4 result and 12 calls.
        rows = std::max(rows, a->asArray().rows());
        cols = std::max(cols, a->asArray().cols());
        inputs.push_back(std::move(*a));
    }
    // A tall column beside a wide row asks for rows x cols calls: refused before anything is allocated.
    if (!fitsArrayLimits(rows, cols)) return std::unexpected(CellError::num);
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(rows * cols));
    // One argument buffer serves all calls; each slot is overwritten before the next call.
    std::vector<Operand> callArgs(arrays);
    for (std::int64_t i = 0; i < rows; ++i)
        for (std::int64_t j = 0; j < cols; ++j) {
            for (std::size_t k = 0; k < arrays; ++k) {
                const ArrayValue& a = inputs[k].asArray();
                // A shorter input is not repeated: positions outside it pass #N/A to the lambda.
                // With 3 x 1 and 1 x 4 inputs only the top left call gets two real items.
                callArgs[k] =
                    Operand::value(i < a.rows() && j < a.cols() ? a(i, j) : Value::error(CellError::na));
            }
            // A failing call fills only its own cell and the loop goes on. Results are added row
            // by row, the order in which the array is built from them.
            out.push_back(cellValueOfCall(ctx, **fn, callArgs));
        }
    return collapse(ArrayValue(rows, cols, std::move(out)));
}

EvalResult makeArrayImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto readInt = [&](std::size_t i) -> Eval<std::int64_t> {
        auto v = args.value(i);
        if (!v) return std::unexpected(v.error());
        return v->integer();
    };
    auto rows = readInt(0);
    if (!rows) return std::unexpected(rows.error());
    auto cols = readInt(1);
    if (!cols) return std::unexpected(cols.error());
    // Sizes below 1 give #VALUE! and sizes over the limits #NUM!. Both checks must come before
    // rows times cols is computed for the reserve.
    if (*rows < 1 || *cols < 1) return std::unexpected(CellError::value);
    if (!fitsArrayLimits(*rows, *cols)) return std::unexpected(CellError::num);
    // The lambda is read after the sizes, so a bad size is reported ahead of a bad lambda.
    auto fn = lambdaArg(ctx, ops[2], 2);
    if (!fn) return std::unexpected(fn.error());
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(*rows * *cols));
    // The lambda gets positions counted from 1: for 2 rows and 3 columns, r*10+c gives 11, 12, 13
    // and then 21, 22, 23.
    for (std::int64_t i = 1; i <= *rows; ++i)
        for (std::int64_t j = 1; j <= *cols; ++j) {
            const Operand callArgs[2] = {Operand::value(Value::num(static_cast<double>(i))),
                                         Operand::value(Value::num(static_cast<double>(j)))};
            out.push_back(cellValueOfCall(ctx, **fn, callArgs));
        }
    return collapse(ArrayValue(*rows, *cols, std::move(out)));
}

}  // namespace

// Folds the items from left to right, row by row, for both REDUCE and SCAN. The operands are the
// start value, the array and a lambda of two parameters. With scan each step's value is kept and
// the result has the array's shape; without it only the last accumulator is returned.
EvalResult accumulate(EvalContext& ctx, std::span<const Operand> ops, bool scan) {
    auto fn = lambdaArg(ctx, ops[2], 2);
    if (!fn) return std::unexpected(fn.error());
    auto arrayValue = readArrayArgument(ctx, ops[1]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    const ArrayValue& a = arrayValue->asArray();
    const auto& items = a.items();
    std::vector<Value> results;
    if (scan) results.reserve(items.size());
    // An operand and not a Value, so that REDUCE can carry on whatever a call returns, arrays
    // included, without the limits of a single cell.
    Operand acc;
    std::size_t next = 0;
    if (!ops[0].isMissing()) {
        acc = ops[0];
    } else {
        // With neither a start value nor an item there is nothing to return. With a start value
        // and no items, REDUCE gives the start value back.
        if (items.empty()) return std::unexpected(CellError::calc);
        acc = Operand::value(items[0]);
        // The first item is both the accumulator and the first result, which keeps one result per
        // item. Summing 1, 2, 3 gives 1, 3, 6 without a start value, and 11, 13, 16 with a start
        // of 10.
        if (scan) results.push_back(items[0]);
        next = 1;
    }
    for (std::size_t i = next; i < items.size(); ++i) {
        const Operand callArgs[2] = {acc, Operand::value(items[i])};
        if (!scan) {
            auto r = ctx.call(**fn, callArgs);
            // REDUCE ends at the first failing call and returns its error.
            if (!r) return std::unexpected(r.error());
            acc = std::move(*r);
            continue;
        }
        // SCAN does not stop on failure: the error becomes this cell's value and also the
        // accumulator of the next call. A result of several items likewise goes on as #CALC!.
        Value v = cellValueOfCall(ctx, **fn, callArgs);
        // The copy into acc must come before v is moved into the results.
        acc = Operand::value(v);
        results.push_back(std::move(v));
    }
    if (!scan) return acc;
    return collapse(ArrayValue(a.rows(), a.cols(), std::move(results)));
}

// Calls the lambda once per row or per column and gathers one value from each. A reference with
// used cells is cut into references to its lines; anything else is read as an array and cut into
// smaller arrays.
EvalResult byLine(EvalContext& ctx, std::span<const Operand> ops, bool rows) {
    auto fn = lambdaArg(ctx, ops[1], 1);
    if (!fn) return std::unexpected(fn.error());
    std::vector<Value> out;
    if (const AreaRef* ref = ops[0].areaIf()) {
        if (!ctx.sheetAt(ref->sheet)) return std::unexpected(CellError::ref);
        // Only the used part is walked, so a whole-column reference doesn't cause a call for every
        // row of the sheet. When no cell is used, control falls through to the array path below.
        if (auto eff = ctx.effectiveRange(*ref)) {
            const RangeRef r = *eff;
            const std::int64_t lines = rows ? r.r1 - r.r0 + 1 : r.c1 - r.c0 + 1;
            out.reserve(static_cast<std::size_t>(lines));
            for (std::int64_t l = 0; l < lines; ++l) {
                const RangeRef line = rows ? RangeRef(r.r0 + l, r.c0, r.r0 + l, r.c1)
                                           : RangeRef(r.r0, r.c0 + l, r.r1, r.c0 + l);
                // The lambda receives a reference to the line and not its values, so functions
                // inside it that need a reference still work.
                const Operand callArgs[1] = {Operand::ref(AreaRef(ref->sheet, line))};
                out.push_back(cellValueOfCall(ctx, **fn, callArgs));
            }
            // One value per row makes a column, and one per column makes a row.
            if (rows) return collapse(ArrayValue::fromColumn(std::move(out)));
            return collapse(ArrayValue::fromRow(std::move(out)));
        }
    }
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    const ArrayValue& a = arrayValue->asArray();
    const std::int64_t lines = rows ? a.rows() : a.cols();
    out.reserve(static_cast<std::size_t>(lines));
    for (std::int64_t l = 0; l < lines; ++l) {
        // Each line keeps its direction, 1 x n for a row and n x 1 for a column, so the lambda
        // sees the same shape as on the reference path.
        ArrayValue line = rows ? ArrayValue::fromRow(a.row(l)) : ArrayValue::fromColumn(a.column(l));
        const Operand callArgs[1] = {Operand::value(Value::array(std::move(line)))};
        out.push_back(cellValueOfCall(ctx, **fn, callArgs));
    }
    if (rows) return collapse(ArrayValue::fromColumn(std::move(out)));
    return collapse(ArrayValue::fromRow(std::move(out)));
}

// The arities given here are also preconditions: the implementations index ops without checking
// its size, as with ops[2] in accumulate.
void registerLambdaHelpers(FunctionRegistry& registry) {
    const auto cat = FunctionCategory::array;
    const std::vector<ParamKind> any{ParamKind::any};
    // At most 255 operands means up to 254 arrays and the lambda.
    registry.raw("MAP", {2, 255}, cat, any, "MAP(array1, [array2], …, lambda)",
                 "Applies a LAMBDA to each element of one or more arrays and returns the array of results.",
                 false, mapImpl);
    registry.raw(
        "REDUCE", {3, 3}, cat, any, "REDUCE([initial_value], array, lambda)",
        "Reduces an array to an accumulated value by applying a LAMBDA(accumulator, value) to each element.",
        false, [](EvalContext& ctx, std::span<const Operand> ops) { return accumulate(ctx, ops, false); });
    registry.raw("SCAN", {3, 3}, cat, any, "SCAN([initial_value], array, lambda)",
                 "Applies a LAMBDA(accumulator, value) to each element and returns every intermediate value.",
                 false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return accumulate(ctx, ops, true); });
    registry.raw("BYROW", {2, 2}, cat, any, "BYROW(array, lambda)",
                 "Applies a LAMBDA to each row and returns a column of results.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return byLine(ctx, ops, true); });
    registry.raw("BYCOL", {2, 2}, cat, any, "BYCOL(array, lambda)",
                 "Applies a LAMBDA to each column and returns a row of results.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) { return byLine(ctx, ops, false); });
    registry.raw("MAKEARRAY", {3, 3}, cat, any, "MAKEARRAY(rows, columns, lambda)",
                 "Builds an array by calling a LAMBDA(row, column) for every cell.", false, makeArrayImpl);
}

}  // namespace FunctionsLookup::LookupFunctions
