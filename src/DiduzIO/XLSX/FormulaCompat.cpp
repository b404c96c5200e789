#include "DiduzIO/XLSX/FormulaCompat.hpp"

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Formula/LambdaParameter.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzIO/ODS/OpenFormula.hpp"
#include "DiduzIO/XLSX/Detail/Text.hpp"

namespace DiduzIO::FormulaCompat {

using DiduzCore::Expr;
using XLSXDetail::asciiUpper;

namespace {

std::int64_t characters(std::string_view s) {
    std::int64_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool unqualifiedName(const Expr& e) {
    const auto* n = e.getIf<Expr::Name>();
    return n && !n->sheet;
}

// The parameter names in scope: upper case, each with the spelling it was declared with.
using Scope = std::map<std::string, std::string, std::less<>>;

Expr inFileForm(const Expr& e, const Scope& params);

std::vector<Expr> mapAll(const std::vector<Expr>& items, const Scope& params) {
    std::vector<Expr> out;
    out.reserve(items.size());
    for (const auto& i : items) out.push_back(inFileForm(i, params));
    return out;
}

// "_xlpm." and "_xlop." in any letter case.
bool hasPrefix(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

const std::set<std::string, std::less<>>& futureFunctions() {
    static const std::set<std::string, std::less<>> names = {
        "AGGREGATE", "BETA.DIST", "BETA.INV", "BINOM.DIST", "BINOM.INV", "CEILING.PRECISE", "CHISQ.DIST",
        "CHISQ.DIST.RT", "CHISQ.INV", "CHISQ.INV.RT", "CHISQ.TEST", "CONFIDENCE.NORM", "CONFIDENCE.T",
        "COVARIANCE.P", "COVARIANCE.S", "ERF.PRECISE", "ERFC.PRECISE", "EXPON.DIST", "F.DIST", "F.DIST.RT",
        "F.INV", "F.INV.RT", "F.TEST", "FLOOR.PRECISE", "GAMMA.DIST", "GAMMA.INV", "GAMMALN.PRECISE",
        "HYPGEOM.DIST", "LOGNORM.DIST", "LOGNORM.INV", "MODE.MULT", "MODE.SNGL", "NEGBINOM.DIST",
        "NORM.DIST", "NORM.INV", "NORM.S.DIST", "NORM.S.INV", "PERCENTILE.EXC",
        "PERCENTILE.INC", "PERCENTRANK.EXC", "PERCENTRANK.INC", "POISSON.DIST", "QUARTILE.EXC",
        "QUARTILE.INC", "RANK.AVG", "RANK.EQ", "STDEV.P", "STDEV.S", "T.DIST", "T.DIST.2T", "T.DIST.RT",
        "T.INV", "T.INV.2T", "T.TEST", "VAR.P", "VAR.S", "WEIBULL.DIST", "Z.TEST", "ACOT",
        "ACOTH", "ARABIC", "BASE", "BINOM.DIST.RANGE", "BITAND", "BITLSHIFT", "BITOR", "BITRSHIFT", "BITXOR",
        "CEILING.MATH", "COMBINA", "COT", "COTH", "CSC", "CSCH", "DAYS", "DECIMAL", "ENCODEURL", "FILTERXML",
        "FLOOR.MATH", "FORMULATEXT", "GAMMA", "GAUSS", "IFNA", "ISFORMULA", "ISOWEEKNUM", "MUNIT", "NUMBERVALUE",
        "PDURATION", "PERMUTATIONA", "PHI", "RRI", "SEC", "SECH", "SHEET", "SHEETS", "SKEW.P", "UNICHAR",
        "UNICODE", "WEBSERVICE", "XOR", "CONCAT", "FORECAST.ETS", "FORECAST.ETS.CONFINT",
        "FORECAST.ETS.SEASONALITY", "FORECAST.ETS.STAT", "FORECAST.LINEAR", "IFS", "MAXIFS", "MINIFS",
        "SWITCH", "TEXTJOIN", "ARRAYTOTEXT", "BYCOL", "BYROW", "CHOOSECOLS", "CHOOSEROWS", "DROP", "EXPAND",
        "HSTACK", "IMAGE", "ISOMITTED", "LAMBDA", "LET", "MAKEARRAY", "MAP", "RANDARRAY", "REDUCE", "SCAN",
        "SEQUENCE", "SORTBY", "STOCKHISTORY", "TAKE", "TEXTAFTER", "TEXTBEFORE", "TEXTSPLIT", "TOCOL",
        "TOROW", "UNIQUE", "VALUETOTEXT", "VSTACK", "WRAPCOLS", "WRAPROWS", "XLOOKUP", "XMATCH", "GROUPBY",
        "PIVOTBY", "PERCENTOF", "REGEXTEST", "REGEXEXTRACT", "REGEXREPLACE", "TRIMRANGE", "TRANSLATE",
        "DETECTLANGUAGE"};
    return names;
}

const std::set<std::string, std::less<>>& worksheetPrefixed() {
    static const std::set<std::string, std::less<>> names = {"FILTER", "SORT"};
    return names;
}

const std::set<std::string, std::less<>>& dynamicArrayFunctions() {
    return DiduzCore::ImpliedIntersection::arrayFunctions();
}

const std::set<std::string, std::less<>>& engineSpecialForms() {
    static const std::set<std::string, std::less<>> names = {"IF",     "IFERROR", "IFNA", "IFS",
                                                             "SWITCH", "CHOOSE",  "LET",  "LAMBDA"};
    return names;
}

namespace {

// The name sets hashed, for the lookups made for every call node of a save (the ordered sets above
// stay the public lists).
using NameSet = std::unordered_set<std::string_view>;

NameSet hashed(const std::set<std::string, std::less<>>& names) { return NameSet(names.begin(), names.end()); }

const NameSet& futureSet() {
    static const NameSet set = hashed(futureFunctions());
    return set;
}
const NameSet& worksheetSet() {
    static const NameSet set = hashed(worksheetPrefixed());
    return set;
}
// What a call's name means to a save, found in one lookup: whether the name takes a prefix in files
// (filePrefix) and whether the function returns a dynamic array.
struct CallName {
    bool prefixed = false;
    bool dynamic = false;
};
const std::unordered_map<std::string_view, CallName>& callNames() {
    static const auto names = [] {
        std::unordered_map<std::string_view, CallName> m;
        for (const auto& n : futureFunctions()) m[n].prefixed = true;
        for (const auto& n : worksheetPrefixed()) m[n].prefixed = true;
        for (const auto& n : dynamicArrayFunctions()) m[n].dynamic = true;
        return m;
    }();
    return names;
}

// Whether toFile rewrites anything in the tree: a call that takes a prefix (LAMBDA and LET among them,
// the only calls that put parameter names in scope), a spill reference or an implicit intersection.
// Most formulas need none of that, and are printed as they are instead of rebuilt first.
bool changesInFileForm(const Expr& e) {
    auto any = [](const std::vector<Expr>& items) {
        for (const Expr& item : items)
            if (changesInFileForm(item)) return true;
        return false;
    };
    switch (e.kind()) {
        case Expr::Kind::spill:
        case Expr::Kind::implicit: return true;
        case Expr::Kind::call: {
            const auto& c = e.as<Expr::Call>();
            return !filePrefix(c.name).empty() || any(c.args);
        }
        case Expr::Kind::array:
            for (const auto& row : e.as<Expr::Array>().rows)
                if (any(row)) return true;
            return false;
        case Expr::Kind::unary: return changesInFileForm(e.as<Expr::Unary>().operand);
        case Expr::Kind::percent: return changesInFileForm(e.as<Expr::Percent>().operand);
        case Expr::Kind::paren: return changesInFileForm(e.as<Expr::Paren>().operand);
        case Expr::Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            return changesInFileForm(b.lhs) || changesInFileForm(b.rhs);
        }
        case Expr::Kind::invoke: {
            const auto& v = e.as<Expr::Invoke>();
            return changesInFileForm(v.callee) || any(v.args);
        }
        default: return false;
    }
}

}  // namespace

std::string_view filePrefix(std::string_view name) {
    if (worksheetSet().contains(name)) return "_xlfn._xlws.";
    if (futureSet().contains(name)) return "_xlfn.";
    return {};
}

namespace {

// The rebuild of toFile. A call of a name in scope (a LAMBDA that LET bound, or a parameter that is one)
// is written "_xlpm." + its name as it was declared, and an optional parameter ([b]) as "_xlop.b", as
// Excel writes them: Excel reads a call head without the prefix as a function of the workbook, and a
// parameter without "_xlop." as one that every call must pass.
Expr inFileForm(const Expr& e, const Scope& params) {
    switch (e.kind()) {
        case Expr::Kind::name: {
            const auto& n = e.as<Expr::Name>();
            if (!n.sheet && params.contains(asciiUpper(n.name))) return Expr::name("_xlpm." + n.name);
            return e;
        }
        case Expr::Kind::array: {
            std::vector<std::vector<Expr>> rows;
            for (const auto& row : e.as<Expr::Array>().rows) rows.push_back(mapAll(row, params));
            return Expr::array(std::move(rows));
        }
        case Expr::Kind::unary: {
            const auto& u = e.as<Expr::Unary>();
            return Expr::unary(u.op, inFileForm(u.operand, params));
        }
        case Expr::Kind::percent: return Expr::percent(inFileForm(e.as<Expr::Percent>().operand, params));
        case Expr::Kind::paren: return Expr::paren(inFileForm(e.as<Expr::Paren>().operand, params));
        case Expr::Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            return Expr::binary(b.op, inFileForm(b.lhs, params), inFileForm(b.rhs, params));
        }
        case Expr::Kind::call: {
            const auto& c = e.as<Expr::Call>();
            Scope scope = params;
            const bool lambda = c.name == "LAMBDA";
            if (lambda && !c.args.empty()) {
                for (std::size_t i = 0; i + 1 < c.args.size(); ++i)
                    if (const std::string* p = DiduzCore::lambdaParameter(c.args[i])) scope.insert_or_assign(asciiUpper(*p), *p);
            } else if (c.name == "LET" && c.args.size() >= 3) {
                for (std::size_t i = 0; i + 1 < c.args.size(); i += 2)
                    if (unqualifiedName(c.args[i])) {
                        const std::string& p = c.args[i].as<Expr::Name>().name;
                        scope.insert_or_assign(asciiUpper(p), p);
                    }
            }
            std::vector<Expr> args = mapAll(c.args, scope);
            if (lambda)
                for (std::size_t i = 0; i + 1 < c.args.size(); ++i)
                    if (DiduzCore::isOptionalParameter(c.args[i]))
                        args[i] = Expr::name("_xlop." + *DiduzCore::lambdaParameter(c.args[i]));
            // The evaluator takes its special forms before any binding of the same name.
            if (const auto bound = params.find(c.name); bound != params.end() && !engineSpecialForms().contains(c.name))
                return Expr::call("_xlpm." + bound->second, std::move(args));
            return Expr::call(std::string(filePrefix(c.name)) + c.name, std::move(args));
        }
        case Expr::Kind::invoke: {
            const auto& v = e.as<Expr::Invoke>();
            return Expr::invoke(inFileForm(v.callee, params), mapAll(v.args, params));
        }
        case Expr::Kind::spill: return Expr::call("_xlfn.ANCHORARRAY", {inFileForm(e.as<Expr::Spill>().operand, params)});
        case Expr::Kind::implicit:
            return Expr::call("_xlfn.SINGLE", {inFileForm(e.as<Expr::Implicit>().operand, params)});
        default: return e;
    }
}

void collectBound(const Expr& e, std::set<std::string>& names) {
    e.walk([&names](const Expr& node) {
        const auto* c = node.getIf<Expr::Call>();
        if (!c) return;
        if (c->name == "LAMBDA") {
            for (std::size_t i = 0; i + 1 < c->args.size(); ++i)
                if (const std::string* p = DiduzCore::lambdaParameter(c->args[i])) names.insert(asciiUpper(*p));
        } else if (c->name == "LET" && c->args.size() >= 3) {
            for (std::size_t i = 0; i + 1 < c->args.size(); i += 2)
                if (unqualifiedName(c->args[i])) names.insert(asciiUpper(c->args[i].as<Expr::Name>().name));
        }
    });
}

}  // namespace

Expr toFile(const Expr& e, const std::set<std::string>& params) {
    Scope scope;
    for (const std::string& p : params) scope.emplace(p, p);
    return inFileForm(e, scope);
}

std::set<std::string> boundNames(const Expr& expr) {
    std::set<std::string> names;
    collectBound(expr, names);
    return names;
}

void appendFileText(const Expr& expr, std::string& into) { appendFileText(expr, changesInFileForm(expr), into); }

void appendFileText(const Expr& expr, bool changes, std::string& into) {
    const DiduzCore::FormulaPrinter printer(DiduzCore::FormulaSyntax::canonical);
    if (changes) printer.write(toFile(expr), into);
    else printer.write(expr, into);
}

std::string fileText(const Expr& expr) {
    std::string text;
    text.reserve(32);
    appendFileText(expr, text);
    return text;
}

std::string fileTextFromCanonical(std::string_view canonical) {
    try {
        return fileText(DiduzCore::FormulaParser::parse(canonical, DiduzCore::FormulaSyntax::canonical));
    } catch (const DiduzCore::ParseError&) {
        return std::string(canonical);
    }
}

Expr fromFile(const Expr& expr) {
    return expr.map([](const Expr& e) -> Expr {
        if (const auto* n = e.getIf<Expr::Name>()) {
            if (hasPrefix(n->name, "_xlpm.")) return Expr::name(n->name.substr(6), n->sheet);
            // An optional LAMBDA parameter, declared "_xlop.b": [b] here.
            if (hasPrefix(n->name, "_xlop.") && !n->sheet) return DiduzCore::optionalParameter(n->name.substr(6));
        } else if (const auto* c = e.getIf<Expr::Call>()) {
            if (c->name == "ANCHORARRAY" && c->args.size() == 1 && c->args[0].is(Expr::Kind::cell))
                return Expr::spill(c->args[0]);
            if (c->name == "SINGLE" && c->args.size() == 1) return Expr::implicit(c->args[0]);
            // A call of a LAMBDA bound to a name by LET or passed as a parameter: "_xlpm.area(D1,E1)",
            // whose name the parser has upper-cased.
            if (c->name.starts_with("_XLPM.") && c->name.size() > 6)
                return Expr::call(c->name.substr(6), c->args);
        }
        return e;
    });
}

namespace {

bool isNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '\\' || c >= 0x80;
}

Expr prefixed(const Expr& expr, std::string_view text, const std::set<std::string, std::less<>>* unknown) {
    // The prefixes as the text writes them, by the stored name of the function they precede: every name
    // that starts with "_xl" and opens a call, outside text in double quotes.
    std::map<std::string, std::string, std::less<>> prefixes;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted || c != '_' || (i > 0 && isNameByte(static_cast<unsigned char>(text[i - 1])))) continue;
        std::size_t end = i;
        while (end < text.size() && isNameByte(static_cast<unsigned char>(text[end]))) ++end;
        const std::string_view token = text.substr(i, end - i);
        if (end < text.size() && text[end] == '(' && hasPrefix(token, "_xl")) {
            const std::string name = DiduzCore::FormulaParser::canonicalFunctionName(token);
            // A function the writer prefixes itself (filePrefix) is stored as the parser leaves it.
            if (name.size() < token.size() && (!unknown || unknown->contains(name)) && filePrefix(name).empty())
                prefixes.try_emplace(name, token.substr(0, token.size() - name.size()));
        }
        i = end > i ? end - 1 : i;
    }
    if (prefixes.empty()) return expr;
    return expr.map([&prefixes](const Expr& e) -> Expr {
        if (const auto* c = e.getIf<Expr::Call>())
            if (const auto it = prefixes.find(c->name); it != prefixes.end()) return Expr::call(it->second + c->name, c->args);
        return e;
    });
}

}  // namespace

Expr withFilePrefixes(const Expr& expr, std::string_view text, const std::set<std::string, std::less<>>& unknown) {
    return unknown.empty() ? expr : prefixed(expr, text, &unknown);
}

Expr withFilePrefixes(const Expr& expr, std::string_view text) {
    return text.find('_') == std::string_view::npos ? expr : prefixed(expr, text, nullptr);
}

namespace {

// The text without the workbook index 0, which some producers write for the workbook itself: [0]!Rate is
// its name Rate, [0]Data!A1 and '[0]My data'!A1 cells of its own sheets. Only an index that starts a
// reference is taken (not a column of a structured reference, Table[[#Data],[0]]), and text between
// double quotes stays as it is.
std::string withoutOwnWorkbook(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '[' && text.substr(i, 3) == "[0]" && i + 3 < text.size() &&
            (out.empty() || (!isNameByte(static_cast<unsigned char>(out.back())) && out.back() != '[' &&
                             out.back() != ']'))) {
            const unsigned char next = static_cast<unsigned char>(text[i + 3]);
            if (next == '!') {
                i += 3;  // "[0]!" before a name
                continue;
            }
            if (isNameByte(next) && !(next >= '0' && next <= '9')) {
                i += 2;  // "[0]" before a sheet name
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

Expr parseFileFormula(std::string_view fileText) {
    if (characters(fileText) > maxFileFormulaLength)
        throw DiduzCore::ParseError("the formula is longer than 8,192 characters", 0);
    std::string own;
    if (fileText.find("[0]") != std::string_view::npos) own = withoutOwnWorkbook(fileText);
    const std::string_view text = own.empty() ? fileText : std::string_view(own);
    Expr parsed = DiduzIO::OpenFormula::libreOfficeForms(
        DiduzCore::FormulaParser::parse(text, DiduzCore::FormulaSyntax::canonical), text);
    if (text.find("_xl") != std::string_view::npos || text.find("ANCHORARRAY") != std::string_view::npos ||
        text.find("SINGLE(") != std::string_view::npos)
        return fromFile(parsed);
    return parsed;
}

std::string canonicalText(std::string_view text) {
    try {
        return parseFileFormula(text).formulaText(DiduzCore::FormulaSyntax::canonical);
    } catch (const DiduzCore::ParseError&) {
        return std::string(text);
    }
}

namespace {

// The walk of saveFacts. `top`: on the formula's own chain of operators and parentheses, where a call of
// a dynamic-array function, a spill reference or an array of several items makes the formula spill.
void gatherFacts(const Expr& e, bool top, SaveFacts& facts) {
    auto all = [&facts](const std::vector<Expr>& items) {
        for (const Expr& item : items) gatherFacts(item, false, facts);
    };
    switch (e.kind()) {
        case Expr::Kind::spill:
            facts.spills = facts.spills || top;
            facts.changesInFileForm = true;
            return;
        case Expr::Kind::implicit:
            facts.changesInFileForm = true;
            facts.mayIntersect = true;
            return;
        case Expr::Kind::range:
        case Expr::Kind::structured: facts.mayIntersect = true; return;
        case Expr::Kind::array: {
            const auto& rows = e.as<Expr::Array>().rows;
            facts.spills = facts.spills || (top && (rows.size() > 1 || (rows.size() == 1 && rows[0].size() > 1)));
            for (const auto& row : rows) all(row);
            return;
        }
        case Expr::Kind::call: {
            const auto& c = e.as<Expr::Call>();
            if (const auto it = callNames().find(c.name); it != callNames().end()) {
                facts.spills = facts.spills || (top && it->second.dynamic);
                facts.changesInFileForm = facts.changesInFileForm || it->second.prefixed;
            }
            all(c.args);
            return;
        }
        case Expr::Kind::unary: gatherFacts(e.as<Expr::Unary>().operand, top, facts); return;
        case Expr::Kind::percent: gatherFacts(e.as<Expr::Percent>().operand, top, facts); return;
        case Expr::Kind::paren: gatherFacts(e.as<Expr::Paren>().operand, top, facts); return;
        case Expr::Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            const bool range = b.op == DiduzCore::BinOp::range;
            facts.mayIntersect = facts.mayIntersect || range;
            gatherFacts(b.lhs, top && !range, facts);
            gatherFacts(b.rhs, top && !range, facts);
            return;
        }
        case Expr::Kind::invoke: {
            const auto& v = e.as<Expr::Invoke>();
            gatherFacts(v.callee, false, facts);
            all(v.args);
            return;
        }
        default: return;
    }
}

}  // namespace

SaveFacts saveFacts(const Expr& expr) {
    SaveFacts facts;
    gatherFacts(expr, true, facts);
    return facts;
}

bool isDynamicArrayFormula(const Expr& expr) { return saveFacts(expr).spills; }

}  // namespace DiduzIO::FormulaCompat
