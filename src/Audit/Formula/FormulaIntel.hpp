#pragma once

// The toolbox shared by the model auditor and the formula intelligence engines: formula trees flattened to
// token lists in three reference styles, the direct references of a formula resolved to sheet rectangles,
// cell lists merged into rectangles, and short previews of values. Stateless; every operation is pure and
// may run on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace Audit {

// How `FormulaIntel::flatten` writes cell and range references.
struct RefStyle {
    // Relative R1C1 text against an anchor cell; a sheet prefix only where the reference names a sheet.
    struct R1C1 {
        DiduzCore::CellRef anchor;
    };
    // Sheet-qualified A1 text without "$": the reference's own sheet, else `sheet`.
    struct Qualified {
        std::string sheet;
    };
    // The reference as the canonical printer writes it, "$" markers and sheet prefix as written.
    struct A1 {};

    std::variant<R1C1, Qualified, A1> kind;

    static RefStyle r1c1(DiduzCore::CellRef anchor) { return {R1C1{anchor}}; }
    static RefStyle qualified(std::string sheet) { return {Qualified{std::move(sheet)}}; }
    static RefStyle a1() { return {A1{}}; }
};

class FormulaIntel {
  public:
    // A reference of a formula resolved to a sheet and a rectangle. Two spellings of one rectangle (A1 and
    // $A$1) are distinct values, since the text takes part in equality.
    struct ResolvedRef {
        std::int64_t sheet = 0;
        DiduzCore::RangeRef range;
        std::string text;  // the reference node's canonical formula text

        friend bool operator==(const ResolvedRef&, const ResolvedRef&) = default;
        std::size_t hash() const;
    };

    FormulaIntel() = delete;

    // Appends the tokens of `expr` to `into`; joined without separator they give the formula's key in
    // that style. Only reference tokens depend on the style.
    static void flatten(const DiduzCore::Expr& expr, const RefStyle& style, std::vector<std::string>& into);
    // The tokens joined into one string.
    static std::string key(const DiduzCore::Expr& expr, const RefStyle& style);

    static std::string refText(const std::optional<std::string>& sheet, const DiduzCore::CellAddr& addr,
                               const RefStyle& style);
    static std::string rangeText(const DiduzCore::RangeExpr& range, const RefStyle& style);
    // The R1C1 text of an address against an anchor: R5C[-1], RC, R[2]C3.
    static std::string r1c1(const DiduzCore::CellAddr& addr, DiduzCore::CellRef anchor);

    // The cell and range references the formula names, resolved on `workbook` (a reference without a sheet
    // belongs to `sheet`), without duplicates, in order of first appearance. A sheet name that no sheet has
    // drops the reference; names and table references are not resolved here.
    static std::vector<ResolvedRef> directRefs(const DiduzCore::Expr& expr, const DiduzCore::Workbook& workbook,
                                               std::int64_t sheet);

    // Cells merged into rectangles: vertical runs per column first, joined side by side only when their
    // row spans are identical; sorted by top row, then left column. O(n log n).
    static std::vector<DiduzCore::RangeRef> compress(const std::vector<DiduzCore::CellRef>& cells);

    // A short text of a value, at most `limit` user-perceived characters (cut with "…"). `limit` must be
    // at least 1; a smaller one counts as 1.
    static std::string preview(const DiduzCore::Value& value, std::int64_t limit);

  private:
    static std::string r1c1Row(const DiduzCore::CellAddr& addr, DiduzCore::CellRef anchor);
    static std::string r1c1Col(const DiduzCore::CellAddr& addr, DiduzCore::CellRef anchor);
};

}  // namespace Audit

template <>
struct std::hash<Audit::FormulaIntel::ResolvedRef> {
    std::size_t operator()(const Audit::FormulaIntel::ResolvedRef& r) const { return r.hash(); }
};
