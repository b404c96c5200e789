/*
 * Rewrites a formula's expression tree so that its intermediate values pass through the guard
 * functions while it is evaluated. The rewrite recurses by node kind: operators go through a
 * common guarding step, calls through one that knows the branching and binding functions, and
 * leaves come back unchanged. Computed operands are bound to generated names in a LET, so the
 * guard and the operation refer to the same value. The result calls guard functions that a guarded
 * registry supplies, so it has to be evaluated with one.
 */
#include "DiduzIntelligence/FormulaInstrumenter.hpp"

#include "DiduzIntelligence/EvaluationGuards.hpp"

namespace DiduzIntelligence {

using DiduzCore::BinOp;
using DiduzCore::Expr;
using Kind = Expr::Kind;

namespace {

// LET reads name and value pairs followed by a body, so the bindings passed in must be complete
// pairs. The guard goes last among them because it refers to the names before it; the body does
// not use its name.
Expr letOf(std::vector<Expr> bindings, Expr guardName, Expr guard, Expr body) {
    bindings.push_back(std::move(guardName));
    bindings.push_back(std::move(guard));
    bindings.push_back(std::move(body));
    return Expr::call("LET", std::move(bindings));
}

}  // namespace

// The leading U+0001 keeps generated names apart from those a user can type, and the counter keeps
// them apart from each other in nested LETs. V is not a hex digit, so the escape ends before it.
Expr FormulaInstrumenter::fresh() { return Expr::name("\x01V" + std::to_string(++counter_)); }

// True for operands that can stay in place without a binding: literals, single cells, omitted
// arguments, and any of these in parentheses. Other kinds, ranges and names included, count as
// computed, and so will a kind added later.
bool FormulaInstrumenter::isScalar(const Expr& e) {
    switch (e.kind()) {
        case Kind::number:
        case Kind::text:
        case Kind::boolean:
        case Kind::error:
        case Kind::cell:
        case Kind::missing: return true;
        case Kind::paren: return isScalar(e.as<Expr::Paren>().operand);
        default: return false;
    }
}

Expr FormulaInstrumenter::rewrite(const Expr& e) {
    switch (e.kind()) {
        case Kind::array: {
            std::vector<std::vector<Expr>> rows;
            for (const auto& row : e.as<Expr::Array>().rows) {
                std::vector<Expr> out;
                for (const Expr& x : row) out.push_back(rewrite(x));
                rows.push_back(std::move(out));
            }
            return Expr::array(std::move(rows));
        }
        case Kind::unary: {
            const auto op = e.as<Expr::Unary>().op;
            return guarded({e.as<Expr::Unary>().operand}, 0, false, [op](std::vector<Expr> x) { return Expr::unary(op, x[0]); });
        }
        case Kind::percent:
            return guarded({e.as<Expr::Percent>().operand}, 0, false, [](std::vector<Expr> x) { return Expr::percent(x[0]); });
        case Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            // The sides of a range operator are rewritten in place, without bindings or a DATA
            // guard.
            if (b.op == BinOp::range) return Expr::binary(BinOp::range, rewrite(b.lhs), rewrite(b.rhs));
            const BinOp op = b.op;
            // Concatenation has its own mode and also shows its scalar operands to the guard.
            return guarded({b.lhs, b.rhs}, op == BinOp::concat ? 1 : 0, op == BinOp::concat,
                           [op](std::vector<Expr> x) { return Expr::binary(op, x[0], x[1]); });
        }
        case Kind::call: return rewriteCall(e.as<Expr::Call>().name, e.as<Expr::Call>().args);
        case Kind::invoke: {
            const auto& inv = e.as<Expr::Invoke>();
            Expr callee = rewrite(inv.callee);
            std::vector<Expr> args;
            for (const Expr& a : inv.args) args.push_back(rewrite(a));
            return Expr::invoke(std::move(callee), std::move(args));
        }
        case Kind::spill: return Expr::spill(rewrite(e.as<Expr::Spill>().operand));
        case Kind::implicit: return Expr::implicit(rewrite(e.as<Expr::Implicit>().operand));
        case Kind::paren: return Expr::paren(rewrite(e.as<Expr::Paren>().operand));
        default: return e;
    }
}

// Binds each computed operand, guards them, then builds the operation. Leaving out the U+0001,
// B1:B3&A1 becomes LET(V1, B1:B3, V2, DATA(1, V1, A1), V1&A1); for an addition the guard would be
// DATA(0, V1). The builder indexes its operands by position, so each one must add exactly one
// entry to the placed list.
Expr FormulaInstrumenter::guarded(const std::vector<Expr>& operands, int mode, bool always, const Builder& build) {
    std::vector<Expr> bindings, placed, bound;
    for (const Expr& op : operands) {
        if (isScalar(op)) {
            placed.push_back(op);
            continue;
        }
        Expr name = fresh();
        bindings.push_back(name);
        bindings.push_back(rewrite(op));
        placed.push_back(name);
        bound.push_back(name);
    }
    // With scalar operands only, the operation stays unguarded, even when the guard would list
    // every operand.
    if (bindings.empty()) return build(placed);
    std::vector<Expr> dataArgs{Expr::number(mode)};
    for (const Expr& x : (always ? placed : bound)) dataArgs.push_back(x);
    Expr g = fresh();
    return letOf(std::move(bindings), std::move(g), Expr::call(GuardNames::data, std::move(dataArgs)), build(placed));
}

// Guards functions that choose by their first argument. IF(A1:A3>0, B1, 0) becomes LET(V1,
// PASS(...), IF(V1, PAIR(0, V1, B1), PAIR(0, V1, 0))). The branches stay inside the call; binding
// them in the LET would take them out of the function's choice.
Expr FormulaInstrumenter::paired(const std::string& name, const std::vector<Expr>& args, int mode) {
    if (args.empty()) return Expr::call(name, args);
    if (isScalar(args[0])) {
        std::vector<Expr> out;
        for (const Expr& a : args) out.push_back(rewrite(a));
        return Expr::call(name, std::move(out));
    }
    Expr c = fresh();
    std::vector<Expr> wrapped{c};
    for (std::size_t i = 1; i < args.size(); ++i) {
        // An omitted argument stays omitted; wrapped in a call, it would count as supplied.
        if (args[i].is(Kind::missing)) wrapped.push_back(args[i]);
        else wrapped.push_back(Expr::call(GuardNames::pair, {Expr::number(mode), c, rewrite(args[i])}));
    }
    Expr first = rewrite(args[0]);
    return Expr::call("LET", {c, Expr::call(GuardNames::pass, {std::move(first)}), Expr::call(name, std::move(wrapped))});
}

Expr FormulaInstrumenter::rewriteCall(const std::string& name, const std::vector<Expr>& args) {
    const auto passed = [this](const Expr& a) {
        return (a.is(Kind::missing) || isScalar(a)) ? a : Expr::call(GuardNames::pass, {rewrite(a)});
    };
    if (name == "IF") return paired(name, args, 0);
    if (name == "IFERROR" || name == "IFNA") return paired(name, args, 1);
    if (name == "CHOOSE") return paired(name, args, 2);
    if (name == "IFS") {
        std::vector<Expr> out;
        // Conditions sit at even positions and are passed through the guard; the results between
        // them are only rewritten.
        for (std::size_t i = 0; i < args.size(); ++i) out.push_back(i % 2 == 0 ? passed(args[i]) : rewrite(args[i]));
        return Expr::call(name, std::move(out));
    }
    if (name == "SWITCH") {
        std::vector<Expr> out;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const bool last = i + 1 == args.size();
            // With six arguments, positions 0, 1 and 3 are the subject and match values, 2 and 4
            // are results, and 5 is odd but last, hence the default.
            const bool matchValue = i == 0 || (i % 2 == 1 && !last);
            out.push_back(matchValue ? passed(args[i]) : rewrite(args[i]));
        }
        return Expr::call(name, std::move(out));
    }
    if (name == "LET") {
        std::vector<Expr> out;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const bool last = i + 1 == args.size();
            // Names at even positions must stay bare names. The last argument is the body even at
            // an even position, as in LET(a, 1, a+1).
            out.push_back((i % 2 == 0 && !last) ? args[i] : rewrite(args[i]));
        }
        return Expr::call(name, std::move(out));
    }
    if (name == "LAMBDA") {
        if (args.empty()) return Expr::call(name, args);
        // Parameters are copied unchanged. TICK is bound inside the body, not around the LAMBDA,
        // so it belongs to each call rather than to the definition.
        std::vector<Expr> out(args.begin(), args.end() - 1);
        Expr tickName = fresh();
        out.push_back(Expr::call("LET", {std::move(tickName), Expr::call(GuardNames::tick, {}), rewrite(args.back())}));
        return Expr::call(name, std::move(out));
    }
    auto spec = registry_.lookup(name);
    if (!spec) {
        std::vector<Expr> out;
        for (const Expr& a : args) out.push_back(rewrite(a));
        return Expr::call(name, std::move(out));
    }
    std::vector<Expr> out, bindings, bound;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Arguments of kind any are rewritten in place and not shown to the guard. A function that
        // declares no parameters has its computed arguments bound like the rest.
        const bool any = !spec->params.empty() && spec->paramKind(i) == DiduzCore::ParamKind::any;
        if (any) {
            out.push_back(rewrite(args[i]));
        } else if (isScalar(args[i])) {
            out.push_back(args[i]);
        } else {
            Expr n = fresh();
            bindings.push_back(n);
            bindings.push_back(rewrite(args[i]));
            out.push_back(n);
            bound.push_back(n);
        }
    }
    if (bindings.empty()) return Expr::call(name, std::move(out));
    std::vector<Expr> dataArgs{Expr::number(2)};
    for (const Expr& n : bound) dataArgs.push_back(n);
    Expr g = fresh();
    return letOf(std::move(bindings), std::move(g), Expr::call(GuardNames::data, std::move(dataArgs)), Expr::call(name, std::move(out)));
}

}  // namespace DiduzIntelligence
