// The cash-flow series family: NPV, IRR, MIRR, XNPV, XIRR and FVSCHEDULE. They take ranges and arrays, so
// they register through FunctionRegistry::raw with their own parameter kinds and read their lists with the
// collectors of the library frame.

#include <cmath>
#include <utility>

#include "FunctionsLookup/CashFlow.hpp"
#include "FunctionsLookup/FinancialFunctions.hpp"

namespace FunctionsLookup::FinancialFunctions {

namespace {

using DiduzCore::EvalResult;
using DiduzCore::FunctionCategory;
using DiduzCore::ParamKind;

constexpr ParamKind S = ParamKind::scalar;
constexpr ParamKind A = ParamKind::any;

// Ends the call on the error side of EvalResult, whereas result below returns its error as an
// ordinary operand value.
EvalResult fail(CellError e) {
    return std::unexpected(e);
}

// A finite result as a number, otherwise the given error.
EvalResult result(std::optional<double> x, CellError otherwise) {
    // A search without a root, an overflow and a NaN all end in the same error.
    if (!x || !std::isfinite(*x)) return Operand::value(Value::error(otherwise));
    return Operand::value(Value::num(*x));
}

// Parallel lists: entry i of both belongs to one flow. When built by dated they have equal,
// non-zero length, so dates.front() exists.
struct Dated {
    std::vector<double> values;
    std::vector<double> dates;
};

// The values and the floored dates of XNPV and XIRR: #NUM! unless both lists have one non-zero length and
// every date is at least 0 and not before the first date.
Eval<Dated> dated(EvalContext& ctx, const Operand& valuesOperand, const Operand& datesOperand) {
    FIN_TRY(values, strictNumbers(ctx, valuesOperand));
    FIN_TRY(dates, strictNumbers(ctx, datesOperand));
    // The time of day has to go before the order check. Otherwise 45000.7 followed by 45000.2, two
    // times on one day, would count as a date before the first.
    for (double& d : dates) d = std::floor(d);
    if (values.empty() || values.size() != dates.size()) return std::unexpected(CellError::num);
    for (double d : dates) {
        // The comparisons are negated so that a NaN date fails as well. Only the first date is a
        // lower bound; the later ones need not be sorted among themselves.
        if (!(d >= dates.front()) || !(d >= 0)) return std::unexpected(CellError::num);
    }
    return Dated{std::move(values), std::move(dates)};
}

// Gives the missing operand past the end, so an index beyond the supplied arguments does not read
// outside the span.
Operand at(std::span<const Operand> ops, std::size_t i) {
    return i < ops.size() ? ops[i] : Operand::missing();
}

// The callback holds a plain pointer to the context, so it may be used only while the current call
// runs. The solvers invoke it during their iterations, which lets a long search be interrupted.
Poll pollOf(EvalContext& ctx) {
    EvalContext* c = &ctx;
    return [c] { c->pollInterruption(); };
}

}  // namespace

// Each handler reads its arguments, returns the first error it meets, and hands plain numbers to
// the CashFlow kernels. The order of the reads therefore decides which error the user sees when
// several arguments are bad.
void registerCashFlows(FunctionRegistry& registry) {
    const auto financial = FunctionCategory::financial;
    registry.raw(
        "NPV", Arity(2, 255), financial, {S, A}, "NPV(rate, value1, [value2], …)",
        "Net present value of cash flows at the end of periods 1, 2, … discounted at a constant rate.", false,
        [](EvalContext& ctx, std::span<const Operand> ops) -> EvalResult {
            const Args args(ctx, ops);
            FIN_TRY(rate, number(args, 0));
            // At -1 the divisors in CashFlow::npv are all zero. Testing it here gives #DIV/0!
            // instead of the #NUM! that a non-finite sum would produce.
            if (rate == -1) return fail(CellError::div0);
            std::vector<double> values;
            for (std::size_t i = 1; i < ops.size(); ++i) {
                FIN_TRY(part, flows(ctx, ops[i]));
                // The lists are joined in argument order, so periods run on across arguments: in
                // NPV(0.1, 110, 121) the second value belongs to period 2.
                values.insert(values.end(), part.begin(), part.end());
            }
            return result(CashFlow::npv(rate, values), CellError::num);
        });
    registry.raw("IRR", Arity(1, 2), financial, {A, S}, "IRR(values, [guess])",
                 "Internal rate of return of periodic cash flows (iterative; guess defaults to 10%).", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) -> EvalResult {
                     const Args args(ctx, ops);
                     FIN_TRY(values, flows(ctx, at(ops, 0)));
                     // The guess is where Newton's method starts. At -1 or below, CashFlow::irr
                     // skips that method and goes straight to the bracketing search.
                     FIN_TRY(guess, number(args, 1, 0.1));
                     return result(CashFlow::irr(values, guess, pollOf(ctx)), CellError::num);
                 });
    registry.raw("MIRR", Arity(3), financial, {A, S, S}, "MIRR(values, finance_rate, reinvest_rate)",
                 "Internal rate of return with separate financing and reinvestment rates.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) -> EvalResult {
                     const Args args(ctx, ops);
                     FIN_TRY(values, flows(ctx, at(ops, 0)));
                     FIN_TRY(financeRate, number(args, 1));
                     FIN_TRY(reinvestRate, number(args, 2));
                     // Unlike its neighbours this function reports #DIV/0!, which covers lists
                     // without both a positive and a negative flow as well as a non-finite ratio.
                     return result(CashFlow::mirr(values, financeRate, reinvestRate), CellError::div0);
                 });
    registry.raw(
        "XNPV", Arity(3), financial, {S, A, A}, "XNPV(rate, values, dates)",
        "Net present value of cash flows on given dates, discounted at an annual rate over actual/365 "
        "years.",
        false, [](EvalContext& ctx, std::span<const Operand> ops) -> EvalResult {
            const Args args(ctx, ops);
            FIN_TRY(rate, number(args, 0));
            // CashFlow::xnpv takes the logarithm of 1 + rate, which needs a rate above -1. The
            // negated form also turns away NaN.
            if (!(rate > -1)) return fail(CellError::num);
            FIN_TRY(d, dated(ctx, at(ops, 1), at(ops, 2)));
            return result(CashFlow::xnpv(rate, d.values, d.dates), CellError::num);
        });
    registry.raw(
        "XIRR", Arity(2, 3), financial, {A, A, S}, "XIRR(values, dates, [guess])",
        "Annual internal rate of return of cash flows on given dates (iterative; guess defaults to 10%).",
        false, [](EvalContext& ctx, std::span<const Operand> ops) -> EvalResult {
            const Args args(ctx, ops);
            // The lists are checked before the guess is read, so their errors come first.
            FIN_TRY(d, dated(ctx, at(ops, 0), at(ops, 1)));
            FIN_TRY(guess, number(args, 2, 0.1));
            return result(CashFlow::xirr(d.values, d.dates, guess, pollOf(ctx)), CellError::num);
        });
    registry.raw("FVSCHEDULE", Arity(2), financial, {S, A}, "FVSCHEDULE(principal, schedule)",
                 "Future value of a principal after applying a series of compound interest rates.", false,
                 [](EvalContext& ctx, std::span<const Operand> ops) -> EvalResult {
                     const Args args(ctx, ops);
                     FIN_TRY(principal, number(args, 0));
                     FIN_TRY(rates, strictNumbers(ctx, at(ops, 1)));
                     // The product can overflow with many or large rates; that infinity becomes
                     // #NUM!.
                     return result(CashFlow::fvSchedule(principal, rates), CellError::num);
                 });
}

}  // namespace FunctionsLookup::FinancialFunctions
