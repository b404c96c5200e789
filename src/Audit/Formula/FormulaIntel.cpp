/*
 * Turns formula trees, references, cell lists and values into compact text or rectangles. One path
 * walks a tree recursively and appends tokens in reading order; the reference writers supply the
 * tokens that depend on the style, and joining them all gives a key. A second path walks the same
 * tree but collects resolved, deduplicated references. Merging cells and previewing values stand
 * apart from the trees. No state survives a call, so callers need no order between them.
 */
#include "Audit/Formula/FormulaIntel.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "DiduzCore/Formula/Printer.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using DiduzCore::CellAddr;
using DiduzCore::CellRef;
using DiduzCore::Expr;
using DiduzCore::RangeExpr;
using DiduzCore::RangeKind;
using DiduzCore::RangeRef;
using DiduzCore::Value;

namespace {

// Counts as one user-perceived character but takes three bytes in UTF-8, so lengths that include
// it must not be measured in bytes.
constexpr std::string_view ellipsis = "\u2026";

// Positions are zero-based, so the absolute form adds 1 while the bracketed form is a plain
// difference. Row 4 absolute gives "R5"; column 2 against anchor column 3 gives "C[-1]"; a
// position equal to the anchor gives the bare letter, never "[0]".
std::string relativePart(char letter, std::int64_t at, bool absolute, std::int64_t anchor) {
    std::string out(1, letter);
    if (absolute) return out + std::to_string(at + 1);
    if (at == anchor) return out;
    return out + "[" + std::to_string(at - anchor) + "]";
}

// Always yields a prefix: a reference without its own sheet takes the fallback, so equal cells on
// different sheets get different text.
std::string sheetPrefix(const std::optional<std::string>& own, std::string_view fallback) {
    return DiduzCore::FormulaPrinter::quoteSheet(own ? std::string_view(*own) : fallback) + "!";
}

// Commas are written by position, not by content. A missing argument adds no token of its own, so
// a call with a missing first argument and 1 as the second gives "(", ",", "1", ")" and the 1
// stays second.
void flattenArgs(const std::vector<Expr>& args, const RefStyle& style, std::vector<std::string>& into) {
    into.emplace_back("(");
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) into.emplace_back(",");
        FormulaIntel::flatten(args[i], style, into);
    }
    into.emplace_back(")");
}

// The text of a value that is not an array, or of the first item of a nested array.
std::string scalarText(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::number: return Value::generalString(v.asNumber());
        case Value::Kind::text: return "\"" + std::string(v.textView()) + "\"";
        case Value::Kind::boolean: return v.asBool() ? "TRUE" : "FALSE";
        case Value::Kind::error: return std::string(DiduzCore::toString(v.asError()));
        case Value::Kind::lambda: return "LAMBDA";
        case Value::Kind::blank: return "(blank)";
        case Value::Kind::array: {
            const auto& a = v.asArray();
            // Looks one level down only: if the first item is itself an array, a default Value
            // stands in for it, so deep nesting cannot drive the recursion further.
            return a.count() == 0 ? "{}" : scalarText(a.items().front().isArray() ? Value() : a.items().front());
        }
    }
    return {};
}

// At most eight items are written; the ninth becomes "…" and ends the text.
std::string arrayText(const DiduzCore::ArrayValue& a) {
    if (a.rows() == 0 || a.count() == 0) return "{}";
    constexpr std::int64_t shown = 8;
    std::string out = "{";
    std::int64_t written = 0;
    bool cut = false;
    for (std::int64_t r = 0; r < a.rows() && !cut; ++r) {
        if (r > 0) out += ";";
        for (std::int64_t c = 0; c < a.cols(); ++c) {
            if (c > 0) out += ",";
            // The separator is already written when this test runs, so the cut shows where the
            // next item would be. A 1×10 array ends in ",…} (1×10)"; a 3×4 array fills two rows
            // and ends in ";…} (3×4)". The flag is needed because the break leaves just the inner
            // loop.
            if (written == shown) {
                out += ellipsis;
                cut = true;
                break;
            }
            out += scalarText(a(r, c));
            ++written;
        }
    }
    out += "}";
    // Exactly eight items fit without a cut, so a 2×4 array gets neither the ellipsis nor the
    // size.
    if (a.count() > shown)
        out += " (" + std::to_string(a.rows()) + "\u00D7" + std::to_string(a.cols()) + ")";
    return out;
}

}  // namespace

// Mixes the same three fields that equality compares. A field added to the struct joins the
// defaulted equality by itself but has to be added here by hand to affect the hash.
std::size_t FormulaIntel::ResolvedRef::hash() const {
    std::size_t h = std::hash<std::int64_t>()(sheet);
    h = h * 31 + range.hash();
    return h * 31 + std::hash<std::string>()(text);
}

std::string FormulaIntel::r1c1Row(const CellAddr& addr, CellRef anchor) {
    return relativePart('R', addr.row, addr.absRow, anchor.row);
}

std::string FormulaIntel::r1c1Col(const CellAddr& addr, CellRef anchor) {
    return relativePart('C', addr.col, addr.absCol, anchor.col);
}

std::string FormulaIntel::r1c1(const CellAddr& addr, CellRef anchor) {
    return r1c1Row(addr, anchor) + r1c1Col(addr, anchor);
}

std::string FormulaIntel::refText(const std::optional<std::string>& sheet, const CellAddr& addr,
                                  const RefStyle& style) {
    if (const auto* s = std::get_if<RefStyle::R1C1>(&style.kind)) {
        std::string out = sheet ? DiduzCore::FormulaPrinter::quoteSheet(*sheet) + "!" : std::string();
        return out + r1c1(addr, s->anchor);
    }
    // The absolute flags are ignored in this style, so A1 and $A$1 give the same text. Rows are
    // stored zero-based, hence the + 1.
    if (const auto* s = std::get_if<RefStyle::Qualified>(&style.kind))
        return sheetPrefix(sheet, s->sheet) + DiduzCore::A1::columnName(addr.col) + std::to_string(addr.row + 1);
    return Expr::cell(sheet, addr).formulaText();
}

std::string FormulaIntel::rangeText(const RangeExpr& range, const RefStyle& style) {
    if (const auto* s = std::get_if<RefStyle::R1C1>(&style.kind)) {
        std::string out = range.sheet ? DiduzCore::FormulaPrinter::quoteSheet(*range.sheet) + "!" : std::string();
        // Whole columns write just their column parts and whole rows just their row parts. Columns
        // A:C against an anchor in column B become "C[-1]:C[1]", whatever row the anchor is in.
        switch (range.kind) {
            case RangeKind::cells: return out + r1c1(range.a, s->anchor) + ":" + r1c1(range.b, s->anchor);
            case RangeKind::columns:
                return out + r1c1Col(range.a, s->anchor) + ":" + r1c1Col(range.b, s->anchor);
            case RangeKind::rows: return out + r1c1Row(range.a, s->anchor) + ":" + r1c1Row(range.b, s->anchor);
        }
        return out;
    }
    if (const auto* s = std::get_if<RefStyle::Qualified>(&style.kind))
        return sheetPrefix(range.sheet, s->sheet) + range.rangeRef().a1();
    return Expr::range(range).formulaText();
}

// Each operator is emitted between or beside its operands, so the tokens keep the order of the
// written formula. Grouping comes from paren nodes alone; the binary case adds no parentheses for
// precedence. Any new expression kind needs a case here, or it would silently leave no token.
void FormulaIntel::flatten(const Expr& e, const RefStyle& style, std::vector<std::string>& into) {
    switch (e.kind()) {
        case Expr::Kind::cell: {
            const auto& c = e.as<Expr::Cell>();
            into.push_back(refText(c.sheet, c.addr, style));
            return;
        }
        case Expr::Kind::range: into.push_back(rangeText(e.as<Expr::Range>().range, style)); return;
        case Expr::Kind::unary: {
            const auto& u = e.as<Expr::Unary>();
            into.emplace_back(u.op == DiduzCore::UnaryOp::neg ? "-" : "+");
            flatten(u.operand, style, into);
            return;
        }
        case Expr::Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            flatten(b.lhs, style, into);
            into.emplace_back(DiduzCore::symbol(b.op));
            flatten(b.rhs, style, into);
            return;
        }
        case Expr::Kind::percent:
            flatten(e.as<Expr::Percent>().operand, style, into);
            into.emplace_back("%");
            return;
        case Expr::Kind::call: {
            const auto& c = e.as<Expr::Call>();
            into.push_back(c.name);
            flattenArgs(c.args, style, into);
            return;
        }
        case Expr::Kind::invoke: {
            const auto& i = e.as<Expr::Invoke>();
            flatten(i.callee, style, into);
            flattenArgs(i.args, style, into);
            return;
        }
        case Expr::Kind::spill:
            flatten(e.as<Expr::Spill>().operand, style, into);
            into.emplace_back("#");
            return;
        case Expr::Kind::implicit:
            into.emplace_back("@");
            flatten(e.as<Expr::Implicit>().operand, style, into);
            return;
        case Expr::Kind::paren:
            into.emplace_back("(");
            flatten(e.as<Expr::Paren>().operand, style, into);
            into.emplace_back(")");
            return;
        case Expr::Kind::missing: return;
        case Expr::Kind::number:
        case Expr::Kind::text:
        case Expr::Kind::boolean:
        case Expr::Kind::error:
        case Expr::Kind::array:
        case Expr::Kind::name:
        // These leaves become one token each, even an array constant or a table reference, and
        // ignore the style.
        case Expr::Kind::structured: into.push_back(e.formulaText()); return;
    }
}

// With an R1C1 style, a formula filled down keeps its key: A1+1 in B1 and A2+1 in B2 both give
// "RC[-1]+1". With the other styles the two keys differ.
std::string FormulaIntel::key(const Expr& expr, const RefStyle& style) {
    std::vector<std::string> tokens;
    flatten(expr, style, tokens);
    std::string out;
    for (const auto& t : tokens) out += t;
    return out;
}

std::vector<FormulaIntel::ResolvedRef> FormulaIntel::directRefs(const Expr& expr,
                                                                const DiduzCore::Workbook& workbook,
                                                                std::int64_t sheet) {
    std::vector<ResolvedRef> out;
    std::unordered_set<ResolvedRef> seen;
    auto add = [&](const std::optional<std::string>& name, RangeRef range, const Expr& node) {
        std::int64_t at = sheet;
        if (name) {
            auto found = workbook.sheetIndex(std::string_view(*name));
            if (!found) return;
            at = *found;
        }
        ResolvedRef ref{at, range, node.formulaText()};
        // The set receives a copy, which leaves the original free to be moved into the result. The
        // set decides what is new; the vector keeps the order of the walk.
        if (seen.insert(ref).second) out.push_back(std::move(ref));
    };
    expr.walk([&](const Expr& node) {
        if (const auto* c = node.getIf<Expr::Cell>())
            add(c->sheet, RangeRef(CellRef(c->addr.row, c->addr.col)), node);
        else if (const auto* r = node.getIf<Expr::Range>())
            add(r->range.sheet, r->range.rangeRef(), node);
    });
    return out;
}

// Cells A1, A2, B1, B2 and A4 first form the runs A1:A2, A4 and B1:B2, then merge into A1:B2 and
// A4. Empty input gives an empty list.
std::vector<RangeRef> FormulaIntel::compress(const std::vector<CellRef>& cells) {
    // Duplicates must go first: a repeated row is not one more than its predecessor, so it would
    // split a run in two.
    std::unordered_set<CellRef> unique(cells.begin(), cells.end());
    std::map<std::int64_t, std::vector<std::int64_t>> byColumn;
    for (const auto& c : unique) byColumn[c.col].push_back(c.row);
    std::vector<RangeRef> runs;
    for (auto& [col, rows] : byColumn) {
        std::sort(rows.begin(), rows.end());
        std::size_t start = 0;
        // The loop goes one step past the last row so that the final run is closed too. The size
        // test comes first in the condition below and keeps that extra step from reading beyond
        // the vector.
        for (std::size_t i = 1; i <= rows.size(); ++i) {
            if (i < rows.size() && rows[i] == rows[i - 1] + 1) continue;
            runs.push_back(RangeRef::raw(rows[start], col, rows[i - 1], col));
            start = i;
        }
    }
    // Runs with the same row span must become neighbours, ordered by column, because the merge
    // below compares each run with the last rectangle only.
    std::stable_sort(runs.begin(), runs.end(), [](const RangeRef& a, const RangeRef& b) {
        if (a.r0 != b.r0) return a.r0 < b.r0;
        if (a.r1 != b.r1) return a.r1 < b.r1;
        return a.c0 < b.c0;
    });
    std::vector<RangeRef> out;
    for (const auto& run : runs) {
        if (!out.empty()) {
            auto& last = out.back();
            // Each run is one column wide, so extending the rectangle means moving its right edge
            // to that column. A gap between columns starts a new rectangle.
            if (last.r0 == run.r0 && last.r1 == run.r1 && run.c0 == last.c1 + 1) {
                last.c1 = run.c0;
                continue;
            }
        }
        out.push_back(run);
    }
    // The merge order put shorter spans first among equal top rows, so C1 came before A1:A2.
    // Sorting again by top row and left column puts A1:A2 first.
    std::stable_sort(out.begin(), out.end(), [](const RangeRef& a, const RangeRef& b) {
        return a.r0 != b.r0 ? a.r0 < b.r0 : a.c0 < b.c0;
    });
    return out;
}

std::string FormulaIntel::preview(const Value& value, std::int64_t limit) {
    std::string text = value.isArray() ? arrayText(value.asArray()) : scalarText(value);
    // A cap of at least 1 keeps the index cap - 1 below from wrapping around.
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    if (text.size() <= cap) return text;  // bytes bound characters from above
    const auto bounds = Platform::graphemeBoundaries(text);
    const std::size_t count = bounds.size() - 1;
    if (count <= cap) return text;
    // Keeps cap - 1 whole characters and spends the last one on the ellipsis. With limit 5, the
    // number text 12345678 becomes "1234…"; with limit 1 just the ellipsis remains. Cutting at a
    // grapheme boundary never splits a multi-byte character.
    return text.substr(0, bounds[cap - 1]) + std::string(ellipsis);
}

}  // namespace Audit
