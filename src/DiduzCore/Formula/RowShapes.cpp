#include "DiduzCore/Formula/RowShapes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "DiduzCore/Model/Detail/ExprChildren.hpp"


namespace DiduzCore {

namespace {

// A byte that no formula text of a file holds (XML allows no such control character): it marks a row
// written as a distance in a shape.
constexpr char kRowMark = '\x01';

constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the shape's walk makes of each byte: part of a run that may be a reference, a name, a function's
// name or a number; a quote; a byte that gives the text no shape (beyond ASCII, "[", the row mark); or
// anything else.
enum class Byte : std::uint8_t { other, word, quote, refuse };
constexpr auto kBytes = [] {
    std::array<Byte, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        t[c] = c >= 0x80 || ch == '[' || ch == kRowMark ? Byte::refuse
               : isLetter(ch) || isDigit(ch) || ch == '_' || ch == '.' || ch == '$' || ch == '\\' || ch == '?'
                   ? Byte::word
               : ch == '"' || ch == '\'' ? Byte::quote
                                         : Byte::other;
    }
    return t;
}();
Byte byteOf(char c) { return kBytes[static_cast<unsigned char>(c)]; }

// A reference corner of the text or of a tree, by its position (0-based).
using Corner = std::pair<std::int64_t, std::int64_t>;

// A word that reads as one cell: "$"? letters "$"? digits, with a column and a row inside the grid and no
// leading zero; `relative` when its row has no "$".
struct CellWord {
    std::int64_t row = 0, col = 0;
    std::size_t rowAt = 0;  // where the row's digits begin in the word
    bool relative = false;
};
std::optional<CellWord> cellWord(std::string_view w) {
    std::size_t i = 0;
    if (i < w.size() && w[i] == '$') ++i;
    const std::size_t letters = i;
    std::int64_t col = 0;
    while (i < w.size() && isLetter(w[i]) && i - letters < 3) {
        const char c = w[i] >= 'a' ? static_cast<char>(w[i] - 'a' + 'A') : w[i];
        col = col * 26 + (c - 'A' + 1);
        ++i;
    }
    if (i == letters || col > Limits::maxCols) return std::nullopt;
    CellWord out;
    out.relative = true;
    if (i < w.size() && w[i] == '$') {
        out.relative = false;
        ++i;
    }
    if (i == w.size() || w[i] < '1' || w[i] > '9' || w.size() - i > 7) return std::nullopt;
    out.rowAt = i;
    std::int64_t row = 0;
    for (; i < w.size(); ++i) {
        if (!isDigit(w[i])) return std::nullopt;
        row = row * 10 + (w[i] - '0');
    }
    if (row > Limits::maxRows) return std::nullopt;
    out.row = row - 1;
    out.col = col - 1;
    return out;
}

// The shape's walk of the text; `corners`, when given, gets the position of each reference with a
// relative row. The key is the text up to each such reference's row, the mark and the distance, and the
// text after the last.
std::optional<std::int32_t> shape(std::string_view text, std::int64_t row, std::string& key, std::vector<Corner>* corners) {
    key.clear();
    std::int32_t count = 0;
    std::size_t copied = 0;  // the text before this is in the key
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const char c = text[i];
        switch (byteOf(c)) {
            case Byte::refuse: return std::nullopt;
            case Byte::other: ++i; continue;
            case Byte::quote: {
                // A text or a quoted sheet name, its doubled quotes included, as written.
                std::size_t j = i + 1;
                for (;; ++j) {
                    if (j == n) return std::nullopt;
                    if (byteOf(text[j]) == Byte::refuse) return std::nullopt;
                    if (text[j] != c) continue;
                    if (j + 1 < n && text[j + 1] == c) {
                        ++j;
                        continue;
                    }
                    break;
                }
                i = j + 1;
                continue;
            }
            case Byte::word: break;
        }
        std::size_t j = i + 1;
        while (j < n && byteOf(text[j]) == Byte::word) ++j;
        const char next = j < n ? text[j] : '\0';
        // A sheet's name before "!" after ":" is the end of a span of sheets: left to the parser.
        if (next == '!' && i > 0 && text[i - 1] == ':') return std::nullopt;
        if (next != '(' && next != '!' && isLetter(text[i] == '$' && i + 1 < j ? text[i + 1] : text[i])) {
            const std::optional<CellWord> cell = cellWord(text.substr(i, j - i));
            if (cell && cell->relative) {
                key.append(text.substr(copied, i + cell->rowAt - copied));
                key += kRowMark;
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, cell->row - row).ptr;
                key.append(digits, end);
                key += kRowMark;
                copied = j;
                ++count;
                if (corners) corners->emplace_back(cell->row, cell->col);
            }
        }
        i = j;
    }
    key.append(text.substr(copied));
    return count;
}

// The tree with the relative rows of its references moved by `dRow`; subtrees without them are shared.
Expr moveRows(const Expr& e, std::int64_t dRow) {
    const auto move = [dRow](CellAddr a) {
        if (!a.absRow) a.row += dRow;
        return a;
    };
    const auto all = [dRow](const std::vector<Expr>& xs, std::vector<Expr>& out) {
        return Detail::mapChangedItems(xs, [dRow](const Expr& x) { return moveRows(x, dRow); }, out);
    };
    switch (e.kind()) {
        case Expr::Kind::cell: {
            const auto& c = e.as<Expr::Cell>();
            return c.addr.absRow ? e : Expr::cell(c.sheet, move(c.addr));
        }
        case Expr::Kind::range: {
            const auto& r = e.as<Expr::Range>().range;
            if (r.a.absRow && r.b.absRow) return e;
            RangeExpr moved = r;
            moved.a = move(r.a);
            moved.b = move(r.b);
            return Expr::range(std::move(moved));
        }
        case Expr::Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            Expr l = moveRows(b.lhs, dRow), r = moveRows(b.rhs, dRow);
            return l.sameNode(b.lhs) && r.sameNode(b.rhs) ? e : Expr::binary(b.op, std::move(l), std::move(r));
        }
        case Expr::Kind::unary: {
            const auto& u = e.as<Expr::Unary>();
            Expr x = moveRows(u.operand, dRow);
            return x.sameNode(u.operand) ? e : Expr::unary(u.op, std::move(x));
        }
        case Expr::Kind::percent: {
            const auto& p = e.as<Expr::Percent>();
            Expr x = moveRows(p.operand, dRow);
            return x.sameNode(p.operand) ? e : Expr::percent(std::move(x));
        }
        case Expr::Kind::paren: {
            const auto& p = e.as<Expr::Paren>();
            Expr x = moveRows(p.operand, dRow);
            return x.sameNode(p.operand) ? e : Expr::paren(std::move(x));
        }
        case Expr::Kind::spill: {
            const auto& p = e.as<Expr::Spill>();
            Expr x = moveRows(p.operand, dRow);
            return x.sameNode(p.operand) ? e : Expr::spill(std::move(x));
        }
        case Expr::Kind::implicit: {
            const auto& p = e.as<Expr::Implicit>();
            Expr x = moveRows(p.operand, dRow);
            return x.sameNode(p.operand) ? e : Expr::implicit(std::move(x));
        }
        case Expr::Kind::call: {
            const auto& c = e.as<Expr::Call>();
            std::vector<Expr> args;
            return all(c.args, args) ? Expr::call(c.name, std::move(args)) : e;
        }
        case Expr::Kind::invoke: {
            const auto& v = e.as<Expr::Invoke>();
            Expr callee = moveRows(v.callee, dRow);
            std::vector<Expr> args;
            const bool changed = all(v.args, args);
            if (!changed && callee.sameNode(v.callee)) return e;
            return Expr::invoke(std::move(callee), changed ? std::move(args) : v.args);
        }
        case Expr::Kind::array: {
            const auto& rows = e.as<Expr::Array>().rows;
            std::vector<std::vector<Expr>> out;
            bool changed = false;
            for (std::size_t k = 0; k < rows.size(); ++k) {
                std::vector<Expr> items;
                if (all(rows[k], items)) {
                    if (!changed) out.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(k));
                    changed = true;
                    out.push_back(std::move(items));
                } else if (changed) {
                    out.push_back(rows[k]);
                }
            }
            return changed ? Expr::array(std::move(out)) : e;
        }
        default: return e;  // leaves without references, names, table references
    }
}

void gatherCorners(const Expr& e, std::vector<Corner>& out, bool& plain) {
    if (!plain) return;
    if (const auto* cell = e.getIf<Expr::Cell>()) {
        if (!cell->addr.absRow) out.emplace_back(cell->addr.row, cell->addr.col);
        return;
    }
    if (const auto* range = e.getIf<Expr::Range>()) {
        if (range->range.kind != RangeKind::cells) {
            plain = false;
            return;
        }
        for (const CellAddr* a : {&range->range.a, &range->range.b})
            if (!a->absRow) out.emplace_back(a->row, a->col);
        return;
    }
    for (const Expr& child : e.children()) gatherCorners(child, out, plain);
}

}  // namespace

std::optional<std::int32_t> RowShapes::shapeOf(std::string_view text, std::int64_t row, std::string& key) {
    return shape(text, row, key, nullptr);
}

bool RowShapes::qualifies(std::string_view text, std::int64_t row, const Expr& tree) {
    std::string key;
    std::vector<Corner> written, held;
    bool plain = true;
    gatherCorners(tree, held, plain);
    if (!plain || !shape(text, row, key, &written)) return false;
    // Each corner of the tree with a relative row is one of the references written with one.
    std::sort(written.begin(), written.end());
    std::sort(held.begin(), held.end());
    return written == held;
}

Expr RowShapes::moved(const Template& t, std::int64_t row) {
    if (row == t.row) return t.tree;
    return moveRows(t.tree, row - t.row);
}

}  // namespace DiduzCore
