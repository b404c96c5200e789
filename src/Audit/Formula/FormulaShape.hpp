#pragma once

// The relative shape of a formula (its tokens with references in R1C1 against the formula's own cell), so
// that filled copies of one formula share one shape, and the comparisons of two formulas as token diffs.
// Pure values; no workbook or engine is read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audit/Formula/FormulaDiff.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace Audit {

struct FormulaShape {
    std::vector<std::string> tokens;
    std::string r1c1;  // the tokens joined without separator

    FormulaShape() = default;
    FormulaShape(const DiduzCore::Expr& expr, DiduzCore::CellRef at);
    // Nothing when the text does not parse.
    static std::optional<FormulaShape> fromFormula(std::string_view formula, DiduzCore::CellRef at,
                                                   const DiduzCore::FormulaSyntax& syntax);

    // The token diff of the first shape against the second.
    static FormulaDiff diff(const FormulaShape& old, const FormulaShape& now);

    friend bool operator==(const FormulaShape& a, const FormulaShape& b);
    std::size_t hash() const;
};

void to_json(nlohmann::ordered_json& j, const FormulaShape& s);
void from_json(const nlohmann::ordered_json& j, FormulaShape& s);

namespace FormulaComparison {
// The diff of two formula texts with references as written (A1, "$" markers and sheet prefix); nothing
// when either text does not parse.
std::optional<FormulaDiff> diff(std::string_view old, std::string_view now, const DiduzCore::FormulaSyntax& syntax);
// The diff of two formulas' shapes, each at its own cell: filled copies give an identical diff.
std::optional<FormulaDiff> relativeDiff(std::string_view old, DiduzCore::CellRef oldAt, std::string_view now,
                                        DiduzCore::CellRef nowAt, const DiduzCore::FormulaSyntax& syntax);
// The as-written diff of two trees.
FormulaDiff diff(const DiduzCore::Expr& old, const DiduzCore::Expr& now);
}  // namespace FormulaComparison

}  // namespace Audit

template <>
struct std::hash<Audit::FormulaShape> {
    std::size_t operator()(const Audit::FormulaShape& s) const { return s.hash(); }
};
