// FILTER, SORT, SORTBY, UNIQUE and SEQUENCE.

#include <unordered_map>
#include <utility>

#include "FunctionsLookup/Args.hpp"
#include "FunctionsLookup/ArrayRules.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"
#include "FunctionsLookup/SortOrder.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsLookup::LookupFunctions {

using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::EvalResult;
using DiduzCore::FunctionCategory;
using DiduzCore::FunctionRegistry;
using DiduzCore::ParamKind;

namespace {

// Value::truth of argument i when it is supplied and not written empty, else false.
Eval<bool> flag(const Args& args, std::size_t i) {
    if (!args.given(i)) return false;
    auto v = args.value(i);
    if (!v) return std::unexpected(v.error());
    return v->truth();
}

// Reads the array and the include vector, lets the vector's shape decide whether rows or columns
// are filtered, collects the indexes of the lines to keep and copies those lines.
EvalResult filterImpl(EvalContext& ctx, std::span<const Operand> ops) {
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    auto includeValue = readArrayArgument(ctx, ops[1]);
    if (!includeValue) return std::unexpected(includeValue.error());
    const ArrayValue& a = arrayValue->asArray();
    const ArrayValue& inc = includeValue->asArray();
    bool byRows;
    // A 5 × 3 array takes a 5 × 1 vector to filter rows or a 1 × 3 vector to filter columns. Both
    // tests can hold only when the array is a single cell, and then rows win.
    if (inc.cols() == 1 && inc.rows() == a.rows())
        byRows = true;
    else if (inc.rows() == 1 && inc.cols() == a.cols())
        byRows = false;
    else
        return std::unexpected(CellError::value);
    // Zero-based line indexes in ascending order, so the kept lines stay in their original order.
    std::vector<std::int64_t> kept;
    std::int64_t line = 0;
    for (const Value& item : inc.items()) {
        bool keep = false;
        switch (item.kind()) {
            case Value::Kind::number:
                keep = item.asNumber() != 0;
                break;
            case Value::Kind::boolean:
                keep = item.asBool();
                break;
            // A blank drops its line, while text falls through to the default and fails the whole
            // call.
            case Value::Kind::blank:
                break;
            case Value::Kind::error:
                // One error in the include vector fails the whole call, even if other lines would
                // be kept.
                return std::unexpected(item.asError());
            default:
                return std::unexpected(CellError::value);
        }
        if (keep) kept.push_back(line);
        // Advances for dropped lines too, since the index must match the position in the array.
        ++line;
    }
    if (kept.empty()) {
        // The fallback operand is handed back as it came, without being read here; when it is left
        // out or missing the result is the calc error.
        if (ops.size() >= 3 && !ops[2].isMissing()) return ops[2];
        return std::unexpected(CellError::calc);
    }
    return collapse(byRows ? selectingRows(a, kept) : selectingCols(a, kept));
}

// Orders the lines (rows, or columns with byCol) of `a` by the keys and copies them.
Operand ordered(const ArrayValue& a, const std::vector<SortKey>& keys, bool byCol) {
    // The permutation holds source line indexes in their new order, so the keys need not be part
    // of `a`; SORTBY relies on this.
    const auto perm = SortOrder::permutation(byCol ? a.cols() : a.rows(), keys);
    return collapse(byCol ? selectingCols(a, perm) : selectingRows(a, perm));
}

// Builds one sort key for each entry of the index list, in list order, and leaves the ordering and
// copying to `ordered`.
EvalResult sortImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    const ArrayValue& a = arrayValue->asArray();
    // Read before the index list is checked, because the direction decides whether an index names
    // a row or a column.
    auto byCol = flag(args, 3);
    if (!byCol) return std::unexpected(byCol.error());

    // Without further arguments the sort uses the first line, ascending.
    std::vector<Value> indexList{Value::num(1)}, orderList{Value::num(1)};
    if (args.given(1)) {
        auto v = readArrayArgument(ctx, ops[1]);
        if (!v) return std::unexpected(v.error());
        // The items are copied out because `v` ends with this block.
        indexList = v->asArray().items();
    }
    if (args.given(2)) {
        auto v = readArrayArgument(ctx, ops[2]);
        if (!v) return std::unexpected(v.error());
        orderList = v->asArray().items();
    }
    // A single order applies to all indexes; otherwise the lists must pair up. Indexes {1, 3}
    // accept -1 or {1, -1}, but not three orders.
    if (orderList.size() != 1 && orderList.size() != indexList.size())
        return std::unexpected(CellError::value);
    // Sorting columns compares them along a row, so a 4 × 3 array accepts indexes 1 to 4 by column
    // but only 1 to 3 by row.
    const std::int64_t limit = *byCol ? a.rows() : a.cols();
    std::vector<SortKey> keys;
    keys.reserve(indexList.size());
    for (std::size_t k = 0; k < indexList.size(); ++k) {
        const Value& item = indexList[k];
        if (item.isError()) return std::unexpected(item.asError());
        auto m = item.integer();
        if (!m) return std::unexpected(m.error());
        if (*m < 1 || *m > limit) return std::unexpected(CellError::value);
        const Value& orderItem = orderList.size() == 1 ? orderList[0] : orderList[k];
        if (orderItem.isError()) return std::unexpected(orderItem.asError());
        auto o = orderItem.num();
        if (!o) return std::unexpected(o.error());
        // The order is compared as a number and not cut to an integer first, so 1.5 is refused
        // just like 0 or 2.
        if (*o != 1 && *o != -1) return std::unexpected(CellError::value);
        // The index counts from 1 and the accessors from 0. The second field is the descending
        // flag, true for -1.
        keys.push_back(SortKey{*byCol ? a.row(*m - 1) : a.column(*m - 1), *o != 1});
    }
    return ordered(a, keys, *byCol);
}

// Works like SORT, but the keys come from separate vectors. After the array the operands alternate
// between a vector and its order, hence the step of 2.
EvalResult sortByImpl(EvalContext& ctx, std::span<const Operand> ops) {
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    const ArrayValue& a = arrayValue->asArray();
    std::vector<SortKey> keys;
    // Stays empty until the first vector fixes the direction; each later vector must agree with
    // it.
    std::optional<bool> byCol;
    for (std::size_t i = 1; i < ops.size(); i += 2) {
        auto by = readArrayArgument(ctx, ops[i]);
        if (!by) return std::unexpected(by.error());
        const ArrayValue& b = by->asArray();
        bool cols;
        // A column vector as long as the array is high orders rows; a row vector as long as the
        // array is wide orders columns.
        if (b.cols() == 1 && b.rows() == a.rows())
            cols = false;
        else if (b.rows() == 1 && b.cols() == a.cols())
            cols = true;
        else
            return std::unexpected(CellError::value);
        if (byCol && *byCol != cols) return std::unexpected(CellError::value);
        byCol = cols;
        bool descending = false;
        // An order may be absent at the end or left empty in the middle, and both mean ascending.
        // An empty one still holds its place, so the next vector is found two operands on.
        if (i + 1 < ops.size() && !ops[i + 1].isMissing()) {
            auto v = ctx.deref(ops[i + 1]);
            if (!v) return std::unexpected(v.error());
            // Each vector takes one order, read as a scalar, where SORT accepts a list.
            const Value s = v->scalar();
            if (s.isError()) return std::unexpected(s.asError());
            auto o = s.num();
            if (!o) return std::unexpected(o.error());
            if (*o != 1 && *o != -1) return std::unexpected(CellError::value);
            descending = *o != 1;
        }
        keys.push_back(SortKey{b.items(), descending});
    }
    return ordered(a, keys, byCol.value_or(false));
}

// The comparison form of a value for UNIQUE: texts lower-cased, other values as they are.
Value uniqueKey(const Value& v) {
    if (!v.isText()) return v;
    const std::string_view t = v.textView();
    // ASCII text without capitals is already its own key, so it is returned without building a new
    // text. Other text goes through the Unicode lower-casing below.
    if (v.textIsASCII()) {
        bool upper = false;
        for (char c : t)
            if (c >= 'A' && c <= 'Z') {
                upper = true;
                break;
            }
        if (!upper) return v;
    }
    return Value::text(Platform::toLower(t));
}

// Builds a comparison key for each cell, groups equal lines through a hash map and copies the
// chosen lines from the original array, so the result keeps the spelling of the first appearance.
EvalResult uniqueImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto arrayValue = readArrayArgument(ctx, ops[0]);
    if (!arrayValue) return std::unexpected(arrayValue.error());
    const ArrayValue& a = arrayValue->asArray();
    auto byCol = flag(args, 1);
    if (!byCol) return std::unexpected(byCol.error());
    auto once = flag(args, 2);
    if (!once) return std::unexpected(once.error());

    // A line is what gets compared as a whole, a row or a column, and `width` is the number of
    // cells in it.
    const std::int64_t lines = *byCol ? a.cols() : a.rows();
    const std::int64_t width = *byCol ? a.rows() : a.cols();
    // Keys line by line: keys[line * width + k].
    std::vector<Value> keys;
    keys.reserve(static_cast<std::size_t>(lines * width));
    for (std::int64_t l = 0; l < lines; ++l)
        for (std::int64_t k = 0; k < width; ++k) keys.push_back(uniqueKey(*byCol ? a(k, l) : a(l, k)));

    // Hashes the same keys that `lineEqual` compares, which the map needs for equal lines to land
    // in the same bucket. Change the two together.
    auto lineHash = [&](std::int64_t l) {
        std::size_t h = 0x9e3779b97f4a7c15ull;
        for (std::int64_t k = 0; k < width; ++k)
            h = (h ^ keys[static_cast<std::size_t>(l * width + k)].hash()) * 0x100000001b3ull;
        return h;
    };
    auto lineEqual = [&](std::int64_t x, std::int64_t y) {
        for (std::int64_t k = 0; k < width; ++k)
            if (!(keys[static_cast<std::size_t>(x * width + k)] ==
                  keys[static_cast<std::size_t>(y * width + k)]))
                return false;
        return true;
    };
    // The map stores line indexes but hashes and compares the lines' contents, so looking up a
    // repeated line finds the entry of its first appearance. Both functions refer to `keys`, which
    // must not change while the map is in use. At most `lines` entries are added, so the initial
    // size avoids rehashing.
    std::unordered_map<std::int64_t, std::int64_t, decltype(lineHash), decltype(lineEqual)> counts(
        static_cast<std::size_t>(lines), lineHash, lineEqual);
    std::vector<std::int64_t> firsts;
    for (std::int64_t l = 0; l < lines; ++l) {
        // Inserts only for a line not met before. Rows a, B, b, c give firsts 0, 1, 3 with counts
        // 1, 2, 1; exactly-once then keeps 0 and 3, otherwise all three firsts stay.
        auto [it, inserted] = counts.try_emplace(l, 0);
        if (inserted) firsts.push_back(l);
        ++it->second;
    }
    std::vector<std::int64_t> kept;
    if (*once) {
        for (std::int64_t l : firsts)
            if (counts.find(l)->second == 1) kept.push_back(l);
    } else {
        kept = std::move(firsts);
    }
    // Reached with exactly-once when each line has a duplicate.
    if (kept.empty()) return std::unexpected(CellError::calc);
    return collapse(*byCol ? selectingCols(a, kept) : selectingRows(a, kept));
}

// Reads the size, start and step, checks the size, then computes the numbers in one flat list.
EvalResult sequenceImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto readInt = [&](std::size_t i) -> Eval<std::int64_t> {
        // All four arguments fall back to 1 when not given, so one row count alone yields a column
        // counting from 1.
        if (!args.given(i)) return 1;
        auto v = args.value(i);
        if (!v) return std::unexpected(v.error());
        return v->integer();
    };
    auto readNum = [&](std::size_t i) -> Eval<double> {
        if (!args.given(i)) return 1.0;
        auto v = args.value(i);
        if (!v) return std::unexpected(v.error());
        return v->num();
    };
    auto rows = readInt(0);
    if (!rows) return std::unexpected(rows.error());
    auto cols = readInt(1);
    if (!cols) return std::unexpected(cols.error());
    auto start = readNum(2);
    if (!start) return std::unexpected(start.error());
    auto step = readNum(3);
    if (!step) return std::unexpected(step.error());
    // A negative size is a value error, while a zero size is a calc error because the array would
    // be empty.
    if (*rows < 0 || *cols < 0) return std::unexpected(CellError::value);
    if (*rows == 0 || *cols == 0) return std::unexpected(CellError::calc);
    // Checked before the product is taken and memory is reserved for it.
    if (!fitsArrayLimits(*rows, *cols)) return std::unexpected(CellError::num);
    const std::int64_t n = *rows * *cols;
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(n));
    // Each number is computed from its index rather than by adding up steps, so rounding errors do
    // not build up. Two rows, three columns, start 10 and step 5 give 10, 15, 20 and then 25, 30,
    // 35.
    for (std::int64_t j = 0; j < n; ++j) items.push_back(Value::num(static_cast<double>(j) * *step + *start));
    return collapse(ArrayValue(*rows, *cols, std::move(items)));
}

}  // namespace

// Registers the handlers with their smallest and largest argument counts. They take operands
// rather than ready values, so each one reads and checks its own arguments.
void registerDynamicArrays(FunctionRegistry& registry) {
    const auto cat = FunctionCategory::array;
    const std::vector<ParamKind> any{ParamKind::any};
    registry.raw("FILTER", {2, 3}, cat, any, "FILTER(array, include, [if_empty])",
                 "Keeps the rows (or columns) of an array for which the include vector is TRUE.", false,
                 filterImpl);
    registry.raw("SORT", {1, 4}, cat, any, "SORT(array, [sort_index], [sort_order], [by_col])",
                 "Sorts the rows (or columns) of an array; stable, numbers before text before booleans.",
                 false, sortImpl);
    // The limit of 255 leaves room for the array and 127 pairs of vector and order.
    registry.raw("SORTBY", {2, 255}, cat, any,
                 "SORTBY(array, by_array1, [sort_order1], [by_array2], [sort_order2], …)",
                 "Sorts an array by the values of one or more corresponding vectors.", false, sortByImpl);
    registry.raw(
        "UNIQUE", {1, 3}, cat, any, "UNIQUE(array, [by_col], [exactly_once])",
        "Distinct rows (or columns) of an array, in order of first appearance; optionally only those "
        "occurring once.",
        false, uniqueImpl);
    registry.raw("SEQUENCE", {1, 4}, cat, any, "SEQUENCE(rows, [columns], [start], [step])",
                 "Array of sequential numbers, filled row by row.", false, sequenceImpl);
}

}  // namespace FunctionsLookup::LookupFunctions
