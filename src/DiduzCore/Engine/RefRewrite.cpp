/*
 * Rewrites the references of formulas after rows or columns are inserted or deleted, a block is
 * moved, a sheet is renamed or a formula is shifted. The span rules work on one axis, the
 * rectangle rule picks the span or offset for the edit held in case_, and the tree rule applies it
 * to the cell and range nodes on the edited sheet. An empty optional means that no reference is
 * left, which the tree rule turns into a #REF! node. Shifting a tree works corner by corner
 * instead, because absolute coordinates must stay put.
 */
#include "DiduzCore/Engine/RefRewrite.hpp"

#include <algorithm>
#include <utility>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/NameMatch.hpp"

namespace DiduzCore {

namespace {

// The last valid indices, inclusive: rows and columns count from 0.
constexpr std::int64_t kMaxRow = Limits::maxRows - 1;
constexpr std::int64_t kMaxCol = Limits::maxCols - 1;

// Offsets and counts beyond twice the grid act like twice the grid; clamping keeps the arithmetic
// free of overflow.
std::int64_t clampOffset(std::int64_t v, std::int64_t limit) {
    // Twice the grid in either direction already carries any index inside the grid off it, so
    // clamping does not change which references survive.
    return std::clamp(v, -2 * limit, 2 * limit);
}

// Both ends are inclusive, so a single row or column has lo equal to hi.
struct Span {
    std::int64_t lo;
    std::int64_t hi;
};

// Indices at or after the insertion point move up by count. Inserting at lo therefore shifts the
// whole span, while inserting inside widens it: 5..10 with 3 inserted at 7 becomes 5..13. A span
// pushed wholly past max is gone, and one pushed partly past it is cut at max.
std::optional<Span> insertOnAxis(Span s, std::int64_t at, std::int64_t count, std::int64_t max) {
    if (count <= 0) return s;
    // A count of max + 1 already pushes out everything at or after the insertion point, and the
    // cap keeps the additions below from overflowing.
    count = std::min(count, max + 1);
    at = std::max<std::int64_t>(at, 0);
    if (s.lo >= at) s.lo += count;
    if (s.hi >= at) s.hi += count;
    if (s.lo > max) return std::nullopt;
    s.hi = std::min(s.hi, max);
    return s;
}

// What survives closes up over the gap: deleting 4 at 3 from 5..10 removes 3..6, so lo falls to 3
// and hi to 6. When the deletion covers the whole span, lo becomes at and hi becomes at - 1, and
// that reversed pair signals that nothing is left.
std::optional<Span> deleteOnAxis(Span s, std::int64_t at, std::int64_t count, std::int64_t max) {
    if (count <= 0) return s;
    // A span over the whole axis stays whole, since the grid keeps its size after a deletion.
    if (s.lo == 0 && s.hi == max) return s;
    count = std::min(count, max + 1);
    // The part of the deletion before index 0 is dropped: 5 deleted at -2 act as 3 deleted at 0.
    if (at < 0) {
        count += at;
        at = 0;
        if (count <= 0) return s;
    }
    const std::int64_t end = at + count;
    if (s.lo >= at) s.lo = s.lo < end ? at : s.lo - count;
    if (s.hi >= at) s.hi = s.hi < end ? at - 1 : s.hi - count;
    if (s.hi < s.lo) return std::nullopt;
    return s;
}

bool inGrid(std::int64_t row, std::int64_t col) {
    return row >= 0 && row <= kMaxRow && col >= 0 && col <= kMaxCol;
}

bool inGrid(const RangeRef& r) {
    return inGrid(r.r0, r.c0) && inGrid(r.r1, r.c1);
}

const std::optional<std::string>& sheetOf(const Expr& e) {
    // Gives node kinds without a sheet a reference that outlives the call.
    static const std::optional<std::string> none;
    switch (e.kind()) {
        case Expr::Kind::cell:
            return e.as<Expr::Cell>().sheet;
        case Expr::Kind::range:
            return e.as<Expr::Range>().range.sheet;
        case Expr::Kind::name:
            return e.as<Expr::Name>().sheet;
        default:
            return none;
    }
}

Expr withSheet(const Expr& e, std::string sheet) {
    switch (e.kind()) {
        case Expr::Kind::cell:
            return Expr::cell(std::move(sheet), e.as<Expr::Cell>().addr);
        case Expr::Kind::range: {
            RangeExpr r = e.as<Expr::Range>().range;
            r.sheet = std::move(sheet);
            return Expr::range(std::move(r));
        }
        case Expr::Kind::name:
            return Expr::name(e.as<Expr::Name>().name, std::move(sheet));
        default:
            return e;
    }
}

Expr refError() {
    return Expr::error(CellError::ref);
}

// The rectangle a range node covers, for the rule of the given axis.
RangeRef rectOf(const RangeExpr& r) {
    return r.rangeRef();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Rectangle and cell rules

std::optional<RangeRef> RefTransform::apply(const RangeRef& range) const {
    const RangeRef r(range.r0, range.c0, range.r1, range.c1);
    return std::visit(
        [&](const auto& t) -> std::optional<RangeRef> {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, InsertRows>) {
                const auto s = insertOnAxis({r.r0, r.r1}, t.at, t.count, kMaxRow);
                if (!s) return std::nullopt;
                return RangeRef(s->lo, r.c0, s->hi, r.c1);
            } else if constexpr (std::is_same_v<T, DeleteRows>) {
                const auto s = deleteOnAxis({r.r0, r.r1}, t.at, t.count, kMaxRow);
                if (!s) return std::nullopt;
                return RangeRef(s->lo, r.c0, s->hi, r.c1);
            } else if constexpr (std::is_same_v<T, InsertCols>) {
                const auto s = insertOnAxis({r.c0, r.c1}, t.at, t.count, kMaxCol);
                if (!s) return std::nullopt;
                return RangeRef(r.r0, s->lo, r.r1, s->hi);
            } else if constexpr (std::is_same_v<T, DeleteCols>) {
                const auto s = deleteOnAxis({r.c0, r.c1}, t.at, t.count, kMaxCol);
                if (!s) return std::nullopt;
                return RangeRef(r.r0, s->lo, r.r1, s->hi);
            } else if constexpr (std::is_same_v<T, RenameSheet>) {
                return r;
            } else if constexpr (std::is_same_v<T, Move>) {
                const RangeRef from(t.from.r0, t.from.c0, t.from.r1, t.from.c1);
                // A rectangle only partly inside the moved block keeps its place.
                if (!from.contains(r)) return r;
                // The result may lie outside the grid; the tree rule tests for that before it
                // builds a node.
                return r.offset(clampOffset(t.dRow, Limits::maxRows), clampOffset(t.dCol, Limits::maxCols));
            } else {
                // Moves all four edges as if they were relative. Formula trees go through
                // shiftNode instead, which knows which coordinates are absolute.
                const RangeRef moved =
                    r.offset(clampOffset(t.dRow, Limits::maxRows), clampOffset(t.dCol, Limits::maxCols));
                if (!inGrid(moved)) return std::nullopt;
                return moved;
            }
        },
        case_);
}

std::optional<CellRef> RefTransform::apply(const CellRef& cell) const {
    // A cell runs as a one-cell range, so both follow the same rules.
    const auto r = apply(RangeRef(cell));
    if (!r) return std::nullopt;
    return r->topLeft();
}

// True when a move drops its block on top of the whole range, so that the range's old contents are
// lost. A range covered only in part does not count.
bool RefTransform::overwrites(const RangeRef& range) const {
    const auto* m = std::get_if<Move>(&case_);
    if (m == nullptr) return false;
    const RangeRef r(range.r0, range.c0, range.r1, range.c1);
    const RangeRef from(m->from.r0, m->from.c0, m->from.r1, m->from.c1);
    // Source cells travel with the block even where source and destination overlap. With rows 0..3
    // moved down by 2, row 3 goes to row 5, while row 4 is overwritten.
    if (from.contains(r)) return false;
    const RangeRef dest =
        from.offset(clampOffset(m->dRow, Limits::maxRows), clampOffset(m->dCol, Limits::maxCols));
    return dest.contains(r);
}

std::optional<std::string> RefTransform::targetSheet() const {
    return std::visit(
        [](const auto& t) -> std::optional<std::string> {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, RenameSheet> || std::is_same_v<T, Shift>) {
                return std::nullopt;
            } else {
                return t.sheet;
            }
        },
        case_);
}

// ---------------------------------------------------------------------------------------------------
// Tree rule

namespace {

// Works per corner because each coordinate carries its own absolute flag, so one corner of a range
// can move while the other stays. Leaving the grid gives #REF! rather than wrapping round.
Expr shiftNode(const Expr& e, const RefTransform::Shift& t) {
    const std::int64_t dRow = clampOffset(t.dRow, Limits::maxRows);
    const std::int64_t dCol = clampOffset(t.dCol, Limits::maxCols);
    auto moveAddr = [&](CellAddr a, bool rows, bool cols) {
        if (rows && !a.absRow) a.row += dRow;
        if (cols && !a.absCol) a.col += dCol;
        return a;
    };
    if (const auto* c = e.getIf<Expr::Cell>()) {
        const CellAddr a = moveAddr(c->addr, true, true);
        if (!inGrid(a.row, a.col)) return refError();
        return Expr::cell(c->sheet, a);
    }
    if (const auto* rn = e.getIf<Expr::Range>()) {
        RangeExpr r = rn->range;
        // A whole-column range has no row position to shift, and a whole-row range no column
        // position.
        const bool rows = r.kind != RangeKind::columns;
        const bool cols = r.kind != RangeKind::rows;
        r.a = moveAddr(r.a, rows, cols);
        r.b = moveAddr(r.b, rows, cols);
        if (!inGrid(r.a.row, r.a.col) || !inGrid(r.b.row, r.b.col)) return refError();
        return Expr::range(std::move(r));
    }
    return e;
}

// A range node under a row or column insertion or deletion (`rowsAxis` tells which).
Expr rangeOnAxis(const Expr& e, const RangeExpr& range, const RefTransform& t, bool rowsAxis) {
    // Whole columns are unaffected by row edits, and whole rows by column edits.
    if (rowsAxis && range.kind == RangeKind::columns) return e;
    if (!rowsAxis && range.kind == RangeKind::rows) return e;
    const auto out = t.apply(rectOf(range));
    if (!out) return refError();
    RangeExpr r = range;
    if (rowsAxis) {
        // The corners may be written in either order, while the rectangle comes back with its low
        // edge first. With a at row 9 and b at row 2, the new low row goes to b and the new high
        // row to a, so each corner keeps its own absolute flags.
        const bool aFirst = r.a.row <= r.b.row;
        (aFirst ? r.a : r.b).row = out->r0;
        (aFirst ? r.b : r.a).row = out->r1;
    } else {
        const bool aFirst = r.a.col <= r.b.col;
        (aFirst ? r.a : r.b).col = out->c0;
        (aFirst ? r.b : r.a).col = out->c1;
    }
    if (r == range) return e;  // unchanged: the tree keeps sharing the node
    return Expr::range(std::move(r));
}

Expr rangeUnderMove(const Expr& e, const RangeExpr& range, const RefTransform& t) {
    const RangeRef rect = rectOf(range);
    // This test comes before the kind test, so whole rows and whole columns can be overwritten by
    // a move although they are never carried along by one.
    if (t.overwrites(rect)) return refError();
    if (range.kind != RangeKind::cells) return e;
    const auto out = t.apply(rect);
    if (!out) return refError();
    if (*out == rect) return e;
    if (!inGrid(*out)) return refError();  // moved beyond the grid: no valid reference remains
    RangeExpr r = range;
    // Rows and columns are matched separately, because a may be, for instance, the bottom left
    // corner: low column but high row.
    const bool aTop = r.a.row <= r.b.row;
    const bool aLeft = r.a.col <= r.b.col;
    (aTop ? r.a : r.b).row = out->r0;
    (aTop ? r.b : r.a).row = out->r1;
    (aLeft ? r.a : r.b).col = out->c0;
    (aLeft ? r.b : r.a).col = out->c1;
    return Expr::range(std::move(r));
}

}  // namespace

namespace {

// A node that adds no precedent of its own and leaves its operands' precedents as they are (see
// RefTransform::apply with `plain`).
bool plainNode(const Expr& e) {
    switch (e.kind()) {
        case Expr::Kind::number:
        case Expr::Kind::text:
        case Expr::Kind::boolean:
        case Expr::Kind::error:
        case Expr::Kind::array:
        case Expr::Kind::cell:
        case Expr::Kind::range:
        case Expr::Kind::unary:
        case Expr::Kind::percent:
        case Expr::Kind::paren:
        case Expr::Kind::implicit:
        case Expr::Kind::missing:
            return true;
        case Expr::Kind::binary:
            // The range operator builds a reference out of its operands, so it is not plain.
            return e.as<Expr::Binary>().op != BinOp::range;
        case Expr::Kind::call: {
            const std::string& name = e.as<Expr::Call>().name;
            // These two names are matched exactly, in capitals.
            return name != "SUMIF" && name != "AVERAGEIF";
        }
        // Kinds not listed above, names among them, count as not plain, which is the cautious
        // answer.
        default:
            return false;
    }
}

}  // namespace

Expr RefTransform::apply(const Expr& expr, std::string_view formulaSheet) const {
    bool plain = false;
    return apply(expr, formulaSheet, plain);
}

Expr RefTransform::apply(const Expr& expr, std::string_view formulaSheet, bool& plain) const {
    // Stays false for renames, shifts and moves; only row and column edits can set it to true.
    plain = false;
    if (const auto* rn = std::get_if<RenameSheet>(&case_)) {
        return expr.map([&](const Expr& e) {
            const auto& sheet = sheetOf(e);
            // Qualified names are renamed too, not just cells and ranges. References without a
            // sheet need no change.
            if (sheet && namesMatch(*sheet, rn->oldName)) return withSheet(e, rn->newName);
            return e;
        });
    }
    if (const auto* sh = std::get_if<Shift>(&case_)) {
        return expr.map([&](const Expr& e) { return shiftNode(e, *sh); });
    }
    // What the node rule needs, held in one place so that the rule captures a single pointer (and the
    // function object that carries it needs no allocation of its own).
    struct Rule {
        const RefTransform& t;
        const std::string& target;
        // A reference member, so the node rule can clear the caller's flag through a const Rule.
        bool& plain;
        // Decides for references without a sheet, which mean the formula's own sheet; computed
        // once instead of per node.
        bool formulaOnTarget;
        bool isMove;
        // False for a move as well, where it is not read.
        bool rowsAxis;
    };
    // Refers to the sheet name inside case_, or to a static for the cases already handled, so it
    // stays valid throughout the walk below.
    const std::string& target = std::visit(
        [](const auto& c) -> const std::string& {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RenameSheet> || std::is_same_v<T, Shift>) {
                static const std::string none;
                return none;  // handled above
            } else {
                return c.sheet;
            }
        },
        case_);
    const bool isMove = std::holds_alternative<Move>(case_);
    const Rule rule{
        *this,  target,
        plain,  namesMatch(formulaSheet, target),
        isMove, std::holds_alternative<InsertRows>(case_) || std::holds_alternative<DeleteRows>(case_)};
    // Starts true and is cleared by the first node that is not plain. Cells and ranges skip that
    // test because they are plain anyway.
    plain = !isMove;
    return expr.map([r = &rule](const Expr& e) -> Expr {
        if (!e.is(Expr::Kind::cell) && !e.is(Expr::Kind::range)) {
            if (r->plain && !plainNode(e)) r->plain = false;
            return e;
        }
        const auto& sheet = sheetOf(e);
        // Sheet names are compared with namesMatch, as for renames, not byte by byte.
        const bool onTarget = sheet ? namesMatch(*sheet, r->target) : r->formulaOnTarget;
        if (!onTarget) return e;
        if (const auto* c = e.getIf<Expr::Cell>()) {
            const RangeRef one(CellRef(c->addr.row, c->addr.col));
            // Must come before apply, which leaves a cell outside the moved block where it is and
            // so would keep a reference to overwritten contents.
            if (r->t.overwrites(one)) return refError();
            const auto out = r->t.apply(one);
            if (!out) return refError();
            // An unmoved cell returns the node it was given, so no new one is built.
            if (out->r0 == c->addr.row && out->c0 == c->addr.col) return e;
            if (!inGrid(out->r0, out->c0)) return refError();  // moved beyond the grid
            // Copying the address keeps the absolute flags: unlike a shift, these edits move
            // absolute references too.
            CellAddr a = c->addr;
            a.row = out->r0;
            a.col = out->c0;
            return Expr::cell(c->sheet, a);
        }
        const RangeExpr& range = e.as<Expr::Range>().range;
        if (r->isMove) return rangeUnderMove(e, range, r->t);
        return rangeOnAxis(e, range, r->t, r->rowsAxis);
    });
}

// Parses, rewrites and prints the formula again, so the result has the printer's canonical form
// even when no reference changed.
std::string RefTransform::applyToFormulaText(std::string_view text, std::string_view formulaSheet) const {
    Expr parsed;
    try {
        parsed = FormulaParser::parse(text, FormulaSyntax::canonical);
    } catch (const ParseError&) {
        // Text that does not parse comes back unchanged, so a broken formula is kept as it was.
        return std::string(text);
    }
    return apply(parsed, formulaSheet).formulaText(FormulaSyntax::canonical);
}

Expr RefTransform::invalidatingSheet(std::string_view sheet, const Expr& expr) {
    return expr.map([&](const Expr& e) {
        const auto& s = sheetOf(e);
        // References without a sheet are kept, even if the formula itself is on that sheet.
        // Qualified names become #REF! along with cells and ranges.
        if (s && namesMatch(*s, sheet)) return refError();
        return e;
    });
}

}  // namespace DiduzCore
