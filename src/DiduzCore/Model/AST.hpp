#pragma once

// The expression tree of formulas, its node payloads, the formula syntaxes and the parse error.
//
// Part of the workbook model (every formula record of a cell holds a tree), below the formula language's
// parser and printer (Formula/) and the engine that evaluates trees (Engine/).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

// Equality and hashing of texts as Unicode texts: canonically equivalent texts are equal, letter case
// matters.
bool unicodeTextEqual(std::string_view a, std::string_view b);
std::size_t unicodeTextHash(std::string_view s);
bool unicodeTextEqualOptional(const std::optional<std::string>& a, const std::optional<std::string>& b);

// One corner of a reference as written.
struct CellAddr {
    std::int64_t row = 0;
    std::int64_t col = 0;
    bool absRow = false;
    bool absCol = false;

    friend bool operator==(const CellAddr&, const CellAddr&) = default;
    std::size_t hash() const;
};

enum class RangeKind : std::uint8_t { cells = 0, columns = 1, rows = 2 };
std::optional<RangeKind> rangeKindFromRaw(std::uint8_t raw);

// A rectangular reference.
struct RangeExpr {
    std::optional<std::string> sheet;  // the sheet named in the reference; absent: the formula's sheet
    CellAddr a;
    CellAddr b;
    RangeKind kind = RangeKind::cells;

    // The rectangle the reference covers, smaller coordinates first.
    RangeRef rangeRef() const;

    friend bool operator==(const RangeExpr& x, const RangeExpr& y);
    std::size_t hash() const;
};

// A table reference.
struct StructuredRef {
    std::optional<std::string> table;
    std::vector<std::string> items;  // upper case, in the order written ("#ALL", "#DATA", ...)
    bool thisRow = false;
    std::optional<std::string> colStart;
    std::optional<std::string> colEnd;

    StructuredRef() = default;
    explicit StructuredRef(std::optional<std::string> tableName) : table(std::move(tableName)) {}

    friend bool operator==(const StructuredRef& x, const StructuredRef& y);
    std::size_t hash() const;
};

enum class UnaryOp : std::uint8_t { neg = 0, plus = 1 };
std::optional<UnaryOp> unaryOpFromRaw(std::uint8_t raw);
std::string_view symbol(UnaryOp op);

enum class BinOp : std::uint8_t {
    add = 0,
    sub = 1,
    mul = 2,
    div = 3,
    pow = 4,
    concat = 5,
    eq = 6,
    ne = 7,
    lt = 8,
    le = 9,
    gt = 10,
    ge = 11,
    range = 12,
};
std::optional<BinOp> binOpFromRaw(std::uint8_t raw);
// The operator's text: "+", "-", "*", "/", "^", "&", "=", "<>", "<", "<=", ">", ">=", ":".
std::string_view symbol(BinOp op);

// The four separator characters of a formula dialect.
struct FormulaSyntax {
    char argSeparator = ',';
    char decimalSeparator = '.';
    char arrayColSeparator = ',';
    char arrayRowSeparator = ';';

    static const FormulaSyntax canonical;  // , . , ;
    static const FormulaSyntax semicolon;  // ; , . ;

    // `semicolon` when the locale's decimal separator is exactly ",", otherwise `canonical` (also when
    // the locale reports none).
    static FormulaSyntax forLocale(std::optional<std::string_view> localeDecimalSeparator);

    friend bool operator==(const FormulaSyntax&, const FormulaSyntax&) = default;
    std::size_t hash() const;
};

// The failure of parsing: an English message and a byte offset into the UTF-8 text.
class ParseError : public std::exception {
  public:
    ParseError(std::string message, std::int64_t position);

    const std::string& message() const noexcept { return message_; }
    std::int64_t position() const noexcept { return position_; }
    // "<message> (at <position>)"
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ParseError& x, const ParseError& y) {
        return x.message_ == y.message_ && x.position_ == y.position_;
    }
    std::size_t hash() const;

  private:
    std::string message_;
    std::int64_t position_;
    std::string description_;
};

// An immutable formula tree. Copies share their nodes; a rewrite builds new nodes.
class Expr {
  public:
    enum class Kind : std::uint8_t {
        number,
        text,
        boolean,
        error,
        array,
        cell,
        range,
        name,
        structured,
        unary,
        percent,
        binary,
        call,
        invoke,
        spill,
        implicit,
        paren,
        missing,
    };

    // The header of every node: twelve bytes, so that a payload's first small field (an operator, a
    // flag) sits right after it. The reference count lives here rather than in a separate control block:
    // a formula's tree is mostly leaves and small operators, and a control block and a two-word handle per
    // node were more than half of a tree's bytes.
    struct Node {
        Kind kind;
        // How many 64-byte lines below this node its subtree's nodes start, where they were allocated
        // just before it (as a parser builds them); 0 when unknown. Only a hint for prefetching.
        std::uint8_t linesBefore;
        std::uint8_t origin;                      // where the node's memory came from (AST.cpp)
        mutable std::atomic<std::uint32_t> refs;  // handles that share the node
        std::uint32_t height;                     // 1 for a leaf; 1 + the tallest child otherwise
    };
    // Node payloads, one per case (`missing` has none and no node).
    struct Number;
    struct Text;
    struct Bool;
    struct Error;
    struct Array;
    struct Cell;
    struct Range;
    struct Name;
    struct Structured;
    struct Unary;
    struct Percent;
    struct Binary;
    struct Call;
    struct Invoke;
    struct Spill;
    struct Implicit;
    struct Paren;

    // `missing`
    Expr() noexcept = default;
    Expr(const Expr& other) noexcept : node_(other.node_) { retain(node_); }
    Expr(Expr&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    Expr& operator=(const Expr& other) noexcept {
        const Node* old = node_;
        retain(other.node_);
        node_ = other.node_;
        drop(old);
        return *this;
    }
    Expr& operator=(Expr&& other) noexcept {
        if (this != &other) {
            const Node* old = node_;
            node_ = other.node_;
            other.node_ = nullptr;
            drop(old);
        }
        return *this;
    }
    ~Expr() { drop(node_); }

    static Expr number(double x);
    static Expr text(std::string s);
    static Expr boolean(bool b);
    static Expr error(CellError e);
    static Expr array(std::vector<std::vector<Expr>> rows);
    static Expr cell(std::optional<std::string> sheet, CellAddr addr);
    static Expr range(RangeExpr r);
    static Expr name(std::string name, std::optional<std::string> sheet = std::nullopt);
    static Expr structured(StructuredRef ref);
    static Expr unary(UnaryOp op, Expr operand);
    static Expr percent(Expr operand);
    static Expr binary(BinOp op, Expr lhs, Expr rhs);
    static Expr call(std::string name, std::vector<Expr> args);
    static Expr invoke(Expr callee, std::vector<Expr> args);
    static Expr spill(Expr operand);
    static Expr implicit(Expr operand);
    static Expr paren(Expr operand);
    static Expr missing() noexcept { return Expr(); }
    // A fixed expression, the number 0, built once.
    static const Expr& blankProbe();

    Kind kind() const noexcept { return node_ ? node_->kind : Kind::missing; }
    bool is(Kind k) const noexcept { return kind() == k; }
    // Height of the tree: 1 for a leaf (and for `missing`).
    std::uint32_t height() const noexcept { return node_ ? node_->height : 1; }

    // The payload of the node; `as` requires the matching kind, `getIf` gives null for another kind.
    template <class P>
    const P& as() const noexcept {
        return static_cast<const P&>(*node_);
    }
    template <class P>
    const P* getIf() const noexcept {
        return (node_ && node_->kind == P::kindTag) ? static_cast<const P*>(node_) : nullptr;
    }

    // The direct children in walking order.
    std::vector<Expr> children() const;
    // Calls `visit` for every node, parent before children.
    void walk(const std::function<void(const Expr&)>& visit) const;
    // Rebuilds the tree bottom-up: children are mapped first, then `transform` sees the rebuilt node.
    Expr map(const std::function<Expr(const Expr&)>& transform) const;
    // The function names of all `call` nodes.
    std::set<std::string> functionNames() const;

    // Canonical or localised formula text without a leading "=" (see FormulaPrinter).
    std::string formulaText(const FormulaSyntax& syntax = FormulaSyntax::canonical) const;

    // Structural equality (numbers as doubles, texts as Unicode texts) and a consistent hash.
    friend bool operator==(const Expr& x, const Expr& y);
    std::size_t hash() const;

    // How far below the root node the tree's nodes start, in 64-byte lines (reads the root node).
    std::uint8_t linesBefore() const noexcept { return node_ ? node_->linesBefore : 0; }
    // Asks the processor to fetch the root node, its next line and the `lines` lines before it (see
    // `linesBefore`) into the cache; no effect on the tree.
    void prefetch(std::uint8_t lines) const noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(node_);
        if (at == 0) return;
        const std::uintptr_t count = lines < 12 ? lines : 12;
        prefetchLine(at + 64);
        for (std::uintptr_t i = 0; i <= count; ++i) prefetchLine(at - i * 64);
    }

    // Whether both share the same node.
    bool sameNode(const Expr& other) const noexcept { return node_ == other.node_; }

  private:
    // One prefetch instruction. (GCC drops __builtin_prefetch here as having no effect, so on x86 the
    // instruction is written out.)
    static void prefetchLine(std::uintptr_t address) noexcept {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
        __builtin_prefetch(reinterpret_cast<const void*>(address));
#endif
    }

    // Takes over the one reference a freshly built node holds.
    explicit Expr(const Node* adopted) noexcept : node_(adopted) {}
    static void retain(const Node* n) noexcept {
        if (n) n->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void drop(const Node* n) noexcept {
        if (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) release(n);
    }
    // Destroys a node no handle refers to any more, and every node only it held.
    static void release(const Node* n) noexcept;
    static std::uint8_t linesBefore(const Node* self, std::initializer_list<const Expr*> children);
    static std::uint8_t linesBefore(const Node* self, const std::vector<Expr>& children);
    friend struct NodeFactory;

    const Node* node_ = nullptr;
};

struct Expr::Number : Expr::Node {
    static constexpr Kind kindTag = Kind::number;
    double value;
};
struct Expr::Text : Expr::Node {
    static constexpr Kind kindTag = Kind::text;
    std::string value;
};
struct Expr::Bool : Expr::Node {
    static constexpr Kind kindTag = Kind::boolean;
    bool value;
};
struct Expr::Error : Expr::Node {
    static constexpr Kind kindTag = Kind::error;
    CellError value;
};
struct Expr::Array : Expr::Node {
    static constexpr Kind kindTag = Kind::array;
    std::vector<std::vector<Expr>> rows;
};
struct Expr::Cell : Expr::Node {
    static constexpr Kind kindTag = Kind::cell;
    std::optional<std::string> sheet;
    CellAddr addr;
};
struct Expr::Range : Expr::Node {
    static constexpr Kind kindTag = Kind::range;
    RangeExpr range;
};
struct Expr::Name : Expr::Node {
    static constexpr Kind kindTag = Kind::name;
    std::string name;
    std::optional<std::string> sheet;
};
struct Expr::Structured : Expr::Node {
    static constexpr Kind kindTag = Kind::structured;
    StructuredRef ref;
};
struct Expr::Unary : Expr::Node {
    static constexpr Kind kindTag = Kind::unary;
    UnaryOp op;
    Expr operand;
};
struct Expr::Percent : Expr::Node {
    static constexpr Kind kindTag = Kind::percent;
    Expr operand;
};
struct Expr::Binary : Expr::Node {
    static constexpr Kind kindTag = Kind::binary;
    BinOp op;
    Expr lhs;
    Expr rhs;
};
struct Expr::Call : Expr::Node {
    static constexpr Kind kindTag = Kind::call;
    std::string name;
    std::vector<Expr> args;
};
struct Expr::Invoke : Expr::Node {
    static constexpr Kind kindTag = Kind::invoke;
    Expr callee;
    std::vector<Expr> args;
};
struct Expr::Spill : Expr::Node {
    static constexpr Kind kindTag = Kind::spill;
    Expr operand;
};
struct Expr::Implicit : Expr::Node {
    static constexpr Kind kindTag = Kind::implicit;
    Expr operand;
};
struct Expr::Paren : Expr::Node {
    static constexpr Kind kindTag = Kind::paren;
    Expr operand;
};

std::string_view toString(Expr::Kind kind);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::Expr> {
    std::size_t operator()(const DiduzCore::Expr& e) const { return e.hash(); }
};
template <>
struct std::hash<DiduzCore::CellAddr> {
    std::size_t operator()(const DiduzCore::CellAddr& a) const { return a.hash(); }
};
template <>
struct std::hash<DiduzCore::RangeExpr> {
    std::size_t operator()(const DiduzCore::RangeExpr& r) const { return r.hash(); }
};
template <>
struct std::hash<DiduzCore::StructuredRef> {
    std::size_t operator()(const DiduzCore::StructuredRef& r) const { return r.hash(); }
};
template <>
struct std::hash<DiduzCore::FormulaSyntax> {
    std::size_t operator()(const DiduzCore::FormulaSyntax& s) const { return s.hash(); }
};
