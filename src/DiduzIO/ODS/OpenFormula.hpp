#pragma once

// Formulas of OpenDocument spreadsheets ("of:=SUM([.A1:.B2])") to and from the canonical formula
// syntax. Reading is a text-to-text rewrite whose result the formula parser reads; writing prints the
// expression tree directly. Neither direction makes messages: a failure is an absent result, and the
// callers report it. Every function is pure and callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Model/AST.hpp"

namespace DiduzIO::OpenFormula {

// The function names written with the prefix "COM.MICROSOFT." (the dotted newer functions and a few
// others that OpenFormula does not name); built once, on first use, safely from any thread.
const std::unordered_set<std::string>& microsoftPrefixed();

// Canonical formula text (without "=") of the text of a "table:formula" attribute or of a named
// expression: the namespaces "of" and "oooc" are translated, "msoxl" is taken as it stands (leading
// "=" removed), any other namespace, a missing "=", references that cannot be converted, reference
// union "~", intersection "!" and "|" outside array braces give nothing.
std::optional<std::string> toCanonical(std::string_view text);

// Canonical reference text of one OpenFormula reference without its brackets (".A1",
// "$Sheet1.$A$1:.$B$5"); nothing for external references, three-dimensional ranges, more than two
// parts or an empty cell part. A reference containing "#REF!" gives "#REF!".
std::optional<std::string> convertReference(std::string_view text);

// Canonical reference of the place a link inside the document names, the text after its "#" in OpenDocument's
// syntax ("Sheet2.A1", "'Q 1'.B2:C4", "$Sheet1.$A$1:.$B$5"); nothing when the text is no sheet-qualified cell
// or range (a bookmark, a name, or a reference already written with "!"), which stays as written.
std::optional<std::string> linkPlace(std::string_view text);

// Cell ranges that span every row with absolute rows become column ranges; those spanning every
// column with absolute columns become row ranges (the forms the writer gives such ranges).
DiduzCore::Expr normalizeFullRanges(const DiduzCore::Expr& expr);

// OpenFormula's statistical functions in the model's names: the LEGACY. forms are the right-tailed
// functions of the same name here (LEGACY.FDIST is FDIST); FDIST, FINV, CHISQDIST and CHISQINV are the
// left-tailed F.DIST, F.INV, CHISQ.DIST and CHISQ.INV (a missing "cumulative" is TRUE). LibreOffice's further
// optional arguments (BETADIST's, HYPGEOMDIST's and LOGNORMDIST's "cumulative") take the function of that
// meaning (BETA.DIST, HYPGEOM.DIST, LOGNORM.DIST), and arguments it may leave out that the model's function
// requires get OpenFormula's defaults (GAMMADIST, NORMDIST, POISSON, LOGINV, LOGNORMDIST, INDEX). `canonical`
// is the formula's text, to skip the walk for formulas that call none of them.
DiduzCore::Expr modelFunctions(const DiduzCore::Expr& expr, std::string_view canonical);
// What LibreOffice keeps of its own functions when it writes another syntax: the argument lists of
// modelFunctions (its .xlsx files hold BETADIST with six arguments and INDEX with one) and its left-tailed
// CHISQDIST and CHISQINV, names no other program gives a function. FDIST and FINV are left alone: elsewhere
// they are the right-tailed functions. `text` is the formula's text, to skip the walk for formulas that call
// none of them.
DiduzCore::Expr libreOfficeForms(const DiduzCore::Expr& expr, std::string_view text);
// The OpenFormula name of a function of the model: the LEGACY. form of a right-tailed one, else nothing.
std::optional<std::string_view> legacyName(std::string_view name);

// Appends the OpenFormula text of the expression; false as soon as a node cannot be written (the
// output then holds partial text, which callers discard).
bool write(const DiduzCore::Expr& expr, std::string& out);
// "of:=" and the text of `write`, or nothing.
std::optional<std::string> fromExpr(const DiduzCore::Expr& expr);
// False exactly when `write` would fail: spill, calc and circular error literals, sheet-scoped names,
// structured references, LAMBDA calls, invocations and spill references.
bool isExpressible(const DiduzCore::Expr& expr);

// How a cell's formula is stored: OpenDocument readers intersect the ranges of a plain formula where one value
// is taken, so a formula is written plain (its intersections in such places left out, as the reader puts them
// back) when that means what it means here, and in array form (a one-cell matrix) otherwise.
struct CellFormula {
    DiduzCore::Expr expr;  // the tree to write
    bool arrayForm = false;
    bool dropsIntersection = false;  // the tree holds an intersection that OpenFormula cannot mark
};
CellFormula cellFormula(const DiduzCore::Expr& expr, DiduzCore::ImpliedIntersection& intersections);

// The sheet-name form inside written references: quoted when empty, when it holds anything but "_",
// letters, marks and numbers, or when it begins with a numeric character.
std::string quoteSheet(std::string_view name);
// "$" markers, column letters and 1-based row of one corner.
std::string cell(const DiduzCore::CellAddr& addr);
// A number inside a formula: integers plainly, others shortest, with "E" exponents below 0.0001 and
// from 9e18.
std::string numberText(double x);

}  // namespace DiduzIO::OpenFormula
