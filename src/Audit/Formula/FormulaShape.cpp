/*
 * Compares formulas as lists of text tokens. A formula is parsed, its tree is flattened under a
 * reference style, and the two lists go to FormulaDiff. Shapes use the R1C1 style at the formula's
 * own cell, while the as-written diff uses the A1 style. Text that does not parse yields nothing
 * instead of an exception.
 */
#include "Audit/Formula/FormulaShape.hpp"

#include <algorithm>

#include "Audit/Formula/FormulaIntel.hpp"
#include "DiduzCore/Formula/Parser.hpp"

namespace Audit {

using DiduzCore::CellRef;
using DiduzCore::Expr;
using DiduzCore::FormulaSyntax;

namespace {

// Turns a ParseError into an empty result; any other exception still reaches the caller.
std::optional<Expr> tryParse(std::string_view text, const FormulaSyntax& syntax) {
    try {
        return DiduzCore::FormulaParser::parse(text, syntax);
    } catch (const DiduzCore::ParseError&) {
        return std::nullopt;
    }
}

std::vector<std::string> tokensOf(const Expr& e, const RefStyle& style) {
    std::vector<std::string> out;
    FormulaIntel::flatten(e, style, out);
    return out;
}

}  // namespace

// References are taken relative to `at`: =A1*2 in B1 and =A2*2 in B2 both point one cell left and
// so give one shape.
FormulaShape::FormulaShape(const Expr& expr, CellRef at) : tokens(tokensOf(expr, RefStyle::r1c1(at))) {
    for (const auto& t : tokens) r1c1 += t;
}

std::optional<FormulaShape> FormulaShape::fromFormula(std::string_view formula, CellRef at,
                                                      const FormulaSyntax& syntax) {
    auto expr = tryParse(formula, syntax);
    if (!expr) return std::nullopt;
    return FormulaShape(*expr, at);
}

FormulaDiff FormulaShape::diff(const FormulaShape& old, const FormulaShape& now) {
    return FormulaDiff(old.tokens, now.tokens);
}

bool operator==(const FormulaShape& a, const FormulaShape& b) {
    auto same = [](const std::string& x, const std::string& y) {
        return x == y || DiduzCore::unicodeTextEqual(x, y);
    };
    return a.tokens.size() == b.tokens.size() &&
           std::equal(a.tokens.begin(), a.tokens.end(), b.tokens.begin(), same) && same(a.r1c1, b.r1c1);
}

// Equal shapes must hash alike, so this uses unicodeTextHash and not a byte hash: operator== also
// accepts tokens that differ in bytes but satisfy unicodeTextEqual.
std::size_t FormulaShape::hash() const {
    std::size_t h = tokens.size();
    for (const auto& t : tokens) h = h * 31 + DiduzCore::unicodeTextHash(t);
    return h * 31 + DiduzCore::unicodeTextHash(r1c1);
}

void to_json(nlohmann::ordered_json& j, const FormulaShape& s) {
    j = nlohmann::ordered_json{{"tokens", s.tokens}, {"r1c1", s.r1c1}};
}

// A missing key or a wrong type throws. `r1c1` is taken as stored, not rebuilt from the tokens.
void from_json(const nlohmann::ordered_json& j, FormulaShape& s) {
    s.tokens = j.at("tokens").get<std::vector<std::string>>();
    s.r1c1 = j.at("r1c1").get<std::string>();
}

namespace FormulaComparison {

std::optional<FormulaDiff> diff(std::string_view old, std::string_view now, const FormulaSyntax& syntax) {
    auto a = tryParse(old, syntax);
    if (!a) return std::nullopt;
    auto b = tryParse(now, syntax);
    if (!b) return std::nullopt;
    return diff(*a, *b);
}

std::optional<FormulaDiff> relativeDiff(std::string_view old, CellRef oldAt, std::string_view now, CellRef nowAt,
                                        const FormulaSyntax& syntax) {
    auto a = tryParse(old, syntax);
    if (!a) return std::nullopt;
    auto shape = FormulaShape::fromFormula(now, nowAt, syntax);
    if (!shape) return std::nullopt;
    // Each side is flattened against its own cell, so a formula moved without change compares as
    // equal tokens.
    return FormulaDiff(tokensOf(*a, RefStyle::r1c1(oldAt)), shape->tokens);
}

FormulaDiff diff(const Expr& old, const Expr& now) {
    return FormulaDiff(tokensOf(old, RefStyle::a1()), tokensOf(now, RefStyle::a1()));
}

}  // namespace FormulaComparison

}  // namespace Audit
