/*
 * Wraps numeric kernels as worksheet functions and reads their arguments. A kernel registered
 * through define receives an Args, pulls numbers and flags from it with the readers, and returns a
 * double or a cell error that the wrapper turns into an operand. The list collectors work on
 * operands and differ in what they do with items that are not numbers. Failures travel as
 * unexpected values, which FIN_TRY passes up at once.
 */
#include "FunctionsLookup/FinancialFunctions.hpp"

#include <cmath>
#include <utility>

namespace FunctionsLookup::FinancialFunctions {

using DiduzCore::FunctionCategory;
using DiduzCore::ParamKind;

void registerInto(FunctionRegistry& registry) {
    registerAnnuities(registry);
    registerCashFlows(registry);
    registerDepreciation(registry);
    registerSecurities(registry);
}

void define(FunctionRegistry& registry, std::string_view name, Arity arity, std::string signature,
            std::string summary, Body body) {
    registry.raw(
        name, arity, FunctionCategory::financial, {ParamKind::scalar}, std::move(signature),
        std::move(summary), false,
        [body = std::move(body)](EvalContext& ctx, std::span<const Operand> ops) -> DiduzCore::EvalResult {
            const Args args(ctx, ops);
            const Eval<double> x = body(args);
            if (!x) return std::unexpected(x.error());
            if (!std::isfinite(*x)) return Operand::value(Value::error(CellError::num));
            return Operand::value(Value::num(*x));
        });
}

Eval<double> number(const Args& args, std::size_t i, double fallback) {
    if (!args.given(i)) return fallback;
    // FIN_TRY expands to several statements and may return from this function, so it can't be the
    // unbraced body of an if.
    FIN_TRY(v, args.value(i));
    return v.num();
}

Eval<int> timing(const Args& args, std::size_t i) {
    FIN_TRY(t, number(args, i, 0));
    return t == 0 ? 0 : 1;
}

Eval<bool> flag(const Args& args, std::size_t i, bool fallback) {
    if (!args.given(i)) return fallback;
    FIN_TRY(v, args.value(i));
    return v.truth();
}

Poll pollOf(const Args& args) {
    // The closure keeps the context's address and not args, which is a local of the wrapper in
    // define. The poll must not outlive the evaluation.
    EvalContext* ctx = &args.ctx;
    return [ctx] { ctx->pollInterruption(); };
}

Eval<std::vector<double>> numbers(const ArrayValue& array) {
    std::vector<double> out;
    for (const Value& item : array.items()) {
        if (item.isNumber()) {
            out.push_back(item.asNumber());
        } else if (item.isError()) {
            return std::unexpected(item.asError());
        }
    }
    return out;
}

Eval<std::vector<double>> flows(EvalContext& ctx, const Operand& operand) {
    if (operand.isMissing()) return std::vector<double>{};
    if (operand.isRef()) {
        FIN_TRY(array, ctx.array(operand));
        return numbers(array);
    }
    // What is neither missing nor a reference is taken to hold a value, so the pointer is
    // dereferenced without a test.
    const Value& v = *operand.valueIf();
    if (v.isError()) return std::unexpected(v.asError());
    if (v.isArray()) return numbers(v.asArray());
    // A direct value that can't be read as a number is an error here, though the same item inside
    // an array would be skipped.
    FIN_TRY(x, v.num());
    return std::vector<double>{x};
}

Eval<std::vector<double>> strictNumbers(EvalContext& ctx, const Operand& operand) {
    if (const Value* v = operand.valueIf()) {
        if (v->isLambda()) return std::unexpected(CellError::value);
        if (v->isError()) return std::unexpected(v->asError());
    }
    FIN_TRY(array, ctx.array(operand));
    std::vector<double> out;
    out.reserve(array.items().size());
    for (const Value& item : array.items()) {
        if (item.isNumber()) {
            out.push_back(item.asNumber());
        } else if (item.isBlank()) {
            // Keeping a place for the blank gives one number per item: 3, blank, 4 becomes 3, 0,
            // 4, where numbers would give 3, 4.
            out.push_back(0);
        } else if (item.isError()) {
            return std::unexpected(item.asError());
        } else {
            return std::unexpected(CellError::value);
        }
    }
    return out;
}

}  // namespace FunctionsLookup::FinancialFunctions
