// XMATCH and XLOOKUP.

#include <utility>

#include "FunctionsLookup/Args.hpp"
#include "FunctionsLookup/Grid.hpp"
#include "FunctionsLookup/LiftKeys.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"
#include "FunctionsLookup/LookupSupport.hpp"
#include "FunctionsLookup/XSearch.hpp"

namespace FunctionsLookup::LookupFunctions {

using DiduzCore::AreaRef;
using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::EvalResult;
using DiduzCore::FunctionCategory;
using DiduzCore::FunctionRegistry;
using DiduzCore::ParamKind;
using DiduzCore::RangeRef;

namespace {

// Reads match_mode (argument m) and search_mode (argument m + 1) and builds the search.
Eval<XSearch> readModes(const Args& args, std::size_t m) {
    // An argument that is not given leaves its default: exact match, searched forward from the
    // first item.
    std::int64_t match = 0, search = 1;
    if (args.given(m)) {
        auto v = args.value(m);
        if (!v) return std::unexpected(v.error());
        auto i = v->integer();
        if (!i) return std::unexpected(i.error());
        match = *i;
    }
    if (args.given(m + 1)) {
        auto v = args.value(m + 1);
        if (!v) return std::unexpected(v.error());
        auto i = v->integer();
        if (!i) return std::unexpected(i.error());
        search = *i;
    }
    return XSearch::make(match, search);
}

// An index is worth building only when many keys meet a long list, so both thresholds must be
// reached. Binary searches and the next-smaller and next-larger modes never use one. The direction
// is fixed while building, because XSearch::find later hands the index just the key.
void maybeIndex(XSearch& search, const Operand& key, const ValueList& list) {
    if (search.binary || (search.match != MatchMode::exact && search.match != MatchMode::wildcard)) return;
    if (keyCount(key) >= indexMinKeys && list.size() >= indexMinItems)
        search.index.emplace(list, search.backward);
}

// Checks run in a fixed order that decides which error wins: a lookup array that is not a single
// row or column gives #VALUE! before the modes are even read. The list and its optional index are
// prepared once and then shared by every key that liftKeys passes in.
EvalResult xmatchImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto grid = Grid::make(ctx, ops[1]);
    if (!grid) return std::unexpected(grid.error());
    if (!grid->isVector()) return std::unexpected(CellError::value);
    auto search = readModes(args, 2);
    if (!search) return std::unexpected(search.error());
    auto list = grid->vectorList();
    if (!list) return std::unexpected(list.error());
    maybeIndex(*search, ops[0], *list);
    return liftKeys(ops[0], ctx, [&](const Value& key) -> Eval<Value> {
        auto pos = search->find(key, *list);
        if (!pos) return std::unexpected(CellError::na);
        // Positions inside the search start at 0 and the worksheet counts from 1, so a match on
        // the first item returns 1.
        return Value::num(static_cast<double>(*pos + 1));
    });
}

// Works in two ways after common checks. Several keys give an array shaped like the keys, with one
// item for each. A single key gives the whole matching row or column of the return range, as a
// reference if that argument was one.
EvalResult xlookupImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto lookup = Grid::make(ctx, ops[1]);
    if (!lookup) return std::unexpected(lookup.error());
    auto ret = Grid::make(ctx, ops[2]);
    if (!ret) return std::unexpected(ret.error());

    bool byRow = true;  // the match selects a row of the return array
    // The shape of the lookup range decides the direction. A 5x1 lookup needs a return range of 5
    // rows, say 5x3, and a match picks one of those rows; a 1x5 lookup needs 5 columns and picks a
    // column.
    if (lookup->fullCols == 1 && lookup->fullRows > 1) {
        if (ret->fullRows != lookup->fullRows) return std::unexpected(CellError::value);
    } else if (lookup->fullRows == 1 && lookup->fullCols > 1) {
        if (ret->fullCols != lookup->fullCols) return std::unexpected(CellError::value);
        byRow = false;
    } else if (lookup->fullRows == 1 && lookup->fullCols == 1) {
        // A one-cell lookup has no direction of its own, so the return range decides: 1x4 yields
        // its row and 4x1 its column, whole in either case. A block such as 2x2 fits neither and
        // gives #VALUE!.
        if (ret->fullRows == 1)
            byRow = true;
        else if (ret->fullCols == 1)
            byRow = false;
        else
            return std::unexpected(CellError::value);
    } else {
        return std::unexpected(CellError::value);
    }

    auto search = readModes(args, 4);
    if (!search) return std::unexpected(search.error());
    auto list = lookup->vectorList();
    if (!list) return std::unexpected(list.error());
    maybeIndex(*search, ops[0], *list);

    auto keyValue = ctx.deref(ops[0]);
    if (!keyValue) return std::unexpected(keyValue.error());
    // An argument that is present but marked missing counts as not supplied, so a failed search
    // then gives #N/A.
    const bool ifNotFound = ops.size() >= 4 && !ops[3].isMissing();

    const AreaRef* keyRef = ops[0].areaIf();
    const bool multiCellRef = keyRef && !keyRef->range.isSingleCell();
    const ArrayValue* keys = keyValue->arrayValue();
    // A reference to several cells takes this path even when reading it produced a plain value.
    // That value is wrapped as a 1x1 array so that the loop below can treat both cases alike.
    if ((keys && keys->count() >= 2) || multiCellRef) {
        ArrayValue single;
        if (!keys) {
            single = ArrayValue::repeating(1, 1, *keyValue);
            keys = &single;
        }
        std::optional<Value> fill;
        std::vector<Value> out;
        out.reserve(keys->items().size());
        for (const Value& key : keys->items()) {
            // An error among several keys fills only its own slot and the other keys are still
            // searched, whereas a lone error key fails the whole call.
            if (key.isError()) {
                out.push_back(key);
                continue;
            }
            auto pos = search->find(key, *list);
            if (pos) {
                // Each key has room for one value, so only the first item of the matching row or
                // column is used: position 2 in a 5x3 return range reads item (2, 0).
                auto item = byRow ? ret->item(*pos, 0) : ret->item(0, *pos);
                out.push_back(item ? std::move(*item) : Value::error(item.error()));
                continue;
            }
            if (!ifNotFound) {
                out.push_back(Value::error(CellError::na));
                continue;
            }
            // The fallback is read at the first miss and reused for later ones. If every key is
            // found, an error in reading it never surfaces.
            if (!fill) {
                auto v = ctx.deref(ops[3]);
                if (!v) return std::unexpected(v.error());
                fill = v->scalar();
            }
            out.push_back(*fill);
        }
        // Each pass of the loop pushes exactly one value, or leaves the function, so the output
        // has as many items as the keys' rows and columns require.
        return Operand::value(Value::array(ArrayValue(keys->rows(), keys->cols(), std::move(out))));
    }

    // At most one item is left in an array here. An empty array is searched as a blank key.
    const Value key = keys ? (keys->count() == 1 ? keys->items().front() : Value()) : *keyValue;
    if (key.isError()) return std::unexpected(key.asError());
    auto pos = search->find(key, *list);
    if (!pos) {
        // The operand is handed back unread, so a fallback given as a reference stays a reference.
        if (ifNotFound) return ops[3];
        return std::unexpected(CellError::na);
    }
    const std::int64_t i = *pos;
    // The offset is applied to the argument's own range, without touching its cells. With rows 4
    // to 8 and a match at position 2, the result is row 6 across all the range's columns.
    if (const AreaRef* r = ops[2].areaIf()) {
        const RangeRef& rr = r->range;
        if (byRow) return Operand::ref(AreaRef(r->sheet, RangeRef(rr.r0 + i, rr.c0, rr.r0 + i, rr.c1)));
        return Operand::ref(AreaRef(r->sheet, RangeRef(rr.r0, rr.c0 + i, rr.r1, rr.c0 + i)));
    }
    const ArrayValue& a = ret->arrayItems();
    std::vector<Value> line = byRow ? a.row(i) : a.column(i);
    // A line of one item is returned as a plain value instead of a 1x1 array.
    if (line.size() == 1) return Operand::value(std::move(line.front()));
    if (byRow) return Operand::value(Value::array(ArrayValue::fromRow(std::move(line))));
    return Operand::value(Value::array(ArrayValue::fromColumn(std::move(line))));
}

}  // namespace

// The mode arguments are declared scalar, while the others accept any operand, which is what lets
// the implementations see references and whole arrays.
void registerXFunctions(FunctionRegistry& registry) {
    const auto cat = FunctionCategory::lookup;
    registry.raw("XMATCH", {2, 4}, cat,
                 {ParamKind::any, ParamKind::any, ParamKind::scalar, ParamKind::scalar},
                 "XMATCH(lookup_value, lookup_array, [match_mode], [search_mode])",
                 "Relative position of a value in a range, with exact, next-smaller, next-larger or wildcard "
                 "matching and forward, reverse or binary search.",
                 false, xmatchImpl);
    registry.raw(
        "XLOOKUP", {3, 6}, cat,
        {ParamKind::any, ParamKind::any, ParamKind::any, ParamKind::any, ParamKind::scalar,
         ParamKind::scalar},
        "XLOOKUP(lookup_value, lookup_array, return_array, [if_not_found], [match_mode], [search_mode])",
        "Searches a range for a value and returns the corresponding item from a second range; returns a "
        "reference when the return range is one.",
        false, xlookupImpl);
}

}  // namespace FunctionsLookup::LookupFunctions
