// The plain-English side of the formula explainer: phrases, descriptions, function notes and the table
// of special forms.

#include <mutex>

#include "Audit/Formula/FormulaExplainer.hpp"

namespace Audit {

using DiduzCore::BinOp;
using DiduzCore::Expr;

namespace {

// Three arguments read "A1, B1 and 2": the last gap gets "and", earlier ones a comma. An empty
// list still yields a word, so a phrase such as "the sum of" never ends in mid-air.
std::string list(const std::vector<Expr>& args) {
    if (args.empty()) return "nothing";
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += i + 1 == args.size() ? " and " : ", ";
        out += FormulaExplainer::phrase(args[i]);
    }
    return out;
}

// Each word carries its own spaces on both sides, so the caller joins operands without adding any.
std::string_view binaryWord(BinOp op) {
    switch (op) {
        case BinOp::add: return " plus ";
        case BinOp::sub: return " minus ";
        case BinOp::mul: return " multiplied by ";
        case BinOp::div: return " divided by ";
        case BinOp::pow: return " raised to the power ";
        case BinOp::concat: return " joined with ";
        case BinOp::eq: return " equals ";
        case BinOp::ne: return " is not equal to ";
        case BinOp::lt: return " is less than ";
        case BinOp::le: return " is at most ";
        case BinOp::gt: return " is greater than ";
        case BinOp::ge: return " is at least ";
        case BinOp::range: return " to ";
    }
    return " ";
}

// Special wording needs both the exact name, in capitals, and a fitting argument count. Anything
// else falls through to the plain call form at the end, so ABS with two arguments reads "ABS(1,
// 2)". Arguments are phrased recursively in either case.
std::string callPhrase(const Expr::Call& c) {
    const auto& a = c.args;
    const auto P = [](const Expr& e) { return FormulaExplainer::phrase(e); };
    // With two arguments the missing branch is spelled out as FALSE: IF(A1>0,1) reads "if A1 is
    // greater than 0 then 1, otherwise FALSE". Arguments after the third are left out of the
    // phrase.
    if (c.name == "IF" && a.size() >= 2)
        return "if " + P(a[0]) + " then " + P(a[1]) + ", otherwise " + (a.size() == 2 ? "FALSE" : P(a[2]));
    if (c.name == "IFERROR" && a.size() == 2) return P(a[0]) + ", or " + P(a[1]) + " if that is an error";
    if (c.name == "IFNA" && a.size() == 2) return P(a[0]) + ", or " + P(a[1]) + " if that is #N/A";
    static const std::map<std::string, std::string, std::less<>> lists = {
        {"SUM", "the sum of "},
        {"AVERAGE", "the average of "},
        {"MIN", "the smallest value in "},
        {"MAX", "the largest value in "},
        {"COUNT", "the count of numbers in "},
        {"COUNTA", "the count of non-empty cells in "},
    };
    // These names take any number of arguments, so no count is checked; SUM without arguments
    // reads "the sum of nothing".
    if (auto it = lists.find(c.name); it != lists.end()) return it->second + list(a);
    if (c.name == "ABS" && a.size() == 1) return "the absolute value of " + P(a[0]);
    if (c.name == "NOT" && a.size() == 1) return "the opposite of " + P(a[0]);
    std::string out = c.name + "(";
    for (std::size_t i = 0; i < a.size(); ++i) out += (i > 0 ? ", " : "") + P(a[i]);
    return out + ")";
}

}  // namespace

// Fallback texts for function notes, consulted when the registry has no entry for a name. Keys are
// matched exactly as the call node spells them. The returned reference stays valid after the call
// because the map is static.
const std::map<std::string, FormulaExplainer::SpecialForm, std::less<>>& FormulaExplainer::specialForms() {
    // A function-local static: built once, safely under concurrent first use.
    static const std::map<std::string, SpecialForm, std::less<>> forms = {
        {"IF",
         {"IF(condition, value_if_true, [value_if_false])",
          "Returns one value when the condition is true and another when it is false."}},
        {"IFERROR",
         {"IFERROR(value, value_if_error)", "Returns the value, or the fallback when the value is an error."}},
        {"IFNA", {"IFNA(value, value_if_na)", "Returns the value, or the fallback when the value is #N/A."}},
        {"IFS",
         {"IFS(condition1, value1, [condition2, value2], \u2026)", "Returns the value of the first condition that is true."}},
        {"SWITCH",
         {"SWITCH(expression, value1, result1, \u2026, [default])",
          "Compares an expression with a list of values and returns the matching result."}},
        {"CHOOSE",
         {"CHOOSE(index, value1, [value2], \u2026)", "Returns the value at the given position in the list."}},
        {"LET",
         {"LET(name1, value1, \u2026, calculation)", "Names intermediate values and uses them in a calculation."}},
        {"LAMBDA", {"LAMBDA([parameter1, \u2026], calculation)", "Defines a custom function."}},
    };
    return forms;
}

// Builds the wording bottom-up, calling itself for operands and going through the call and list
// helpers for arguments. SUM(A1:A3)*2 becomes "the sum of A1:A3 multiplied by 2". The result has
// no capital or full stop, so it can be nested inside a larger phrase.
std::string FormulaExplainer::phrase(const Expr& e) {
    switch (e.kind()) {
        case Expr::Kind::unary: {
            const auto& u = e.as<Expr::Unary>();
            // A unary plus leaves no trace in the wording, since it does not change the value.
            return u.op == DiduzCore::UnaryOp::neg ? "the negative of " + phrase(u.operand) : phrase(u.operand);
        }
        case Expr::Kind::percent: return phrase(e.as<Expr::Percent>().operand) + " percent";
        case Expr::Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            // Handled before the word table because this operator needs words in front of the left
            // operand as well as between the two.
            if (b.op == BinOp::range) return "the range from " + phrase(b.lhs) + " to " + phrase(b.rhs);
            return phrase(b.lhs) + std::string(binaryWord(b.op)) + phrase(b.rhs);
        }
        case Expr::Kind::call: return callPhrase(e.as<Expr::Call>());
        case Expr::Kind::invoke: {
            const auto& i = e.as<Expr::Invoke>();
            // The callee is shown as formula text, not phrased, so an inline LAMBDA stays
            // recognisable as code.
            return "the function " + i.callee.formulaText() + " applied to " + list(i.args);
        }
        case Expr::Kind::spill: return "the spilled range starting at " + phrase(e.as<Expr::Spill>().operand);
        case Expr::Kind::implicit:
            return "the value of " + phrase(e.as<Expr::Implicit>().operand) + " on this row or column";
        case Expr::Kind::paren: return "(" + phrase(e.as<Expr::Paren>().operand) + ")";
        case Expr::Kind::missing: return "nothing";
        // Cells, ranges, literals, names and table references are clearest as written, so they
        // print as formula text. An expression kind added later would land here as well.
        default: return e.formulaText();
    }
}

// Gives one note per distinct name, in the order the walk first meets it, including calls nested
// in arguments.
std::vector<FormulaExplanation::FunctionNote> FormulaExplainer::functionNotes(
    const Expr& expr, const DiduzCore::FunctionRegistry& registry) {
    std::vector<FormulaExplanation::FunctionNote> notes;
    std::set<std::string> met;
    expr.walk([&](const Expr& node) {
        const auto* c = node.getIf<Expr::Call>();
        // The null test must come first, as the insert reads the name. The insert both checks for
        // and records the name, so repeated calls are skipped.
        if (!c || !met.insert(c->name).second) return;
        // This value survives only when both lookups miss, which marks the function as unknown.
        // The registry is asked first, so its text wins over a special form of the same name.
        FormulaExplanation::FunctionNote note{c->name, "", "", false};
        if (auto spec = registry.lookup(c->name)) {
            note = {c->name, spec->signature, spec->summary, true};
        } else if (auto it = specialForms().find(c->name); it != specialForms().end()) {
            note = {c->name, it->second.signature, it->second.summary, true};
        }
        notes.push_back(std::move(note));
    });
    return notes;
}

std::string FormulaExplainer::describe(const Expr& expr, const DiduzCore::FunctionRegistry& registry) {
    return describe(expr, functionNotes(expr, registry));
}

// Takes notes that are already built, so a caller holding them avoids a second walk and lookup. An
// unregistered FOO(1) gives "Returns FOO(1). Functions used: FOO — not a known function."
std::string FormulaExplainer::describe(const Expr& expr,
                                       const std::vector<FormulaExplanation::FunctionNote>& functions) {
    std::string out = "Returns " + phrase(expr) + ".";
    if (functions.empty()) return out;
    out += " Functions used:";
    for (const auto& f : functions) {
        std::string item = f.name;
        if (!f.isKnown)
            item += " \u2014 not a known function.";
        else if (!f.summary.empty())
            item += " \u2014 " + f.summary;
        // Adds a full stop only where the item lacks one, so a summary that ends in one does not
        // get two. The empty test guards back(), which must not be called on an empty string.
        if (item.empty() || item.back() != '.') item += ".";
        out += " " + item;
    }
    return out;
}

}  // namespace Audit
