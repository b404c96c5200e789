/*
 * Checks defined names and their formulas, and rewrites formulas so that their cell references are
 * absolute. The name check works on code points and then on the whole text; the two formula
 * functions rely on the canonical parser and treat its ParseError as an answer, not a failure.
 */
#include "DiduzIO/Support/DefinedNameRule.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

bool isValidDefinedName(std::string_view name) {
    // The limit counts UTF-16 units, so a character outside the Basic Multilingual Plane uses two
    // of the 255.
    if (name.empty() || Platform::utf16Length(name) > 255) return false;
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(name.size());
    bool first = true;
    while (i < n) {
        UChar32 c;
        U8_NEXT(name.data(), i, n, c);
        if (c < 0) return false;  // not UTF-8
        const auto mask = U_GET_GC_MASK(c);
        // Marks are grouped with letters and so pass in first place too; numbers, "." and "?" pass
        // only after it.
        const bool letter = (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
        const bool special = c == '\\' || c == '_';
        if (first && !letter && !special) return false;
        if (!letter && !special && c != '.' && c != '?' && !(mask & U_GC_N_MASK)) return false;
        first = false;
    }
    // Rejected only when the cell reference takes up the whole name; with text left in rest, the
    // name goes on to the last test.
    if (auto cell = DiduzCore::A1::parseCell(name); cell && cell->rest.empty()) return false;
    std::string upper(name);
    // Folding ASCII letters is enough for the four reserved words, so "r" and "True" are refused
    // as well.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper != "R" && upper != "C" && upper != "TRUE" && upper != "FALSE";
}

bool isDefinedNameFormula(std::string_view formula) {
    if (formula.empty()) return false;
    try {
        DiduzCore::FormulaParser::parse(std::string(formula), DiduzCore::FormulaSyntax::canonical);
        return true;
    } catch (const DiduzCore::ParseError&) {
        return false;
    }
}

std::string fixedAtBase(const std::string& formula) {
    using DiduzCore::Expr;
    Expr expr;
    try {
        expr = DiduzCore::FormulaParser::parse(formula, DiduzCore::FormulaSyntax::canonical);
    } catch (const DiduzCore::ParseError&) {
        return formula;
    }
    // Rebuilds the tree with single cells and cell ranges fixed on both axes: A1 becomes $A$1, and
    // A1:$B2 becomes $A$1:$B$2. Ranges of other kinds and all other nodes come back as they are.
    return expr
        .map([](const Expr& node) {
            if (const auto* c = node.getIf<Expr::Cell>()) {
                DiduzCore::CellAddr fixed = c->addr;
                fixed.absRow = fixed.absCol = true;
                return Expr::cell(c->sheet, fixed);
            }
            if (const auto* r = node.getIf<Expr::Range>(); r && r->range.kind == DiduzCore::RangeKind::cells) {
                DiduzCore::RangeExpr fixed = r->range;
                fixed.a.absRow = fixed.a.absCol = fixed.b.absRow = fixed.b.absCol = true;
                return Expr::range(fixed);
            }
            return node;
        })
        .formulaText();
}

}  // namespace DiduzIO
