/*
 * Turns a formula into a list of evaluated steps plus a result and a description. The text and
 * cell overloads of explain find an expression tree and hand it to the overload that takes a tree,
 * which sends a Walker over it. The Walker visits operands before the expression that uses them,
 * and record turns an expression into a step: it expands LET names through substitute, drops
 * repeats, evaluates and collects references. Names must be expanded first because a part such as
 * x+1 is evaluated on its own, outside the LET that defines x.
 */
#include "Audit/Formula/FormulaExplainer.hpp"

#include <unordered_set>

#include "Audit/Formula/FormulaIntel.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/DeepStack.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using DiduzCore::CellRef;
using DiduzCore::Expr;
using DiduzCore::Value;

namespace {

// Local names bound by enclosing LETs: upper-cased name to the bound expression, earlier bindings already
// substituted into it. Passed by value, so a binding is seen only by the rest of its own LET.
using Env = std::map<std::string, Expr>;

// Gives the upper-cased key under which a plain name is looked up in an Env. A name qualified by a
// sheet gives nothing, since a LET cannot bind it, so it passes through substitution unchanged.
std::optional<std::string> localName(const Expr& e) {
    const auto* n = e.getIf<Expr::Name>();
    if (!n || n->sheet) return std::nullopt;
    return Platform::toUpper(n->name);
}

// Declared ahead because substitute and the two helpers below call one another recursively.
Expr substitute(const Expr& e, const Env& env);

std::vector<Expr> substituteAll(const std::vector<Expr>& xs, const Env& env) {
    std::vector<Expr> out;
    out.reserve(xs.size());
    for (const auto& x : xs) out.push_back(substitute(x, env));
    return out;
}

// Substitutes inside a call while respecting the names the call itself binds. LAMBDA and LET need
// their own handling because a blind replacement would also overwrite their parameter and binding
// names.
Expr substituteCall(const Expr::Call& c, const Env& env) {
    if (c.name == "LAMBDA") {
        // Parameters shadow outer bindings inside the body.
        Env inner = env;
        std::vector<Expr> args = c.args;
        // The last argument is the body and those before it are parameters. Writing the test as i
        // + 1 < size keeps an empty argument list from wrapping round below zero.
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (auto n = localName(args[i])) inner.erase(*n);
        if (!args.empty()) args.back() = substitute(args.back(), inner);
        return Expr::call(c.name, std::move(args));
    }
    // A well-formed LET has name and value pairs plus a final body, so an odd count of at least
    // three. Other counts fall through and are treated as an ordinary call.
    if (c.name == "LET" && c.args.size() >= 3 && c.args.size() % 2 == 1) {
        // The LET's own names hide outer bindings of the same names for the rest of it.
        Env inner = env;
        std::vector<Expr> args = c.args;
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            // The value is substituted before its own name is hidden, because it still sees the
            // outer binding. With x bound to A1 outside, LET(x, x+1, x*2) becomes LET(x, A1+1,
            // x*2).
            args[i + 1] = substitute(args[i + 1], inner);
            if (auto n = localName(args[i])) inner.erase(*n);
        }
        args.back() = substitute(args.back(), inner);
        return Expr::call("LET", std::move(args));
    }
    auto args = substituteAll(c.args, env);
    // A call to a bound name, such as f(3) after LET(f, LAMBDA(n, n+1), ...), becomes an
    // invocation of the bound expression. The keys are upper case, so the lookup relies on call
    // names being upper case too.
    if (auto it = env.find(c.name); it != env.end()) return Expr::invoke(it->second, std::move(args));
    return Expr::call(c.name, std::move(args));
}

// Rebuilds the tree with bound names replaced. A replacement is returned as it is and not searched
// again, which is enough because bindings are stored already expanded. With no bindings the
// expression comes back untouched, the usual case outside a LET.
Expr substitute(const Expr& e, const Env& env) {
    if (env.empty()) return e;
    switch (e.kind()) {
        case Expr::Kind::name: {
            auto n = localName(e);
            if (!n) return e;
            auto it = env.find(*n);
            return it == env.end() ? e : it->second;
        }
        case Expr::Kind::array: {
            std::vector<std::vector<Expr>> rows;
            for (const auto& row : e.as<Expr::Array>().rows) rows.push_back(substituteAll(row, env));
            return Expr::array(std::move(rows));
        }
        case Expr::Kind::unary: {
            const auto& u = e.as<Expr::Unary>();
            return Expr::unary(u.op, substitute(u.operand, env));
        }
        case Expr::Kind::percent: return Expr::percent(substitute(e.as<Expr::Percent>().operand, env));
        case Expr::Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            return Expr::binary(b.op, substitute(b.lhs, env), substitute(b.rhs, env));
        }
        case Expr::Kind::spill: return Expr::spill(substitute(e.as<Expr::Spill>().operand, env));
        case Expr::Kind::implicit:
            return DiduzCore::intersectionLike(e, substitute(e.as<Expr::Implicit>().operand, env));
        case Expr::Kind::paren: return Expr::paren(substitute(e.as<Expr::Paren>().operand, env));
        case Expr::Kind::call: return substituteCall(e.as<Expr::Call>(), env);
        case Expr::Kind::invoke: {
            const auto& i = e.as<Expr::Invoke>();
            return Expr::invoke(substitute(i.callee, env), substituteAll(i.args, env));
        }
        // Kinds without a case, such as numbers, cells and ranges, hold no name to replace and are
        // kept as they are.
        default: return e;
    }
}

// Carries the state of one walk: the steps so far, the expressions already shown and whether the
// limit was hit. It is made afresh for an explanation, since repeats and numbering are counted
// over the whole formula.
class Walker {
  public:
    Walker(DiduzCore::CalcEngine& engine, std::int64_t sheet, CellRef cell, std::int64_t maxSteps, bool recalculate)
        : engine_(engine), sheet_(sheet), cell_(cell), maxSteps_(maxSteps), recalculate_(recalculate) {}

    std::vector<EvaluationStep> steps;
    bool truncated = false;

    // Walks depth first and records after the operands, so inner steps come first. For
    // SUM(A1:B2)*2 the steps are A1:B2 at depth 2, SUM(A1:B2) at depth 1 and the whole at depth 0;
    // the literal 2 makes none.
    void visit(const Expr& e, const Env& env, std::int64_t depth) {
        using K = EvaluationStep::Kind;
        switch (e.kind()) {
            case Expr::Kind::cell:
            case Expr::Kind::spill:
            case Expr::Kind::implicit: record(e, env, depth, K::reference); return;
            case Expr::Kind::range:
            case Expr::Kind::structured: record(e, env, depth, K::range); return;
            case Expr::Kind::name: {
                auto n = localName(e);
                std::optional<std::string> note;
                if (n && env.contains(*n)) note = "Name defined by LET.";
                record(e, env, depth, K::name, note);
                return;
            }
            case Expr::Kind::unary:
            case Expr::Kind::percent: {
                const Expr& operand = e.is(Expr::Kind::unary) ? e.as<Expr::Unary>().operand
                                                              : e.as<Expr::Percent>().operand;
                if (operand.is(Expr::Kind::number)) return;  // -5 and 5% count as literals
                visit(operand, env, depth + 1);
                record(e, env, depth, K::operator_);
                return;
            }
            case Expr::Kind::binary: {
                const auto& b = e.as<Expr::Binary>();
                // A range built with the colon operator is shown as one range. Its two ends are
                // not walked, as their separate values would say nothing about the area they span.
                if (b.op == DiduzCore::BinOp::range) {
                    record(e, env, depth, K::range);
                    return;
                }
                visit(b.lhs, env, depth + 1);
                visit(b.rhs, env, depth + 1);
                record(e, env, depth, K::operator_);
                return;
            }
            case Expr::Kind::call: visitCall(e, env, depth); return;
            case Expr::Kind::invoke:
                // The arguments are walked but the callee is not, because the names in a lambda's
                // body have no values outside the invocation.
                for (const auto& a : e.as<Expr::Invoke>().args) visit(a, env, depth + 1);
                record(e, env, depth, K::function);
                return;
            // Passes the same depth on and records nothing, so in (A1+1)*2 the sum sits at depth
            // 1, just as it would without parentheses.
            case Expr::Kind::paren: visit(e.as<Expr::Paren>().operand, env, depth); return;
            default: return;
        }
    }

  private:
    // The one place where the walk chooses between bringing the engine up to date and reading
    // values as they stand. New evaluations should go through here, or a walk meant not to
    // recalculate could start a pass.
    Value evaluate(const Expr& e) {
        return recalculate_ ? engine_.evaluate(e, sheet_, cell_) : engine_.evaluateWithoutRecalc(e, sheet_, cell_);
    }

    void visitCall(const Expr& e, const Env& env, std::int64_t depth) {
        const auto& c = e.as<Expr::Call>();
        const auto& a = c.args;
        using K = EvaluationStep::Kind;
        // IF is walked as it is evaluated: the condition first, then just the chosen branch. The
        // condition is evaluated here again because visit returns no value, and in substituted
        // form so that LET names resolve. A condition with no truth value leads to neither branch.
        if (c.name == "IF" && a.size() >= 2) {
            visit(a[0], env, depth + 1);
            auto truth = evaluate(substitute(a[0], env)).scalar().truth();
            if (!truth) {
                record(e, env, depth, K::function, "The condition is not a logical value.");
            } else if (*truth) {
                visit(a[1], env, depth + 1);
                record(e, env, depth, K::function,
                       std::string("Condition is TRUE: the value_if_true branch is used") +
                           (a.size() == 2 ? "." : "; the other branch is not evaluated."));
            } else if (a.size() == 2) {
                record(e, env, depth, K::function,
                       "Condition is FALSE and there is no value_if_false: the result is FALSE.");
            } else {
                visit(a[2], env, depth + 1);
                record(e, env, depth, K::function,
                       "Condition is FALSE: the value_if_false branch is used; the other branch is not evaluated.");
            }
            return;
        }
        if ((c.name == "IFERROR" || c.name == "IFNA") && a.size() == 2) {
            const bool onlyNA = c.name == "IFNA";
            visit(a[0], env, depth + 1);
            const Value v = evaluate(substitute(a[0], env)).scalar();
            // IFNA reacts to #N/A alone, while IFERROR reacts to any error. With #DIV/0! as the
            // first argument, IFERROR walks its fallback and IFNA does not.
            const bool taken = onlyNA ? v.errorValue() == DiduzCore::CellError::na : v.isError();
            if (taken) {
                visit(a[1], env, depth + 1);
                record(e, env, depth, K::function, "The first argument is " + v.description() + ": the fallback is used.");
            } else {
                record(e, env, depth, K::function,
                       std::string("The first argument is not ") + (onlyNA ? "#N/A" : "an error") +
                           ": the fallback is not evaluated.");
            }
            return;
        }
        if (c.name == "LET" && a.size() >= 3 && a.size() % 2 == 1) {
            Env inner = env;
            for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
                visit(a[i + 1], inner, depth + 1);
                // The right side is evaluated before inner[*n] creates an entry, so a rebinding
                // reads the earlier value: LET(x, 2, x, x+1, x) binds x to 2 and then to 2+1.
                // Storing the expanded form means later lookups need a single replacement.
                if (auto n = localName(a[i])) inner[*n] = substitute(a[i + 1], inner);
            }
            visit(a.back(), inner, depth + 1);
            // Recorded with the outer env, not inner, because the LET expression carries its own
            // bindings and needs just those from around it.
            record(e, env, depth, K::function);
            return;
        }
        // A LAMBDA that is not being invoked gets no step, and its body is not walked, since its
        // parameters have no values yet.
        if (c.name == "LAMBDA") return;
        // Other functions have all their arguments walked, including branches that IFS, SWITCH or
        // CHOOSE would not pick.
        for (const auto& arg : a) visit(arg, env, depth + 1);
        record(e, env, depth, K::function);
    }

    // Adds a step unless the same expanded expression was shown before, so A1+A1 lists A1 once, at
    // the depth where it was first met. A LET name bound to A1*2 adds nothing, as A1*2 already has
    // its step; bound to the literal 5 it does get one, because literals have none.
    void record(const Expr& e, const Env& env, std::int64_t depth, EvaluationStep::Kind kind,
                std::optional<std::string> note = std::nullopt) {
        Expr s = substitute(e, env);
        // Tested before the limit, so a repeat met when the list is full does not mark the
        // explanation as truncated. The walk itself goes on past the limit without adding steps.
        if (!seen_.insert(s).second) return;
        if (static_cast<std::int64_t>(steps.size()) >= maxSteps_) {
            truncated = true;
            return;
        }
        EvaluationStep step;
        step.index = static_cast<std::int64_t>(steps.size()) + 1;
        // The text shows the formula as written, with its LET names, while the value and
        // references below come from the expanded form. A step can thus read x+1 and list the
        // cells behind x.
        step.expression = e.formulaText();
        step.kind = kind;
        step.value = ExplainedValue(evaluate(s));
        step.depth = depth;
        step.references = references(s);
        step.note = std::move(note);
        steps.push_back(std::move(step));
    }

    std::vector<ExplainedReference> references(const Expr& e) {
        const auto& wb = engine_.workbook();
        std::vector<ExplainedReference> out;
        for (const auto& ref : FormulaIntel::directRefs(e, wb, sheet_)) {
            // A reference can only fall back to a sheet that does not exist when the explained sheet index
            // itself is outside the workbook; such references are left out.
            if (ref.sheet < 0 || ref.sheet >= static_cast<std::int64_t>(wb.sheets.size())) continue;
            const auto& sheet = *wb.sheets[ref.sheet];
            ExplainedReference r;
            r.sheet = sheet.name();
            r.range = ref.range;
            r.address = DiduzCore::FormulaPrinter::quoteSheet(sheet.name()) + "!" + ref.range.a1();
            if (ref.range.isSingleCell()) {
                // The value is obtained by evaluating a reference to the cell, not by reading the
                // stored cell, so it follows the same recalculation choice as the steps.
                r.value = ExplainedValue(evaluate(Expr::cell(sheet.name(), {ref.range.r0, ref.range.c0})));
                auto stored = sheet.cell(ref.range.r0, ref.range.c0);
                if (stored && stored->formula) r.formula = "=" + stored->formula->expr().formulaText();
            } else {
                DiduzCore::RangeExpr span{sheet.name(),
                                          {ref.range.r0, ref.range.c0},
                                          {ref.range.r1, ref.range.c1},
                                          DiduzCore::RangeKind::cells};
                // Whole columns and rows keep their own kind, so the range is evaluated as A:C or
                // 1:3 rather than as a block of cells. Columns are tested first and win if both
                // tests hold.
                if (ref.range.isWholeColumns())
                    span.kind = DiduzCore::RangeKind::columns;
                else if (ref.range.isWholeRows())
                    span.kind = DiduzCore::RangeKind::rows;
                r.value = ExplainedValue(evaluate(Expr::range(span)));
            }
            out.push_back(std::move(r));
        }
        return out;
    }

    DiduzCore::CalcEngine& engine_;
    std::int64_t sheet_;
    CellRef cell_;
    std::int64_t maxSteps_;
    bool recalculate_;
    std::unordered_set<Expr> seen_;
};

}  // namespace

FormulaExplanation FormulaExplainer::explain(const Expr& expr, std::int64_t sheet, CellRef at) const {
    Walker walker(*engine, sheet, at, maxSteps, recalculateFirst);
    // The lambda refers to walker on this stack and the steps are read straight afterwards, so
    // runDeep has to finish the walk before it returns.
    DiduzCore::runDeep([&] { walker.visit(expr, {}, 0); });
    // Evaluated apart from the steps, so the result is there even when the list was truncated or,
    // as for =5, is empty.
    const Value result = recalculateFirst ? engine->evaluate(expr, sheet, at) : engine->evaluateWithoutRecalc(expr, sheet, at);
    const auto& sheets = engine->workbook().sheets;
    FormulaExplanation out;
    if (sheet >= 0 && sheet < static_cast<std::int64_t>(sheets.size())) out.sheet = sheets[sheet]->name();
    out.cell = at.a1();
    out.formula = "=" + expr.formulaText();
    out.result = ExplainedValue(result);
    out.steps = std::move(walker.steps);
    out.isTruncated = walker.truncated;
    out.functions = functionNotes(expr, *engine->registry());
    out.description = describe(expr, out.functions);
    return out;
}

std::optional<FormulaExplanation> FormulaExplainer::explain(std::int64_t sheet, CellRef cell) const {
    const auto& sheets = engine->workbook().sheets;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(sheets.size())) return std::nullopt;
    // The index is checked before it is used here. The cell stays held in stored during the call
    // below, because the tree passed on is reached through it.
    auto stored = sheets[sheet]->cell(cell.row, cell.col);
    if (!stored || !stored->formula) return std::nullopt;
    return explain(stored->formula->expr(), sheet, cell);
}

// Explains text that need not be in the workbook; the sheet and cell just say where it is
// evaluated as if it stood there. A ParseError becomes an empty result, while other exceptions
// reach the caller.
std::optional<FormulaExplanation> FormulaExplainer::explain(std::string_view formula, std::int64_t sheet,
                                                            CellRef at, const DiduzCore::FormulaSyntax& syntax) const {
    Expr expr;
    try {
        expr = DiduzCore::FormulaParser::parse(formula, syntax);
    } catch (const DiduzCore::ParseError&) {
        return std::nullopt;
    }
    return explain(expr, sheet, at);
}

// Takes the cell before the sheet, the reverse of explain. An empty list can mean that there is no
// formula or that the formula has no steps, as with =5.
std::vector<EvaluationStep> FormulaExplainer::steps(CellRef cell, std::int64_t sheet) const {
    auto e = explain(sheet, cell);
    return e ? std::move(e->steps) : std::vector<EvaluationStep>{};
}

}  // namespace Audit
