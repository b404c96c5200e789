/*
 * Inspects a parsed formula without evaluating it, and turns evaluated values into JSON. The
 * analysis walks the expression tree to gather function calls, sheet references and names, checks
 * them against the function registry and, when one is given, the workbook, and returns function
 * records beside a list of problems. The outline renders the same tree as nested JSON under a
 * depth limit and a node budget shared by the whole recursion. Problems are returned as data, so a
 * formula with unknown functions or names still gets a full result.
 */
#include <algorithm>
#include <cmath>

#include "Audit/Formula/FormulaExplainer.hpp"
#include "DiduzCommands/Commands/FormulaCommands.hpp"
#include "DiduzCommands/Core/ChangeSetBuilder.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands::FormulaCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;

namespace {

// A node at this depth is replaced by its text. When the caller starts at depth 0, levels 0 to 23
// can be expanded.
constexpr std::int64_t maxOutlineDepth = 24;

// Gives every branch of analyse the same six members, so readers need not test for absent ones. An
// unknown function carries empty texts and a null category.
JSONValue functionRecord(const std::string& name, bool known, JSONValue signature, JSONValue summary, JSONValue category,
                         bool isVolatile) {
    return JSONValue::object({{"name", name},
                              {"known", known},
                              {"signature", std::move(signature)},
                              {"summary", std::move(summary)},
                              {"category", std::move(category)},
                              {"volatile", isVolatile}});
}

bool isSpecialForm(std::string_view name) {
    return std::find(DiduzEngine::specialForms.begin(), DiduzEngine::specialForms.end(), name) !=
           DiduzEngine::specialForms.end();
}

// Ignores scope on purpose of breadth: a name local to any sheet counts. The stored name is
// compared, not the map key, with both sides in upper case.
bool definedAnywhere(const Workbook& wb, std::string_view name) {
    const std::string upper = Platform::toUpper(name);
    for (const auto& [key, n] : wb.names)
        if (Platform::toUpper(n.name) == upper) return true;
    return false;
}

// Equal bounds must be tested first. Bounds 2 and 2 give "2", 1 and 3 give "1 to 3", and a maximum
// at or above the variadic marker gives "at least 1" for a minimum of 1.
std::string expected(const FunctionSpec& f) {
    if (f.minArgs == f.maxArgs) return std::to_string(f.minArgs);
    if (f.maxArgs < variadic) return std::to_string(f.minArgs) + " to " + std::to_string(f.maxArgs);
    return "at least " + std::to_string(f.minArgs);
}

// Counts graphemes, not bytes, so a multi-byte or combined character is never split. The boundary
// at index n is the byte offset where the first dropped grapheme starts, and the guard falls back
// to the full text if there is no such entry.
std::string cut(const std::string& text, std::size_t n) {
    if (Platform::graphemeCount(text) <= n) return text;
    const auto bounds = Platform::graphemeBoundaries(text);
    return text.substr(0, n < bounds.size() ? bounds[n] : text.size());
}

}  // namespace

const CommandSchema::Property& formulaField() {
    static const P p = P::required(
        "formula", CommandSchema::string("Formula in canonical syntax (comma separators, period decimals), with or "
                                         "without the leading =.",
                                         1)
                       .example("=SUM(A1:A10)/COUNT(A1:A10)"));
    return p;
}

// Merges calls by name in the order the walk first meets them. SUM(A1)+SUM(B1,C1)+SUM(D1) gives
// one SUM entry with the argument counts 1 and 2. Names are compared exactly as the tree stores
// them.
std::vector<FunctionUse> functionUses(const Expr& expr) {
    std::vector<FunctionUse> uses;
    expr.walk([&](const Expr& node) {
        const auto* call = node.getIf<Expr::Call>();
        if (!call) return;
        auto it = std::find_if(uses.begin(), uses.end(), [&](const FunctionUse& u) { return u.name == call->name; });
        // Inserting may reallocate the vector and invalidate the old iterator, so the one that
        // insert returns must be used from here on.
        if (it == uses.end()) it = uses.insert(uses.end(), FunctionUse{call->name, {}});
        it->argumentCounts.insert(static_cast<std::int64_t>(call->args.size()));
    });
    return uses;
}

// Each function name is resolved in a fixed order: registry, explained special forms, other
// special forms, defined names, unknown. The first match wins. A null workbook skips the sheet and
// name checks, and a call to a defined name is then reported as unknown. Argument counts are
// checked only for registry functions.
std::pair<JSONValue, JSONValue> analyse(const Expr& expr, const FunctionRegistry& registry, const Workbook* workbook) {
    JSONValue::Array functions, problems;
    for (const FunctionUse& use : functionUses(expr)) {
        if (auto spec = registry.lookup(use.name)) {
            functions.push_back(functionRecord(spec->name, true, spec->signature, spec->summary,
                                               std::string(toString(spec->category)), spec->isVolatile));
            const std::string words = expected(*spec);
            // One problem for each distinct wrong count, not for each call. For a function taking
            // 1 to 2 arguments, any number of calls with 3 and 4 arguments yields two problems.
            for (std::int64_t count : use.argumentCounts) {
                if (count >= spec->minArgs && count <= spec->maxArgs) continue;
                problems.push_back(JSONValue::object(
                    {{"kind", "argumentCount"},
                     {"function", spec->name},
                     {"message", spec->name + " takes " + words + " argument" + (words == "1" ? "" : "s") + "; " +
                                     std::to_string(count) + " given. Signature: " + spec->signature}}));
            }
        } else if (auto form = Audit::FormulaExplainer::specialForms().find(use.name);
                   form != Audit::FormulaExplainer::specialForms().end()) {
            // The same signature and summary the explainer's description quotes.
            functions.push_back(functionRecord(use.name, true, form->second.signature, form->second.summary,
                                               "Logical", false));
        } else if (isSpecialForm(use.name)) {
            // The engine knows this form but the explainer has no text for it, so the signature is
            // a placeholder and the summary stays empty.
            functions.push_back(functionRecord(use.name, true, use.name + "(\u2026)", "", "Logical", false));
        } else if (workbook && definedAnywhere(*workbook, use.name)) {
            functions.push_back(functionRecord(use.name, true, use.name + "(\u2026)",
                                               "Defined name called as a function (LAMBDA).", "Defined name", false));
        } else {
            functions.push_back(functionRecord(use.name, false, "", "", JSONValue(), false));
            problems.push_back(JSONValue::object(
                {{"kind", "unknownFunction"},
                 {"function", use.name},
                 {"message", use.name + " is not a known function; the formula would evaluate to #NAME?."}}));
        }
    }
    if (workbook) {
        // Shared by the sheet and name checks so that each problem appears once. Entries are in
        // upper case, which makes repeats that differ only in case count as the same.
        std::set<std::string> seen;
        auto sheetProblem = [&](const std::optional<std::string>& sheet) {
            if (!sheet || workbook->sheet(*sheet)) return;
            // The "!" prefix keeps sheets apart from names: a missing sheet Data must not hide an
            // undefined name Data. Only sheets already found missing get this far.
            if (!seen.insert("!" + Platform::toUpper(*sheet)).second) return;
            problems.push_back(JSONValue::object(
                {{"kind", "unknownDiduz"},
                 {"name", *sheet},
                 {"message", "There is no sheet named \u201C" + *sheet + "\u201D; the formula would evaluate to #REF!."}}));
        };
        expr.walk([&](const Expr& node) {
            if (const auto* c = node.getIf<Expr::Cell>()) return sheetProblem(c->sheet);
            if (const auto* r = node.getIf<Expr::Range>()) return sheetProblem(r->range.sheet);
            const auto* n = node.getIf<Expr::Name>();
            // A name is recorded before it is looked up, so later uses are skipped whether or not
            // it resolved. The sheet is not part of the key, as definedAnywhere below accepts a
            // name from any scope.
            if (!n || !seen.insert(Platform::toUpper(n->name)).second) return;
            std::optional<std::int64_t> scope;
            // An unresolved sheet leaves the scope empty, and the lookup then goes ahead without
            // one.
            if (n->sheet)
                if (auto sheet = workbook->sheet(*n->sheet)) scope = sheet->id();
            if (workbook->definedName(n->name, scope) || workbook->table(n->name) || definedAnywhere(*workbook, n->name)) return;
            problems.push_back(JSONValue::object(
                {{"kind", "unknownName"},
                 {"name", n->name},
                 {"message", "\u201C" + n->name + "\u201D is not a defined name or a table; the formula would evaluate to #NAME?."}}));
        });
    }
    return {JSONValue(std::move(functions)), JSONValue(std::move(problems))};
}

// Lists references in walk order and drops repeats by canonical text, so A1+A1*2 gives A1 once.
// The linear search keeps that order without a second container.
JSONValue references(const Expr& expr) {
    JSONValue::Array out;
    expr.walk([&](const Expr& node) {
        switch (node.kind()) {
            case Expr::Kind::cell:
            case Expr::Kind::range:
            case Expr::Kind::name:
            case Expr::Kind::structured: {
                JSONValue text(node.formulaText(FormulaSyntax::canonical));
                if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
                break;
            }
            default: break;
        }
    });
    return JSONValue(std::move(out));
}

// The depth is passed by value for each branch, but the budget is one counter for the whole tree.
JSONValue outline(const Expr& expr, std::int64_t depth, std::int64_t& budget) {
    --budget;
    // The budget is lowered before the test, so a start of 3 expands two nodes: they leave 2 and
    // 1, and the third leaves 0 and is truncated. A truncated node still yields an entry, so its
    // parent keeps the right number of operands.
    if (budget < 1 || depth >= maxOutlineDepth) {
        return JSONValue::object({{"kind", "truncated"}, {"text", cut(expr.formulaText(FormulaSyntax::canonical), 120)}});
    }
    // Children are visited left to right and depth first, so a large early operand can use up the
    // budget of its later siblings.
    auto kids = [&](const std::vector<Expr>& children) {
        JSONValue::Array out;
        for (const Expr& c : children) out.push_back(outline(c, depth + 1, budget));
        return JSONValue(std::move(out));
    };
    auto text = [&] { return expr.formulaText(FormulaSyntax::canonical); };
    switch (expr.kind()) {
        case Expr::Kind::number: {
            const double x = expr.as<Expr::Number>().value;
            // JSON has no form for infinity or NaN, so such a number is given as null.
            return JSONValue::object({{"kind", "number"}, {"value", std::isfinite(x) ? JSONValue(x) : JSONValue()}});
        }
        case Expr::Kind::text: return JSONValue::object({{"kind", "text"}, {"value", expr.as<Expr::Text>().value}});
        case Expr::Kind::boolean: return JSONValue::object({{"kind", "boolean"}, {"value", expr.as<Expr::Bool>().value}});
        case Expr::Kind::error:
            return JSONValue::object({{"kind", "error"}, {"value", std::string(toString(expr.as<Expr::Error>().value))}});
        case Expr::Kind::array: {
            const auto& rows = expr.as<Expr::Array>().rows;
            // The columns are taken from the first row, and an array without rows reports 0.
            // Elements are not outlined one by one; shortened text stands for them and costs no
            // budget.
            return JSONValue::object({{"kind", "array"},
                                      {"rows", static_cast<std::int64_t>(rows.size())},
                                      {"columns", rows.empty() ? std::int64_t{0} : static_cast<std::int64_t>(rows.front().size())},
                                      {"text", cut(text(), 200)}});
        }
        case Expr::Kind::cell:
        case Expr::Kind::range: return JSONValue::object({{"kind", "reference"}, {"text", text()}});
        case Expr::Kind::name:
            return JSONValue::object({{"kind", "name"}, {"name", expr.as<Expr::Name>().name}, {"text", text()}});
        case Expr::Kind::structured: return JSONValue::object({{"kind", "structuredReference"}, {"text", text()}});
        case Expr::Kind::unary: {
            const auto& u = expr.as<Expr::Unary>();
            return JSONValue::object({{"kind", "unary"}, {"operator", u.op == UnaryOp::neg ? "-" : "+"}, {"operands", kids({u.operand})}});
        }
        case Expr::Kind::percent: return JSONValue::object({{"kind", "percent"}, {"operands", kids({expr.as<Expr::Percent>().operand})}});
        case Expr::Kind::binary: {
            const auto& b = expr.as<Expr::Binary>();
            return JSONValue::object({{"kind", "binary"}, {"operator", std::string(symbol(b.op))}, {"operands", kids({b.lhs, b.rhs})}});
        }
        case Expr::Kind::call: {
            const auto& c = expr.as<Expr::Call>();
            return JSONValue::object({{"kind", "call"}, {"function", c.name}, {"arguments", kids(c.args)}});
        }
        case Expr::Kind::invoke: {
            const auto& i = expr.as<Expr::Invoke>();
            // Outlined ahead of the arguments, so the callee has first claim on the remaining
            // budget.
            JSONValue callee = outline(i.callee, depth + 1, budget);
            return JSONValue::object({{"kind", "invoke"}, {"callee", std::move(callee)}, {"arguments", kids(i.args)}});
        }
        case Expr::Kind::spill: return JSONValue::object({{"kind", "spillReference"}, {"operands", kids({expr.as<Expr::Spill>().operand})}});
        case Expr::Kind::implicit:
            return JSONValue::object({{"kind", "implicitIntersection"}, {"operands", kids({expr.as<Expr::Implicit>().operand})}});
        case Expr::Kind::paren: return JSONValue::object({{"kind", "parentheses"}, {"operands", kids({expr.as<Expr::Paren>().operand})}});
        case Expr::Kind::missing: break;
    }
    return JSONValue::object({{"kind", "missing"}});
}

// Arrays are cut to about maxItems elements, while rows and columns still give the full size.
// Other values pass through whole with a type name.
JSONValue valueJSON(const Value& value, std::int64_t maxItems) {
    if (const ArrayValue* a = value.arrayValue()) {
        const std::int64_t rows = a->rows(), cols = a->cols();
        // Whole rows are kept where possible: 100 rows of 5 with maxItems 20 give 4 rows. At least
        // one row is allowed even when it is too wide: 3 rows of 50 give 20 / 50 = 0, raised to 1,
        // and the column limit then cuts that row to 20. The test on cols avoids dividing by zero.
        std::int64_t rowLimit = cols > 0 ? std::max<std::int64_t>(1, maxItems / cols) : std::max<std::int64_t>(1, maxItems);
        rowLimit = std::min(rowLimit, rows);
        const std::int64_t colLimit = std::min(cols, maxItems);
        JSONValue::Array matrix;
        for (std::int64_t r = 0; r < rowLimit; ++r) {
            JSONValue::Array row;
            for (std::int64_t c = 0; c < colLimit; ++c) row.push_back(ChangeSetBuilder::json((*a)(r, c)));
            matrix.emplace_back(std::move(row));
        }
        return JSONValue::object({{"type", "array"},
                                  {"rows", rows},
                                  {"columns", cols},
                                  {"truncated", rowLimit < rows || maxItems < cols},
                                  {"value", JSONValue(std::move(matrix))}});
    }
    // The last case is the fallback: a value that matches none of the tests is labelled blank.
    const char* type = value.isNumber() ? "number" : value.isText() ? "text" : value.isBool() ? "boolean"
                     : value.isError() ? "error" : value.isLambda() ? "lambda" : "blank";
    return JSONValue::object({{"type", type}, {"value", ChangeSetBuilder::json(value)}});
}

}  // namespace DiduzCommands::FormulaCommands
