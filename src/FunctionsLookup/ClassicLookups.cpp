// VLOOKUP, HLOOKUP, LOOKUP and MATCH.

#include <utility>

#include "FunctionsLookup/Args.hpp"
#include "FunctionsLookup/ClassicSearch.hpp"
#include "FunctionsLookup/Finder.hpp"
#include "FunctionsLookup/Grid.hpp"
#include "FunctionsLookup/LiftKeys.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"
#include "FunctionsLookup/LookupSupport.hpp"

namespace FunctionsLookup::LookupFunctions {

using DiduzCore::CellError;
using DiduzCore::EvalResult;
using DiduzCore::FunctionCategory;
using DiduzCore::FunctionRegistry;
using DiduzCore::ParamKind;

namespace {

// The shared body of VLOOKUP (vertical) and HLOOKUP.
EvalResult tableLookup(EvalContext& ctx, std::span<const Operand> ops, bool vertical) {
    Args args(ctx, ops);
    // The table is resolved before the other arguments, so its error wins over one in the column
    // or row number.
    auto table = Grid::make(ctx, ops[1]);
    if (!table) return std::unexpected(table.error());
    auto nValue = args.value(2);
    if (!nValue) return std::unexpected(nValue.error());
    auto n = nValue->integer();
    if (!n) return std::unexpected(n.error());
    // The two bounds give different errors: in VLOOKUP on a three-column table, number 0 is
    // #VALUE! and number 4 is #REF!. Without these checks an out-of-range line would reach
    // table->item below.
    if (*n < 1) return std::unexpected(CellError::value);
    if (*n > (vertical ? table->fullCols : table->fullRows)) return std::unexpected(CellError::ref);

    // Leaving the last argument out means approximate, but giving it empty, as in VLOOKUP(k, t,
    // 2,), means exact.
    bool approximate = true;
    if (ops.size() >= 4) {
        if (ops[3].isMissing()) {
            approximate = false;
        } else {
            auto v = args.value(3);
            if (!v) return std::unexpected(v.error());
            auto t = v->truth();
            if (!t) return std::unexpected(t.error());
            approximate = *t;
        }
    }
    // Keys come from the first column or row, whatever line the answer is taken from.
    auto keys = vertical ? table->columnList(0) : table->rowList(0);
    if (!keys) return std::unexpected(keys.error());
    ClassicSearch search;
    search.approximate = approximate;
    // Only exact searches can use an index. The number of keys is passed along because building
    // one pays off only when many keys are looked up in the same list.
    if (!approximate) search.useIndexFor(keyCount(ops[0]), *keys);
    const std::int64_t line = *n - 1;
    // The search runs per key, so a missing key yields #N/A for that key. The key list and the
    // index are prepared once, outside the lambda, and shared by all keys.
    return liftKeys(ops[0], ctx, [&](const Value& key) -> Eval<Value> {
        auto pos = search.find(key, *keys);
        if (!pos) return std::unexpected(CellError::na);
        return vertical ? table->item(*pos, line) : table->item(line, *pos);
    });
}

// Without a result vector this is the array form, where one grid supplies both keys and answers.
// With one it is the vector form, where the position found in the first vector picks from the
// second. Both search approximately and so rely on keys in ascending order.
EvalResult lookupImpl(EvalContext& ctx, std::span<const Operand> ops) {
    auto vec = Grid::make(ctx, ops[1]);
    if (!vec) return std::unexpected(vec.error());
    ClassicSearch search;
    search.approximate = true;
    if (ops.size() < 3 || ops[2].isMissing()) {
        // A grid wider than tall is searched along its first row and answers from its last; a
        // square or taller one uses its first and last columns. So 2 rows by 5 columns searches
        // row 0 and answers from row 1, while 3 by 3 answers from column 2. For a single row or
        // column, both are the same line and the matched key itself comes back.
        const bool alongRow = vec->fullRows < vec->fullCols;
        auto keys = alongRow ? vec->rowList(0) : vec->columnList(0);
        if (!keys) return std::unexpected(keys.error());
        return liftKeys(ops[0], ctx, [&](const Value& key) -> Eval<Value> {
            auto pos = search.find(key, *keys);
            if (!pos) return std::unexpected(CellError::na);
            return alongRow ? vec->item(vec->fullRows - 1, *pos) : vec->item(*pos, vec->fullCols - 1);
        });
    }
    if (!vec->isVector()) return std::unexpected(CellError::na);
    auto result = Grid::make(ctx, ops[2]);
    if (!result) return std::unexpected(result.error());
    if (!result->isVector()) return std::unexpected(CellError::na);
    auto keys = vec->vectorList();
    if (!keys) return std::unexpected(keys.error());
    // The two vectors may lie in different directions, since only the position carries over. A
    // single cell counts as a column.
    const bool down = result->fullCols == 1;
    const std::int64_t length = down ? result->fullRows : result->fullCols;
    return liftKeys(ops[0], ctx, [&](const Value& key) -> Eval<Value> {
        auto pos = search.find(key, *keys);
        // The result vector may be shorter than the key vector. A match at position 4 with three
        // results is #N/A.
        if (!pos || *pos >= length) return std::unexpected(CellError::na);
        return down ? result->item(*pos, 0) : result->item(0, *pos);
    });
}

EvalResult matchImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto list = Grid::make(ctx, ops[1]);
    if (!list) return std::unexpected(list.error());
    if (!list->isVector()) return std::unexpected(CellError::na);
    // An omitted type is 1, an approximate search in ascending data, but an empty argument is 0,
    // an exact one.
    double type = 1;
    if (ops.size() >= 3) {
        if (ops[2].isMissing()) {
            type = 0;
        } else {
            auto v = args.value(2);
            if (!v) return std::unexpected(v.error());
            auto x = v->num();
            if (!x) return std::unexpected(x.error());
            type = *x;
        }
    }
    auto values = list->vectorList();
    if (!values) return std::unexpected(values.error());
    ClassicSearch search;
    // Only the sign of the type matters, so 0.5 acts like 1.
    search.approximate = type > 0;
    if (type == 0) search.useIndexFor(keyCount(ops[0]), *values);
    return liftKeys(ops[0], ctx, [&](const Value& key) -> Eval<Value> {
        std::optional<std::int64_t> pos;
        // Descending data needs a binary search of its own, which settles for the next larger
        // item. It bypasses ClassicSearch::find, so the rule that a blank key counts as 0 is
        // repeated here.
        if (type < 0)
            pos = Finder::binary(key.isBlank() ? Value::num(0) : key, *values, true, MatchMode::exactOrLarger,
                                 false);
        else
            pos = search.find(key, *values);
        if (!pos) return std::unexpected(CellError::na);
        // Positions count from 0 internally and from 1 in the worksheet.
        return Value::num(static_cast<double>(*pos + 1));
    });
}

}  // namespace

// VLOOKUP and HLOOKUP share one body and differ only in the flag. The bodies read ops[0] and
// ops[1] without checking the count, and tableLookup also reads its third argument, so they depend
// on the minimum counts given here.
void registerClassic(FunctionRegistry& registry) {
    const auto cat = FunctionCategory::lookup;
    registry.raw(
        "VLOOKUP", {3, 4}, cat, {ParamKind::any, ParamKind::any, ParamKind::scalar, ParamKind::scalar},
        "VLOOKUP(lookup_value, table_array, col_index_num, [range_lookup])",
        "Looks for a value in the first column of a table and returns the value in the same row from "
        "another column.",
        false, [](EvalContext& ctx, std::span<const Operand> ops) { return tableLookup(ctx, ops, true); });
    registry.raw(
        "HLOOKUP", {3, 4}, cat, {ParamKind::any, ParamKind::any, ParamKind::scalar, ParamKind::scalar},
        "HLOOKUP(lookup_value, table_array, row_index_num, [range_lookup])",
        "Looks for a value in the first row of a table and returns the value in the same column from "
        "another row.",
        false, [](EvalContext& ctx, std::span<const Operand> ops) { return tableLookup(ctx, ops, false); });
    registry.raw(
        "LOOKUP", {2, 3}, cat, {ParamKind::any}, "LOOKUP(lookup_value, lookup_vector, [result_vector])",
        "Approximate lookup in a sorted one-row or one-column range (vector form) or in an array (array "
        "form).",
        false, lookupImpl);
    registry.raw(
        "MATCH", {2, 3}, cat, {ParamKind::any, ParamKind::any, ParamKind::scalar},
        "MATCH(lookup_value, lookup_array, [match_type])",
        "Relative position of a value in a one-row or one-column range (1 = sorted ascending, 0 = exact, "
        "-1 = sorted descending).",
        false, matchImpl);
}

}  // namespace FunctionsLookup::LookupFunctions
