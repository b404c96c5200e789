#pragma once

// Formulas between the model's canonical form and the file form of OOXML packages: the "_xlfn."
// prefixes of later functions, "_xlpm." on LAMBDA and LET parameters and on calls of them, "_xlop." on
// optional LAMBDA parameters ([b] in the model), ANCHORARRAY for spill references and SINGLE for implicit
// intersection.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "DiduzCore/Model/AST.hpp"

namespace DiduzIO::FormulaCompat {

/// Formula texts read from files longer than this many characters are refused as unreadable.
inline constexpr std::int64_t maxFileFormulaLength = 8'192;

const std::set<std::string, std::less<>>& futureFunctions();
const std::set<std::string, std::less<>>& worksheetPrefixed();
const std::set<std::string, std::less<>>& dynamicArrayFunctions();
const std::set<std::string, std::less<>>& engineSpecialForms();

/// "_xlfn._xlws.", "_xlfn." or "" for an upper-case function name.
std::string_view filePrefix(std::string_view name);
/// The tree in file form; `params` holds the upper-case LAMBDA/LET names in scope.
DiduzCore::Expr toFile(const DiduzCore::Expr& expr, const std::set<std::string>& params = {});
/// The upper-case names that the LET and LAMBDA calls of a model-form tree declare: a call of one of
/// them calls the LAMBDA it is bound to, not a function of that name.
std::set<std::string> boundNames(const DiduzCore::Expr& expr);
/// toFile printed in the canonical syntax.
std::string fileText(const DiduzCore::Expr& expr);
/// Appends fileText(expr) to `into`; a tree that toFile would leave as it is is printed without a copy.
void appendFileText(const DiduzCore::Expr& expr, std::string& into);
/// The same, for a caller that knows whether toFile changes the tree (SaveFacts::changesInFileForm).
void appendFileText(const DiduzCore::Expr& expr, bool changesInFileForm, std::string& into);
/// The file form of canonical text; the input unchanged when it does not parse.
std::string fileTextFromCanonical(std::string_view canonical);
/// The model form of a tree parsed from file text.
DiduzCore::Expr fromFile(const DiduzCore::Expr& expr);
/// The tree with each call of a function in `unknown` (upper-case names this program lacks) named as
/// `text`, the file text it was parsed from, prefixed it ("_xlfn.FUTUREFN", "_xll.ADDIN"): the parser
/// drops the prefix, and a save could not tell the prefix of a function it does not know from none (a
/// macro function has none), so the name keeps it and is written back as it came. A call written without
/// a prefix, and one of a name that filePrefix gives a prefix of its own, stays as it is.
DiduzCore::Expr withFilePrefixes(const DiduzCore::Expr& expr, std::string_view text,
                                 const std::set<std::string, std::less<>>& unknown);
/// The same for every call the text writes with a prefix: for a text printed from the model, where only
/// such names keep one (the native document's formulas).
DiduzCore::Expr withFilePrefixes(const DiduzCore::Expr& expr, std::string_view text);
/// Parses file-form text (no "="). Throws DiduzCore::ParseError, also for a text longer than
/// maxFileFormulaLength characters.
DiduzCore::Expr parseFileFormula(std::string_view text);
/// The canonical text of file-form text; the input unchanged when it does not parse.
std::string canonicalText(std::string_view text);
/// What the writer needs to know of a formula's tree, from one walk of it.
struct SaveFacts {
    bool spills = false;             // a dynamic-array formula (isDynamicArrayFormula)
    bool changesInFileForm = false;  // toFile rewrites something in it (a prefixed call, a spill, an @)
    // It holds a range, a structured reference or an implied intersection; without any,
    // ImpliedIntersection::plainForm gives the tree itself.
    bool mayIntersect = false;
};
SaveFacts saveFacts(const DiduzCore::Expr& expr);
/// Whether the formula spills.
bool isDynamicArrayFormula(const DiduzCore::Expr& expr);

}  // namespace DiduzIO::FormulaCompat
