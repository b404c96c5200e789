/*
 * Builds, shares, frees, compares and hashes the nodes of formula trees, along with the small
 * reference, operator, syntax and error values they carry. The constructors of Expr take a node's
 * height from its children, let NodeFactory place it in the thread's NodeBlocks scope or on the
 * heap, then measure how far below it its subtree starts. Inside a scope, number, boolean, cell
 * and range leaves pass through a table that hands recent ones out again. The stored height later
 * decides whether release may recurse. Equality and hashing both normalize Unicode text, so they
 * must change together.
 */
#include "DiduzCore/Model/AST.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "DiduzCore/Model/Detail/ExprChildren.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

namespace {

// The old seed is shifted into the new one, so the result depends on the order of the calls:
// hashing row then column differs from column then row.
inline void combine(std::size_t& seed, std::size_t v) {
    seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

bool isAscii(std::string_view s) {
    return Platform::isASCII(s);
}

std::string nfc(std::string_view s) {
    return Platform::toNFC(s);
}

// The seed records whether a text is there before its content is mixed in, which sets an absent
// sheet or table apart from one that is present but empty.
std::size_t hashOptionalText(const std::optional<std::string>& s) {
    std::size_t h = s ? 1 : 0;
    if (s) combine(h, unicodeTextHash(*s));
    return h;
}

// One more than the tallest child, so a node without children has height 1. At the largest value
// it stays put instead of wrapping to 0, since a small height would make release recurse through a
// tall tree.
std::uint32_t heightOf(std::initializer_list<const Expr*> children) {
    std::uint32_t h = 0;
    for (const Expr* c : children) h = std::max(h, c->height());
    return h == std::numeric_limits<std::uint32_t>::max() ? h : h + 1;
}

// The base is the height of a child held outside the list, such as the callee of an invoke: a
// callee of height 3 with arguments of height 1 gives 4. With no children and base 0 the result is
// 1.
std::uint32_t heightOf(const std::vector<Expr>& children, std::uint32_t base = 0) {
    std::uint32_t h = base;
    for (const Expr& c : children) h = std::max(h, c.height());
    return h == std::numeric_limits<std::uint32_t>::max() ? h : h + 1;
}

}  // namespace

// Texts are equal when their NFC forms are, so a precomposed letter equals its base letter plus
// combining mark. Letter case still counts.
bool unicodeTextEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // NFC leaves ASCII unchanged, so two ASCII texts with different bytes cannot become equal.
    // Both must be ASCII for this shortcut: the Kelvin sign U+212A normalizes to a plain K.
    if (isAscii(a) && isAscii(b)) return false;
    return nfc(a) == nfc(b);
}

// Must agree with unicodeTextEqual. The two branches may differ in type because the standard gives
// a string and a string_view of the same characters the same hash, so a text that normalizes to
// ASCII lands with its ASCII equal.
std::size_t unicodeTextHash(std::string_view s) {
    if (isAscii(s)) return std::hash<std::string_view>{}(s);
    return std::hash<std::string>{}(nfc(s));
}

// Two absent texts are equal, while an absent text and an empty one are not.
bool unicodeTextEqualOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || unicodeTextEqual(*a, *b);
}

// ---------------------------------------------------------------------------------------------------
// Payload types

std::size_t CellAddr::hash() const {
    // The absolute flags take part, so $A$1 and A1 are hashed as different addresses although they
    // name the same cell.
    std::size_t h = 0;
    combine(h, std::hash<std::int64_t>{}(row));
    combine(h, std::hash<std::int64_t>{}(col));
    combine(h, absRow ? 1 : 0);
    combine(h, absCol ? 1 : 0);
    return h;
}

// Checks the number before the cast, so a raw byte outside the enumeration gives none. The bound
// has to grow with the enumeration.
std::optional<RangeKind> rangeKindFromRaw(std::uint8_t raw) {
    if (raw > 2) return std::nullopt;
    return static_cast<RangeKind>(raw);
}

// Corners may be written in either order, so the smaller row and column come first in the result.
// For whole columns the rows of the corners are ignored: column corners 2 and 0 give columns 0 to
// 2 and rows 0 to maxRows - 1. The sheet is not part of the result.
RangeRef RangeExpr::rangeRef() const {
    switch (kind) {
        case RangeKind::columns:
            return RangeRef(0, std::min(a.col, b.col), Limits::maxRows - 1, std::max(a.col, b.col));
        case RangeKind::rows:
            return RangeRef(std::min(a.row, b.row), 0, std::max(a.row, b.row), Limits::maxCols - 1);
        case RangeKind::cells:
            break;
    }
    return RangeRef(std::min(a.row, b.row), std::min(a.col, b.col), std::max(a.row, b.row),
                    std::max(a.col, b.col));
}

// Compares the corners as written, not the area covered: A1:B2 and B2:A1 give the same rangeRef
// but are unequal here.
bool operator==(const RangeExpr& x, const RangeExpr& y) {
    return x.a == y.a && x.b == y.b && x.kind == y.kind && unicodeTextEqualOptional(x.sheet, y.sheet);
}

std::size_t RangeExpr::hash() const {
    std::size_t h = hashOptionalText(sheet);
    combine(h, a.hash());
    combine(h, b.hash());
    combine(h, static_cast<std::size_t>(kind));
    return h;
}

// The items are compared in order, so the same items written in another order make a different
// reference.
bool operator==(const StructuredRef& x, const StructuredRef& y) {
    if (!unicodeTextEqualOptional(x.table, y.table)) return false;
    if (x.items.size() != y.items.size()) return false;
    for (std::size_t i = 0; i < x.items.size(); ++i) {
        if (!unicodeTextEqual(x.items[i], y.items[i])) return false;
    }
    return x.thisRow == y.thisRow && unicodeTextEqualOptional(x.colStart, y.colStart) &&
           unicodeTextEqualOptional(x.colEnd, y.colEnd);
}

std::size_t StructuredRef::hash() const {
    std::size_t h = hashOptionalText(table);
    // The count goes in ahead of the items, so the hash also reflects where the list ends and the
    // fields after it begin.
    combine(h, items.size());
    for (const auto& it : items) combine(h, unicodeTextHash(it));
    combine(h, thisRow ? 1 : 0);
    combine(h, hashOptionalText(colStart));
    combine(h, hashOptionalText(colEnd));
    return h;
}

std::optional<UnaryOp> unaryOpFromRaw(std::uint8_t raw) {
    if (raw > 1) return std::nullopt;
    return static_cast<UnaryOp>(raw);
}

std::string_view symbol(UnaryOp op) {
    return op == UnaryOp::neg ? "-" : "+";
}

// Thirteen operators, raw values 0 to 12; a larger byte gives none instead of a value that no case
// of symbol handles.
std::optional<BinOp> binOpFromRaw(std::uint8_t raw) {
    if (raw > 12) return std::nullopt;
    return static_cast<BinOp>(raw);
}

std::string_view symbol(BinOp op) {
    switch (op) {
        case BinOp::add:
            return "+";
        case BinOp::sub:
            return "-";
        case BinOp::mul:
            return "*";
        case BinOp::div:
            return "/";
        case BinOp::pow:
            return "^";
        case BinOp::concat:
            return "&";
        case BinOp::eq:
            return "=";
        case BinOp::ne:
            return "<>";
        case BinOp::lt:
            return "<";
        case BinOp::le:
            return "<=";
        case BinOp::gt:
            return ">";
        case BinOp::ge:
            return ">=";
        case BinOp::range:
            return ":";
    }
    // Reached just for a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a new operator has no symbol.
    return "";
}

const FormulaSyntax FormulaSyntax::canonical{',', '.', ',', ';'};
// With the comma as decimal separator, arguments need another one, or 1,5 could be read as two
// arguments.
const FormulaSyntax FormulaSyntax::semicolon{';', ',', '.', ';'};

// Exactly "," selects the semicolon syntax; an absent separator or any other text falls back to
// the canonical one.
FormulaSyntax FormulaSyntax::forLocale(std::optional<std::string_view> localeDecimalSeparator) {
    if (localeDecimalSeparator && *localeDecimalSeparator == ",") return semicolon;
    return canonical;
}

std::size_t FormulaSyntax::hash() const {
    std::size_t h = 0;
    for (char c : {argSeparator, decimalSeparator, arrayColSeparator, arrayRowSeparator}) {
        combine(h, static_cast<unsigned char>(c));
    }
    return h;
}

ParseError::ParseError(std::string message, std::int64_t position)
    : message_(std::move(message)), position_(position) {
    // Built from the member, because the parameter has already been moved from. A message "x" at
    // position 5 reads "x (at 5)".
    description_ = message_ + " (at " + std::to_string(position_) + ")";
}

// The description is left out because it follows entirely from the message and the position.
std::size_t ParseError::hash() const {
    std::size_t h = std::hash<std::string>{}(message_);
    combine(h, std::hash<std::int64_t>{}(position_));
    return h;
}

std::string_view toString(Expr::Kind kind) {
    switch (kind) {
        case Expr::Kind::number:
            return "number";
        case Expr::Kind::text:
            return "text";
        case Expr::Kind::boolean:
            return "bool";
        case Expr::Kind::error:
            return "error";
        case Expr::Kind::array:
            return "array";
        case Expr::Kind::cell:
            return "cell";
        case Expr::Kind::range:
            return "range";
        case Expr::Kind::name:
            return "name";
        case Expr::Kind::structured:
            return "structured";
        case Expr::Kind::unary:
            return "unary";
        case Expr::Kind::percent:
            return "percent";
        case Expr::Kind::binary:
            return "binary";
        case Expr::Kind::call:
            return "call";
        case Expr::Kind::invoke:
            return "invoke";
        case Expr::Kind::spill:
            return "spill";
        case Expr::Kind::implicit:
            return "implicit";
        case Expr::Kind::paren:
            return "paren";
        case Expr::Kind::missing:
            return "missing";
    }
    return "";
}

// What the layout is for: a handle of one word, payloads right after the twelve-byte header.
static_assert(sizeof(Expr) == sizeof(void*));
// With a twelve-byte header, the operator fits in the padding before byte 16: a binary node is 16
// + 2 * 8 = 32 bytes and a unary one 16 + 8 = 24. A larger header or operator would break these
// sums.
static_assert(sizeof(Expr::Binary) == 32 && sizeof(Expr::Unary) == 24 && sizeof(Expr::Number) == 24);

// Where a node's memory came from: the blocks of a NodeBlocks scope, or operator new. The high bit of the
// same byte is the implied mark of an implicit-intersection node (ImpliedMark.hpp).
constexpr std::uint8_t fromHeap = 0;
constexpr std::uint8_t fromBlocks = 1;
// Strips the implied mark before the origin is compared: a marked node from blocks holds 0x81, and
// 0x81 & 0x7F is 1 again.
constexpr std::uint8_t originMask = 0x7F;
constexpr std::uint8_t impliedMark = 0x80;

// Builds and destroys nodes in place (a friend of Expr: it hands out the handle of a fresh node).
struct NodeFactory {
    // A node of payload type T with one reference, its memory from the blocks of the thread's NodeBlocks
    // scope when there is one.
    template <class T, class... A>
    static T* make(std::uint32_t height, A&&... payload) {
        NodeBlocks* blocks = NodeBlocks::current();
        void* at = blocks ? blocks->allocate(sizeof(T), alignof(T)) : ::operator new(sizeof(T));
        // The origin is stored in the node because it may be destroyed when its scope is no longer
        // the current one, and memory must go back to where it came from.
        const std::uint8_t origin = blocks ? fromBlocks : fromHeap;
        // The count starts at one for the handle that the caller wraps around the pointer, so that
        // handle must take the node over without counting it again.
        return new (at) T{{T::kindTag, 0, origin, 1, height}, std::forward<A>(payload)...};
    }
    // Takes a child out of a node that is being destroyed (nothing else can see it).
    static const Expr::Node* detach(const Expr& child) noexcept {
        // Leaves a null handle behind, so the parent's destructor finds nothing to release. The
        // child's reference passes to the caller, who must drop it.
        return std::exchange(const_cast<Expr&>(child).node_, nullptr);
    }

    template <class T>
    static void destroyAs(const Expr::Node* n) noexcept {
        auto* p = static_cast<T*>(const_cast<Expr::Node*>(n));
        // Read before the destructor runs, since the origin byte is part of the node that is about
        // to end.
        const bool blocks = (p->origin & originMask) == fromBlocks;
        // Destroys the child handles too, which may release the children in turn; this is the
        // recursion that release bounds by height.
        p->~T();
        if (blocks)
            NodeBlocks::deallocate(p, sizeof(T));
        else
            ::operator delete(p, sizeof(T));
    }
    static void destroy(const Expr::Node* n) noexcept;
};

// The header has no virtual destructor, so the kind must lead to the real type: both the
// destructor and the size handed back depend on it. A new kind that owns memory needs its case
// here.
void NodeFactory::destroy(const Expr::Node* n) noexcept {
    using K = Expr::Kind;
    switch (n->kind) {
        case K::number:
            return destroyAs<Expr::Number>(n);
        case K::text:
            return destroyAs<Expr::Text>(n);
        case K::boolean:
            return destroyAs<Expr::Bool>(n);
        case K::error:
            return destroyAs<Expr::Error>(n);
        case K::array:
            return destroyAs<Expr::Array>(n);
        case K::cell:
            return destroyAs<Expr::Cell>(n);
        case K::range:
            return destroyAs<Expr::Range>(n);
        case K::name:
            return destroyAs<Expr::Name>(n);
        case K::structured:
            return destroyAs<Expr::Structured>(n);
        case K::unary:
            return destroyAs<Expr::Unary>(n);
        case K::percent:
            return destroyAs<Expr::Percent>(n);
        case K::binary:
            return destroyAs<Expr::Binary>(n);
        case K::call:
            return destroyAs<Expr::Call>(n);
        case K::invoke:
            return destroyAs<Expr::Invoke>(n);
        case K::spill:
            return destroyAs<Expr::Spill>(n);
        case K::implicit:
            return destroyAs<Expr::Implicit>(n);
        case K::paren:
            return destroyAs<Expr::Paren>(n);
        case K::missing:
            return;
    }
}

// ---------------------------------------------------------------------------------------------------
// Leaves shared within a loader's blocks

// Direct-mapped: a leaf takes the slot its content hashes to, in place of whatever was there. Sixty-four
// slots per kind hold the constants and ranges of a column of formulas and the cells of a few rows.
struct NodeBlocks::RecentLeaves {
    // Tied to leafSlot, which yields 0 to 63; change both together.
    static constexpr std::size_t slots = 64;
    std::array<Expr, slots> numbers;
    std::array<Expr, slots> cells;
    std::array<Expr, slots> ranges;
    std::array<Expr, 2> booleans;
};

NodeBlocks::RecentLeaves& NodeBlocks::recentLeaves() {
    // Made on first use, so a scope that builds no shareable leaf does not pay for the table.
    if (!leaves_) leaves_ = new RecentLeaves();
    return *leaves_;
}

void NodeBlocks::dropLeaves(RecentLeaves* leaves) noexcept {
    // Drops the table's own references; a leaf that some tree still holds lives on with that tree.
    delete leaves;
}

namespace {

// Small whole doubles differ mainly in their high bits, so these are folded down before the
// multiplication spreads them. The shift by 58 keeps the top six bits.
std::size_t leafSlot(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h >> 58);  // 0 ... 63
}

// Collisions are harmless here: the key just picks a slot, and sharedLeaf compares the full
// content before reusing a leaf.
std::uint64_t addrKey(const CellAddr& a) {
    return static_cast<std::uint64_t>(a.row) * 0x100000001B3ULL ^ static_cast<std::uint64_t>(a.col) << 21 ^
           (a.absRow ? 1 : 0) ^ (a.absCol ? 2 : 0);
}

// Hashes the raw bytes without normalizing, in line with the byte-for-byte comparison of sheet
// names in the table.
std::uint64_t sheetKey(const std::optional<std::string>& sheet) {
    return sheet ? std::hash<std::string>{}(*sheet) : 0;
}

// The slot's leaf when `same` says it is the one wanted; otherwise `make`'s, which also takes the slot.
// (Sheet names compare byte for byte: a shared leaf must print exactly as the one it stands for.)
template <class P, std::size_t N, class Same, class Make>
Expr sharedLeaf(std::array<Expr, N>& table, std::size_t at, Same&& same, Make&& make) {
    Expr& slot = table[at];
    // Also fails for a slot not yet filled, because the kind must match before the content is
    // compared.
    if (const P* p = slot.getIf<P>(); p && same(*p)) return slot;
    // The previous leaf loses the slot's reference but stays alive in the trees that use it.
    slot = make();
    return slot;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Construction and release

Expr Expr::number(double x) {
    NodeBlocks* blocks = NodeBlocks::current();
    if (!blocks) return Expr(NodeFactory::make<Number>(1, x));
    // Compared as bits: -0 and 0, and NaNs with different payloads, stay apart.
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return sharedLeaf<Number>(
        blocks->recentLeaves().numbers, leafSlot(bits),
        [&](const Number& n) { return std::bit_cast<std::uint64_t>(n.value) == bits; },
        [&] { return Expr(NodeFactory::make<Number>(1, x)); });
}
Expr Expr::text(std::string s) {
    return Expr(NodeFactory::make<Text>(1, std::move(s)));
}
Expr Expr::boolean(bool b) {
    NodeBlocks* blocks = NodeBlocks::current();
    if (!blocks) return Expr(NodeFactory::make<Bool>(1, b));
    return sharedLeaf<Bool>(
        blocks->recentLeaves().booleans, b ? 1 : 0, [](const Bool&) { return true; },
        [&] { return Expr(NodeFactory::make<Bool>(1, b)); });
}
Expr Expr::error(CellError e) {
    return Expr(NodeFactory::make<Error>(1, e));
}

Expr Expr::array(std::vector<std::vector<Expr>> rows) {
    std::uint32_t h = 0;
    // heightOf already counts a parent, so one is taken off to get the tallest element, and one is
    // added back once for the array itself. Rows {1,2} and {3} give 2 - 1 = 1, then 2; an array
    // without elements gets 1.
    for (const auto& row : rows) h = std::max(h, heightOf(row) - 1);
    auto* n = NodeFactory::make<Array>(h + 1, std::move(rows));
    for (const auto& row : n->rows) n->linesBefore = std::max(n->linesBefore, linesBefore(n, row));
    return Expr(n);
}

Expr Expr::cell(std::optional<std::string> sheet, CellAddr addr) {
    NodeBlocks* blocks = NodeBlocks::current();
    if (!blocks) return Expr(NodeFactory::make<Cell>(1, std::move(sheet), addr));
    // The slot is computed and the comparison done while the sheet is still intact; the last
    // function moves it away, and runs just when no match was found.
    return sharedLeaf<Cell>(
        blocks->recentLeaves().cells, leafSlot(addrKey(addr) ^ sheetKey(sheet)),
        [&](const Cell& c) { return c.addr == addr && c.sheet == sheet; },
        [&] { return Expr(NodeFactory::make<Cell>(1, std::move(sheet), addr)); });
}
Expr Expr::range(RangeExpr r) {
    NodeBlocks* blocks = NodeBlocks::current();
    if (!blocks) return Expr(NodeFactory::make<Range>(1, std::move(r)));
    // The first corner is multiplied so that swapping the corners changes the key; with a plain
    // exclusive or, A1:B2 and B2:A1 would share a slot, and a range with two equal corners would
    // cancel out.
    const std::uint64_t key =
        addrKey(r.a) * 31 ^ addrKey(r.b) ^ static_cast<std::uint64_t>(r.kind) << 60 ^ sheetKey(r.sheet);
    return sharedLeaf<Range>(
        blocks->recentLeaves().ranges, leafSlot(key),
        [&](const Range& x) {
            return x.range.a == r.a && x.range.b == r.b && x.range.kind == r.kind && x.range.sheet == r.sheet;
        },
        [&] { return Expr(NodeFactory::make<Range>(1, std::move(r))); });
}
Expr Expr::name(std::string n, std::optional<std::string> sheet) {
    return Expr(NodeFactory::make<Name>(1, std::move(n), std::move(sheet)));
}
Expr Expr::structured(StructuredRef ref) {
    return Expr(NodeFactory::make<Structured>(1, std::move(ref)));
}
Expr Expr::unary(UnaryOp op, Expr operand) {
    // The height must be read before the operand is moved into the node, after which the local
    // handle no longer holds it.
    const auto h = heightOf({&operand});
    auto* n = NodeFactory::make<Unary>(h, op, std::move(operand));
    // Done last because it needs the node's own address, and reads the operand from the node,
    // where it now lives.
    n->linesBefore = linesBefore(n, {&n->operand});
    return Expr(n);
}
Expr Expr::percent(Expr operand) {
    const auto h = heightOf({&operand});
    auto* n = NodeFactory::make<Percent>(h, std::move(operand));
    n->linesBefore = linesBefore(n, {&n->operand});
    return Expr(n);
}
Expr Expr::binary(BinOp op, Expr lhs, Expr rhs) {
    const auto h = heightOf({&lhs, &rhs});
    auto* n = NodeFactory::make<Binary>(h, op, std::move(lhs), std::move(rhs));
    n->linesBefore = linesBefore(n, {&n->lhs, &n->rhs});
    return Expr(n);
}
Expr Expr::call(std::string n, std::vector<Expr> args) {
    const auto h = heightOf(args);
    auto* node = NodeFactory::make<Call>(h, std::move(n), std::move(args));
    node->linesBefore = linesBefore(node, node->args);
    return Expr(node);
}
Expr Expr::invoke(Expr callee, std::vector<Expr> args) {
    // The callee counts as a child like the arguments, so its height is the starting value.
    const auto h = heightOf(args, callee.height());
    auto* n = NodeFactory::make<Invoke>(h, std::move(callee), std::move(args));
    // The callee and the arguments are measured apart, and the larger span covers both.
    n->linesBefore = std::max(linesBefore(n, {&n->callee}), linesBefore(n, n->args));
    return Expr(n);
}
Expr Expr::spill(Expr operand) {
    const auto h = heightOf({&operand});
    auto* n = NodeFactory::make<Spill>(h, std::move(operand));
    n->linesBefore = linesBefore(n, {&n->operand});
    return Expr(n);
}
Expr Expr::implicit(Expr operand) {
    const auto h = heightOf({&operand});
    auto* n = NodeFactory::make<Implicit>(h, std::move(operand));
    n->linesBefore = linesBefore(n, {&n->operand});
    return Expr(n);
}
Expr Expr::paren(Expr operand) {
    const auto h = heightOf({&operand});
    auto* n = NodeFactory::make<Paren>(h, std::move(operand));
    n->linesBefore = linesBefore(n, {&n->operand});
    return Expr(n);
}

namespace {
// A subtree counts as lying just before its parent when it starts at most this far below it.
constexpr std::uintptr_t maxSpanBytes = 1024;

// Rounds up to whole 64-byte lines: a distance of 0 gives 0, and 100 bytes give 163 / 64 = 2. The
// limit of 1024 bytes keeps the result at 16 or less, well within a byte.
std::uint8_t spanLines(std::uintptr_t self, std::uintptr_t lowest) {
    return static_cast<std::uint8_t>((self - lowest + 63) / 64);
}
}  // namespace

// Counts the 64-byte lines below a node down to where its nearby subtree starts. Spans build on
// those of the children: with the node at 4096 and a child at 4032 whose own span is 1, the start
// is 4032 - 64 = 3968, 128 bytes below, so 2 lines.
std::uint8_t Expr::linesBefore(const Node* self, std::initializer_list<const Expr*> children) {
    const auto at = reinterpret_cast<std::uintptr_t>(self);
    std::uintptr_t lowest = at;
    for (const Expr* c : children) {
        const auto q = reinterpret_cast<std::uintptr_t>(c->node_);
        // Null handles have no address to measure, and a child placed above its parent adds
        // nothing to the span below it.
        if (q == 0 || q >= at) continue;
        const std::uintptr_t from = q - std::uintptr_t{c->node_->linesBefore} * 64;
        // A child whose start is too far away is left out entirely, not cut to the limit. The
        // first test also keeps the unsigned subtraction from wrapping.
        if (from < at && at - from <= maxSpanBytes) lowest = std::min(lowest, from);
    }
    return spanLines(at, lowest);
}

std::uint8_t Expr::linesBefore(const Node* self, const std::vector<Expr>& children) {
    std::uint8_t lines = 0;
    // Measuring the children one at a time and keeping the maximum gives the same span as
    // measuring them together. An empty list gives 0.
    for (const Expr& c : children) lines = std::max(lines, linesBefore(self, {&c}));
    return lines;
}

// Every call returns a reference to the same number node of value 0, built on the first call.
const Expr& Expr::blankProbe() {
    static const Expr probe = Expr::number(0);
    return probe;
}

// Trees up to this height are released by ordinary (recursive) destruction.
constexpr std::uint32_t kShallowHeight = 128;

// Releases a tall node without recursing: the children of every tall node this release destroys are taken
// out to a work list first, so that a tall tree does not exhaust the stack when it dies.
void Expr::release(const Node* n) noexcept {
    // The caller must have dropped the last reference. For such a tree the nested destructor calls
    // are bounded by its height.
    if (n->height <= kShallowHeight) return NodeFactory::destroy(n);
    std::vector<const Node*> work{n};
    auto take = [&work](const Expr& child) {
        const Node* q = NodeFactory::detach(child);
        // Queued just when this was the last reference, so a subtree shared with another tree or
        // the leaf table survives. The acquire-release order makes what other threads did before
        // dropping theirs visible before the node is destroyed.
        if (q && q->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) work.push_back(q);
    };
    while (!work.empty()) {
        const Node* p = work.back();
        work.pop_back();
        // A node of height 128 or less keeps its children and is destroyed recursively. For a
        // chain of height 200, the nodes of heights 200 to 129 are unlinked one by one, and the
        // rest goes in one bounded recursion.
        if (p->height > kShallowHeight) {
            switch (p->kind) {
                case Kind::array:
                    for (const auto& row : static_cast<const Array&>(*p).rows)
                        for (const auto& e : row) take(e);
                    break;
                case Kind::unary:
                    take(static_cast<const Unary&>(*p).operand);
                    break;
                case Kind::percent:
                    take(static_cast<const Percent&>(*p).operand);
                    break;
                case Kind::binary:
                    take(static_cast<const Binary&>(*p).lhs);
                    take(static_cast<const Binary&>(*p).rhs);
                    break;
                case Kind::call:
                    for (const auto& e : static_cast<const Call&>(*p).args) take(e);
                    break;
                case Kind::invoke:
                    take(static_cast<const Invoke&>(*p).callee);
                    for (const auto& e : static_cast<const Invoke&>(*p).args) take(e);
                    break;
                case Kind::spill:
                    take(static_cast<const Spill&>(*p).operand);
                    break;
                case Kind::implicit:
                    take(static_cast<const Implicit&>(*p).operand);
                    break;
                case Kind::paren:
                    take(static_cast<const Paren&>(*p).operand);
                    break;
                // The remaining kinds have no child expressions. A new kind with children needs a
                // case above, or its destructor would recurse into tall subtrees.
                default:
                    break;
            }
        }
        // By now the children of a tall node are detached, so its destructor frees its own payload
        // without going deeper.
        NodeFactory::destroy(p);
    }
}

// ---------------------------------------------------------------------------------------------------
// Implied intersection marks (in the origin byte of implicit-intersection nodes)

Expr impliedIntersection(Expr operand) {
    // Implicit nodes do not go through the shared leaf table, so setting the mark cannot change
    // another tree. Neither equality nor hashing looks at the mark: a marked and an unmarked node
    // with equal operands count as equal.
    Expr e = Expr::implicit(std::move(operand));
    // A fresh node that nothing else sees yet.
    const_cast<Expr::Implicit&>(e.as<Expr::Implicit>()).origin |= impliedMark;
    return e;
}

bool isImpliedIntersection(const Expr& e) noexcept {
    const auto* i = e.getIf<Expr::Implicit>();
    return i && (i->origin & impliedMark) != 0;
}

// For rebuilding an intersection around a new operand without losing its mark. When the model node
// is of another kind, the result is unmarked.
Expr intersectionLike(const Expr& like, Expr operand) {
    return isImpliedIntersection(like) ? impliedIntersection(std::move(operand)) : Expr::implicit(std::move(operand));
}

bool hasImpliedIntersection(const Expr& e) {
    bool found = false;
    // The visits go on after a match; the flag just spares them the test.
    e.walk([&](const Expr& node) { found = found || isImpliedIntersection(node); });
    return found;
}

// ---------------------------------------------------------------------------------------------------
// Equality and hashing

namespace {

bool numberEqual(double a, double b) {
    return a == b;
}  // NaN equals nothing; 0 == -0

bool listEqual(const std::vector<Expr>& a, const std::vector<Expr>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

}  // namespace

// Compares structure, not meaning: (A1) and A1 differ in kind and so are unequal. Whatever counts
// as equal here must also hash alike in Expr::hash.
bool operator==(const Expr& x, const Expr& y) {
    if (x.kind() != y.kind()) return false;
    if (x.sameNode(y) && x.kind() != Expr::Kind::number) return true;  // a NaN is unequal even to itself
    using K = Expr::Kind;
    switch (x.kind()) {
        case K::number:
            return numberEqual(x.as<Expr::Number>().value, y.as<Expr::Number>().value);
        case K::text:
            return unicodeTextEqual(x.as<Expr::Text>().value, y.as<Expr::Text>().value);
        case K::boolean:
            return x.as<Expr::Bool>().value == y.as<Expr::Bool>().value;
        case K::error:
            return x.as<Expr::Error>().value == y.as<Expr::Error>().value;
        case K::array: {
            const auto& a = x.as<Expr::Array>().rows;
            const auto& b = y.as<Expr::Array>().rows;
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                // Rows are compared one by one, so {1,2} and {1;2} differ although they hold the
                // same elements.
                if (!listEqual(a[i], b[i])) return false;
            }
            return true;
        }
        case K::cell: {
            const auto& a = x.as<Expr::Cell>();
            const auto& b = y.as<Expr::Cell>();
            // Sheet names match in normalized form here, more loosely than in the leaf table,
            // where the bytes must agree.
            return a.addr == b.addr && unicodeTextEqualOptional(a.sheet, b.sheet);
        }
        case K::range:
            return x.as<Expr::Range>().range == y.as<Expr::Range>().range;
        case K::name: {
            const auto& a = x.as<Expr::Name>();
            const auto& b = y.as<Expr::Name>();
            return unicodeTextEqual(a.name, b.name) && unicodeTextEqualOptional(a.sheet, b.sheet);
        }
        case K::structured:
            return x.as<Expr::Structured>().ref == y.as<Expr::Structured>().ref;
        case K::unary:
            return x.as<Expr::Unary>().op == y.as<Expr::Unary>().op &&
                   x.as<Expr::Unary>().operand == y.as<Expr::Unary>().operand;
        case K::percent:
            return x.as<Expr::Percent>().operand == y.as<Expr::Percent>().operand;
        case K::binary: {
            const auto& a = x.as<Expr::Binary>();
            const auto& b = y.as<Expr::Binary>();
            return a.op == b.op && a.lhs == b.lhs && a.rhs == b.rhs;
        }
        case K::call: {
            const auto& a = x.as<Expr::Call>();
            const auto& b = y.as<Expr::Call>();
            // The name is compared with its letter case, so SUM and sum are equal just if whoever
            // built the trees gave them the same spelling.
            return unicodeTextEqual(a.name, b.name) && listEqual(a.args, b.args);
        }
        case K::invoke: {
            const auto& a = x.as<Expr::Invoke>();
            const auto& b = y.as<Expr::Invoke>();
            return a.callee == b.callee && listEqual(a.args, b.args);
        }
        case K::spill:
            return x.as<Expr::Spill>().operand == y.as<Expr::Spill>().operand;
        case K::implicit:
            return x.as<Expr::Implicit>().operand == y.as<Expr::Implicit>().operand;
        case K::paren:
            return x.as<Expr::Paren>().operand == y.as<Expr::Paren>().operand;
        case K::missing:
            return true;
    }
    return false;
}

std::size_t Expr::hash() const {
    // Starting from the kind keeps nodes with the same content but different kinds apart, such as
    // a percent and a paren around one operand.
    std::size_t h = static_cast<std::size_t>(kind()) + 1;
    switch (kind()) {
        case Kind::number: {
            double v = as<Number>().value;
            if (v == 0) v = 0;  // -0 and 0 hash alike
            combine(h, std::hash<double>{}(v));
            break;
        }
        case Kind::text:
            combine(h, unicodeTextHash(as<Text>().value));
            break;
        case Kind::boolean:
            combine(h, as<Bool>().value ? 1 : 0);
            break;
        case Kind::error:
            combine(h, static_cast<std::size_t>(as<Error>().value));
            break;
        case Kind::array:
            for (const auto& row : as<Array>().rows) {
                // The row length marks where each row starts: {1,2;3} mixes in 2 before the first
                // row and 1 before the second, unlike {1;2,3}.
                combine(h, row.size());
                for (const auto& e : row) combine(h, e.hash());
            }
            break;
        case Kind::cell:
            combine(h, hashOptionalText(as<Cell>().sheet));
            combine(h, as<Cell>().addr.hash());
            break;
        case Kind::range:
            combine(h, as<Range>().range.hash());
            break;
        case Kind::name:
            combine(h, unicodeTextHash(as<Name>().name));
            combine(h, hashOptionalText(as<Name>().sheet));
            break;
        case Kind::structured:
            combine(h, as<Structured>().ref.hash());
            break;
        case Kind::unary:
            // Just the operator is mixed in at this point; the operand follows in the shared step
            // after the switch, as do the children of the other compound kinds except arrays.
            combine(h, static_cast<std::size_t>(as<Unary>().op));
            break;
        case Kind::binary:
            combine(h, static_cast<std::size_t>(as<Binary>().op));
            break;
        case Kind::call:
            combine(h, unicodeTextHash(as<Call>().name));
            combine(h, as<Call>().args.size());
            break;
        case Kind::invoke:
            combine(h, as<Invoke>().args.size());
            break;
        default:
            break;
    }
    // Arrays are skipped because their elements were already mixed in row by row above. Children
    // are combined in the order they are visited, so A1-B1 and B1-A1 are hashed differently.
    if (kind() != Kind::array) Detail::forEachChild(*this, [&](const Expr& c) { combine(h, c.hash()); });
    return h;
}

}  // namespace DiduzCore
