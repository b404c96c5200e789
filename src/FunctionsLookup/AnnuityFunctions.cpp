// The annuity family: loans and annuities with a constant payment and rate, rate conversions, and the
// fractional price notation.

#include <cmath>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "FunctionsLookup/CashFlow.hpp"
#include "FunctionsLookup/FinancialFunctions.hpp"

namespace FunctionsLookup::FinancialFunctions {

namespace {

// Puts the code on the failed side of Eval, so that a caller cannot mistake it for a number.
Eval<double> failWith(CellError e) {
    return std::unexpected(e);
}

// CUMIPMT (principal false) and CUMPRINC (principal true).
Eval<double> cumulative(const Args& args, bool principal) {
    FIN_TRY(rate, number(args, 0));
    FIN_TRY(nper, number(args, 1));
    FIN_TRY(pv, number(args, 2));
    FIN_TRY(start, number(args, 3));
    FIN_TRY(end, number(args, 4));
    // This test comes before the type argument is read, so a bad range gives #NUM! even when type
    // itself holds an error.
    if (start < 1 || end < start) return failWith(CellError::num);
    FIN_TRY(type, number(args, 5));
    if (rate <= 0 || nper <= 0 || pv <= 0 || end > nper || (type != 0 && type != 1)) {
        return failWith(CellError::num);
    }
    // Only exactly 0 or 1 gets this far; a fractional type has already been refused, not rounded.
    const int t = type == 0 ? 0 : 1;
    const double payment = CashFlow::pmt(rate, nper, pv, 0, t);
    // Only whole periods inside the range count: 1.5 to 3.7 covers periods 2 and 3, while 1.2 to
    // 1.8 gives first 2 and last 1, so the loop adds nothing.
    const double first = std::ceil(start);
    const double last = std::floor(end);
    // A sum over more periods than any schedule has is refused rather than left running for hours.
    if (last - first > 1e7) return failWith(CellError::num);
    const Poll poll = pollOf(args);
    DiduzCore::CompensatedSum sum;
    unsigned steps = 0;
    for (double k = first; k <= last; ++k) {
        // Polling on every 4096th step keeps a long sum responsive to the caller without paying
        // for a callback in each period.
        if ((++steps & 4095) == 0) poll();
        const double interest = CashFlow::ipmtWithPayment(rate, k, pv, t, payment);
        // Principal is whatever interest leaves of the payment, so the two parts of a period
        // cannot drift apart.
        sum.add(principal ? payment - interest : interest);
    }
    return sum.value();
}

// DOLLARDE (toDecimal true) and DOLLARFR.
Eval<double> dollar(const Args& args, bool toDecimal) {
    // Splits the price at the decimal point and rescales only the digits after it; the two
    // directions use inverse factors, p / f and f / p.
    FIN_TRY(value, number(args, 0));
    if (!args.given(1)) return failWith(CellError::div0);
    FIN_TRY(fraction, number(args, 1));
    // The denominator is cut to a whole number first, so 0.5 and -0.5 both become zero and give
    // #DIV/0!, while -1 gives #NUM!.
    const double f = std::trunc(fraction);
    if (std::isnan(f) || f < 0) return failWith(CellError::num);
    if (f == 0) return failWith(CellError::div0);
    // The power of ten that makes room for the numerator's digits: 16 gives 100, 8 gives 10 and 10
    // gives 10. With 16, 1.02 becomes 1 + 0.02 * 100 / 16 = 1.125, and 1.125 goes back to 1 +
    // 0.125 * 16 / 100 = 1.02.
    const double p = std::pow(10.0, std::ceil(std::log10(f)));
    // Truncation, unlike floor, gives both parts the sign of the value, so -1.02 in sixteenths
    // becomes -1.125, the mirror of the positive price.
    const double whole = std::trunc(value);
    const double part = value - whole;
    return toDecimal ? whole + part * p / f : whole + part * f / p;
}

}  // namespace

// Binds each worksheet name to a lambda that reads its arguments, rejects bad ones and then calls
// CashFlow or a short formula. The order of reads and checks is part of the behaviour: when
// several arguments are bad, the first one met decides the error shown.
void registerAnnuities(FunctionRegistry& registry) {
    define(registry, "PMT", Arity(3, 5), "PMT(rate, nper, pv, [fv], [type])",
           "Periodic payment of a loan or annuity with constant payments and rate.",
           [](const Args& a) -> Eval<double> {
               // An omitted or empty period count is refused before anything else is read, so its
               // #NUM! wins over an error in another argument.
               if (!a.given(1)) return failWith(CellError::num);
               FIN_TRY(nper, number(a, 1));
               if (nper == 0) return failWith(CellError::num);
               FIN_TRY(rate, number(a, 0));
               FIN_TRY(pv, number(a, 2));
               FIN_TRY(fv, number(a, 3));
               FIN_TRY(type, timing(a, 4));
               return CashFlow::pmt(rate, nper, pv, fv, type);
           });
    define(registry, "FV", Arity(3, 5), "FV(rate, nper, pmt, [pv], [type])",
           "Future value of an investment with constant payments and rate.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(rate, number(a, 0));
               FIN_TRY(nper, number(a, 1));
               FIN_TRY(pmt, number(a, 2));
               FIN_TRY(pv, number(a, 3));
               FIN_TRY(type, timing(a, 4));
               return CashFlow::fv(rate, nper, pmt, pv, type);
           });
    define(registry, "PV", Arity(3, 5), "PV(rate, nper, pmt, [fv], [type])",
           "Present value of an investment with constant payments and rate.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(rate, number(a, 0));
               FIN_TRY(nper, number(a, 1));
               FIN_TRY(pmt, number(a, 2));
               FIN_TRY(fv, number(a, 3));
               FIN_TRY(type, timing(a, 4));
               return CashFlow::pv(rate, nper, pmt, fv, type);
           });
    define(registry, "NPER", Arity(3, 5), "NPER(rate, pmt, pv, [fv], [type])",
           "Number of periods of an investment with constant payments and rate.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(rate, number(a, 0));
               FIN_TRY(pmt, number(a, 1));
               FIN_TRY(pv, number(a, 2));
               FIN_TRY(fv, number(a, 3));
               FIN_TRY(type, timing(a, 4));
               auto n = CashFlow::nper(rate, pmt, pv, fv, type);
               // An empty result means that no period count fits these amounts, which the cell
               // shows as #NUM!.
               if (!n) return failWith(CellError::num);
               return *n;
           });
    define(registry, "RATE", Arity(3, 6), "RATE(nper, pmt, pv, [fv], [type], [guess])",
           "Interest rate per period of an annuity (iterative; guess defaults to 10%).",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(nper, number(a, 0));
               FIN_TRY(pmt, number(a, 1));
               FIN_TRY(pv, number(a, 2));
               FIN_TRY(fv, number(a, 3));
               FIN_TRY(type, timing(a, 4));
               FIN_TRY(guess, number(a, 5, 0.1));
               // The solver gets the caller's poll because it iterates; a search that ends without
               // a rate comes back empty and becomes #NUM!.
               auto r = CashFlow::rate(nper, pmt, pv, fv, type, guess, pollOf(a));
               if (!r) return failWith(CellError::num);
               return *r;
           });
    // Builds the implementation for IPMT or PPMT. The inner lambda copies the flag, so it stays
    // valid after this registration function has returned.
    auto part = [](bool principal) {
        return [principal](const Args& a) -> Eval<double> {
            FIN_TRY(per, number(a, 1));
            if (!a.given(2)) return failWith(CellError::num);
            FIN_TRY(nper, number(a, 2));
            // The negated comparisons also turn away NaN. A fractional period within 1 to nper
            // passes, and this range is checked before rate, pv or fv can raise an error.
            if (!(nper > 0) || !(per >= 1) || !(per <= nper)) return failWith(CellError::num);
            FIN_TRY(rate, number(a, 0));
            FIN_TRY(pv, number(a, 3));
            FIN_TRY(fv, number(a, 4));
            FIN_TRY(type, timing(a, 5));
            return principal ? CashFlow::ppmt(rate, per, nper, pv, fv, type)
                             : CashFlow::ipmt(rate, per, nper, pv, fv, type);
        };
    };
    define(registry, "IPMT", Arity(4, 6), "IPMT(rate, per, nper, pv, [fv], [type])",
           "Interest part of a given payment of a loan with constant payments and rate.", part(false));
    define(registry, "PPMT", Arity(4, 6), "PPMT(rate, per, nper, pv, [fv], [type])",
           "Principal part of a given payment of a loan with constant payments and rate.", part(true));
    define(registry, "ISPMT", Arity(4), "ISPMT(rate, per, nper, pv)",
           "Interest paid in a period of a loan repaid in equal principal instalments.",
           [](const Args& a) -> Eval<double> {
               if (!a.given(2)) return failWith(CellError::div0);
               FIN_TRY(nper, number(a, 2));
               if (nper == 0) return failWith(CellError::div0);
               FIN_TRY(pv, number(a, 3));
               FIN_TRY(rate, number(a, 0));
               FIN_TRY(per, number(a, 1));
               // Interest falls in a straight line and periods count from zero: for 1000 at 0.1
               // over 4 periods, per 0 gives -100, per 1 gives -75 and per 4 gives 0. The minus
               // sign marks a payment.
               return pv * rate * (per / nper - 1);
           });
    define(registry, "CUMIPMT", Arity(6), "CUMIPMT(rate, nper, pv, start_period, end_period, type)",
           "Cumulative interest paid on a loan between two periods.",
           [](const Args& a) { return cumulative(a, false); });
    define(registry, "CUMPRINC", Arity(6), "CUMPRINC(rate, nper, pv, start_period, end_period, type)",
           "Cumulative principal repaid on a loan between two periods.",
           [](const Args& a) { return cumulative(a, true); });
    define(registry, "EFFECT", Arity(2), "EFFECT(nominal_rate, npery)",
           "Effective annual rate from a nominal rate compounded npery times a year.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(nominal, number(a, 0));
               // Presence is noted here but judged after npery is read, so an error value in
               // either argument is reported ahead of the #NUM! for a missing one.
               const bool supplied = a.given(1);
               FIN_TRY(npery, number(a, 1));
               const double n = std::floor(npery);
               if (!supplied || !(nominal > 0) || !(n >= 1)) return failWith(CellError::num);
               // Computes (1 + nominal / n)^n - 1 through log1p and expm1, which keep the digits
               // that adding 1 to a tiny rate would lose. A nominal 0.12 with n = 12 gives about
               // 0.126825.
               return std::expm1(n * std::log1p(nominal / n));
           });
    define(registry, "NOMINAL", Arity(2), "NOMINAL(effect_rate, npery)",
           "Nominal annual rate from an effective rate and npery compounding periods a year.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(effect, number(a, 0));
               const bool supplied = a.given(1);
               FIN_TRY(npery, number(a, 1));
               const double n = std::floor(npery);
               if (!supplied || !(effect > 0) || !(n >= 1)) return failWith(CellError::num);
               // The inverse of EFFECT's formula, with the same care for small rates: 0.126825
               // with n = 12 returns to about 0.12.
               return n * std::expm1(std::log1p(effect) / n);
           });
    define(registry, "PDURATION", Arity(3), "PDURATION(rate, pv, fv)",
           "Number of periods for an investment to reach a value at a constant rate.",
           [](const Args& a) -> Eval<double> {
               FIN_TRY(rate, number(a, 0));
               FIN_TRY(pv, number(a, 1));
               const bool supplied = a.given(2);
               FIN_TRY(fv, number(a, 2));
               if (!supplied || !(rate > 0) || !(pv > 0) || !(fv > 0)) return failWith(CellError::num);
               // Subtracting logarithms avoids forming fv / pv, which could overflow for extreme
               // amounts. Growing 100 to 121 at 0.1 takes 2 periods.
               return (std::log(fv) - std::log(pv)) / std::log1p(rate);
           });
    define(registry, "RRI", Arity(3), "RRI(nper, pv, fv)",
           "Equivalent constant rate for the growth of an investment.", [](const Args& a) -> Eval<double> {
               FIN_TRY(nper, number(a, 0));
               FIN_TRY(pv, number(a, 1));
               FIN_TRY(fv, number(a, 2));
               if (!(nper > 0)) return failWith(CellError::num);
               // Equal amounts mean no growth; testing this first lets 0 to 0 give 0 and not the
               // #NUM! of a zero start.
               if (pv == fv) return 0.0;
               if (pv == 0) return failWith(CellError::num);
               const double ratio = fv / pv;
               // Amounts of opposite sign have no real growth rate. A ratio of zero is allowed and
               // gives -1, a total loss.
               if (!(ratio >= 0)) return failWith(CellError::num);
               return std::pow(ratio, 1 / nper) - 1;
           });
    define(registry, "DOLLARDE", Arity(2), "DOLLARDE(fractional_dollar, fraction)",
           "Converts a price written as a fraction (1.02 = 1 2/16) to a decimal number.",
           [](const Args& a) { return dollar(a, true); });
    define(registry, "DOLLARFR", Arity(2), "DOLLARFR(decimal_dollar, fraction)",
           "Converts a decimal price to fractional notation (1.125 → 1.02 for sixteenths).",
           [](const Args& a) { return dollar(a, false); });
}

}  // namespace FunctionsLookup::FinancialFunctions
