/*
 * Builds the keys of defined names, hashes their records, and shifts the relative references in a
 * name's expression. hasRelativeReference tells whether movedRelative could change anything, so
 * the two must agree on which parts of a reference move.
 */
#include "DiduzCore/Model/DefinedName.hpp"

#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "DiduzCore/Model/NameMatch.hpp"
#include "DiduzCore/Model/RecordHash.hpp"

namespace DiduzCore {

std::string DefinedName::key(std::string_view name, std::optional<std::int64_t> scopeSheetID) {
    std::string upper = upperCaseName(name);
    if (!scopeSheetID) return upper;
    return scopedNameKey(*scopeSheetID, upper);
}

Expr movedRelative(const Expr& expr, std::int64_t dRow, std::int64_t dCol) {
    // The remainder of a negative number is negative in C++, so size is added and the remainder
    // taken again: with a size of 10, -3 becomes 7. Results run from 0 to size - 1.
    const auto wrap = [](std::int64_t v, std::int64_t size) { return ((v % size) + size) % size; };
    const auto move = [&](CellAddr a, bool rows, bool cols) {
        if (rows && !a.absRow) a.row = wrap(a.row + dRow, Limits::maxRows);
        if (cols && !a.absCol) a.col = wrap(a.col + dCol, Limits::maxCols);
        return a;
    };
    return expr.map([&](const Expr& node) {
        if (const auto* c = node.getIf<Expr::Cell>()) return Expr::cell(c->sheet, move(c->addr, true, true));
        if (const auto* r = node.getIf<Expr::Range>()) {
            RangeExpr moved = r->range;
            // A whole-column range moves only its columns and a whole-row range only its rows,
            // whatever the flags of the other part say.
            const bool rows = moved.kind != RangeKind::columns, cols = moved.kind != RangeKind::rows;
            moved.a = move(moved.a, rows, cols);
            moved.b = move(moved.b, rows, cols);
            return Expr::range(std::move(moved));
        }
        return node;
    });
}

bool hasRelativeReference(const Expr& expr) {
    bool relative = false;
    const auto moves = [](const CellAddr& a, bool rows, bool cols) {
        return (rows && !a.absRow) || (cols && !a.absCol);
    };
    expr.walk([&](const Expr& node) {
        if (const auto* c = node.getIf<Expr::Cell>()) {
            relative = relative || moves(c->addr, true, true);
        } else if (const auto* r = node.getIf<Expr::Range>()) {
            const bool rows = r->range.kind != RangeKind::columns, cols = r->range.kind != RangeKind::rows;
            // Once true, the flag stays true for the rest of the walk.
            relative = relative || moves(r->range.a, rows, cols) || moves(r->range.b, rows, cols);
        }
    });
    return relative;
}

std::string scopedNameKey(std::int64_t scopeSheetID, std::string_view upperName) {
    std::string key = std::to_string(scopeSheetID);
    key += '!';
    key += upperName;
    return key;
}

std::size_t DefinedName::hash() const {
    return RecordHasher()
        .add(name)
        .add(formula)
        .add(scopeSheetID)
        .add(comment)
        .add(hidden)
        .add(base ? base->row : std::int64_t{-1})
        .add(base ? base->col : std::int64_t{-1})
        .value();
}

}  // namespace DiduzCore
