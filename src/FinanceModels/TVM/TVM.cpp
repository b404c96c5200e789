/*
 * Solves one balance equation, in which the present value, the payments and the future value, all
 * valued at the last period, sum to zero. solve turns the nominal annual rate into a rate per
 * period and hands it to a closed formula; when the rate itself is wanted, it runs a bracketing
 * search instead. The annual rates it reports are then derived from the rate per period. Money
 * received and money paid carry opposite signs throughout. The functions share no state, and solve
 * checks inputs that the closed formulas take as given.
 */
#include "FinanceModels/TVM/TVM.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Optimization/RootFinder.hpp"

namespace FinanceModels {

std::string_view toString(TVMVariable v) {
    switch (v) {
    case TVMVariable::periods: return "periods";
    case TVMVariable::rate: return "rate";
    case TVMVariable::presentValue: return "presentValue";
    case TVMVariable::payment: return "payment";
    case TVMVariable::futureValue: return "futureValue";
    }
    // Reached only by a value outside the enumeration, since the cases above cover all five.
    return "payment";
}

Statistics::Table TVMSolution::table() const {
    using namespace Statistics::Report;
    return {row("Time value of money", "solved for: " + std::string(toString(solvedFor))),
            row("Periods (N)", periods),
            row("Nominal annual rate", annualRate),
            row("Rate per period", periodicRate),
            row("Effective annual rate", effectiveAnnualRate),
            row("Present value (PV)", presentValue),
            row("Payment (PMT)", payment),
            row("Future value (FV)", futureValue),
            row("Payments per year", paymentsPerYear),
            row("Payment timing", timing == PaymentTiming::begin ? "beginning of period" : "end of period")};
}

void to_json(nlohmann::ordered_json& j, const TVMSolution& s) {
    using Statistics::JsonNumber::encodeNumber;
    j = nlohmann::ordered_json::object();
    j["solvedFor"] = toString(s.solvedFor);
    // The first element spells out std::pair and so fixes the type of the list; the bare braces
    // after it convert to that type. The list order is the order of the members in the output.
    for (auto [key, v] : {std::pair{"periods", s.periods}, {"annualRate", s.annualRate}, {"periodicRate", s.periodicRate},
                          {"effectiveAnnualRate", s.effectiveAnnualRate}, {"presentValue", s.presentValue},
                          {"payment", s.payment}, {"futureValue", s.futureValue}, {"paymentsPerYear", s.paymentsPerYear}})
        j[key] = encodeNumber(v);
    j["timing"] = toString(s.timing);
    j["iterations"] = s.iterations;
}

}  // namespace FinanceModels

namespace FinanceModels::TVM {

using Statistics::StatError;

namespace {

// Number of extra periods of interest each payment earns, used in the factor 1 + i·t: one when it
// falls at the start of its period.
double t(PaymentTiming timing) { return timing == PaymentTiming::begin ? 1.0 : 0.0; }
// (1 + i)^n by way of log1p, which keeps the digits of a tiny i that forming 1 + i would round
// away. Needs i > −1.
double growth(double i, double n) { return std::exp(n * std::log1p(i)); }
// What n payments of 1, made at period ends, grow to. expm1 avoids subtracting two nearly equal
// numbers for small i, and i = 0 takes the limit n because the quotient would be 0/0. With i =
// 0.01 and n = 12 the result is about 12.6825.
double annuity(double i, double n) { return i == 0 ? n : std::expm1(n * std::log1p(i)) / i; }
double residual(double i, double n, double pmt, double pv, double fv, PaymentTiming timing) {
    return pv * growth(i, n) + pmt * (1 + i * t(timing)) * annuity(i, n) + fv;
}

}  // namespace

// Finds the rate per payment period that grows money as fast as the nominal rate j does under its
// own compounding. For j = 0.12 compounded 4 times a year with 12 payments, 1.03^(4/12) − 1 is
// about 0.0099016; with 12 compoundings the plain quotient gives 0.01.
double periodicRate(double j, const Compounding& c, double p) {
    if (c.kind == Compounding::Kind::continuous) return std::expm1(j / p);
    if (c.perYear != p) return std::expm1(std::log1p(j / c.perYear) * (c.perYear / p));
    return j / p;
}

double effectiveAnnualRate(double j, const Compounding& c) {
    if (c.kind == Compounding::Kind::continuous) return std::expm1(j);
    return std::expm1(c.perYear * std::log1p(j / c.perYear));
}

// Inverse of periodicRate, branch by branch, so a change to one needs the matching change in the
// other. With c.perYear = 4 and p = 12, a periodic 0.0099016 gives 4·(1.0099016^3 − 1), about
// 0.12.
double nominalRateFromPeriodic(double i, const Compounding& c, double p) {
    if (c.kind == Compounding::Kind::continuous) return p * std::log1p(i);
    if (c.perYear != p) return c.perYear * std::expm1(std::log1p(i) * (p / c.perYear));
    return i * p;
}

double nominalRateFromEffective(double e, const Compounding& c) {
    if (c.kind == Compounding::Kind::continuous) return std::log1p(e);
    return c.perYear * std::expm1(std::log1p(e) / c.perYear);
}

// The balance equation rearranged for the payment. n must not be 0, where the annuity factor in
// the divisor vanishes. At i = 0, n = 10, pv = 1000 and fv = 0 the payment is −100: money received
// first is paid back.
double payment(double i, double n, double pv, double fv, PaymentTiming timing) {
    return -(fv + pv * growth(i, n)) / ((1 + i * t(timing)) * annuity(i, n));
}

double futureValue(double i, double n, double pmt, double pv, PaymentTiming timing) {
    return -(pmt * (1 + i * t(timing)) * annuity(i, n) + pv * growth(i, n));
}

double presentValue(double i, double n, double pmt, double fv, PaymentTiming timing) {
    return -(fv + pmt * (1 + i * t(timing)) * annuity(i, n)) / growth(i, n);
}

// Writing x for (1 + i)^N makes the equation linear in x, and the logarithm then gives N, which
// need not be whole. For i = 0.01, pmt = −100, pv = 1000, fv = 0 with payments at period ends, b =
// −10000, x = 10000/9000 and N is about 10.59.
double periods(double i, double pmt, double pv, double fv, PaymentTiming timing) {
    if (i != 0) {
        const double b = pmt * (1 + i * t(timing)) / i;
        const double x = (b - fv) / (pv + b);
        // With pmt = −10 in that example the payment only covers the interest: pv + b is 0 and x
        // is not finite. The negated comparison also catches NaN.
        if (!(x > 0) || !std::isfinite(x))
            throw StatError::invalidInput("these cash flows never balance: no number of periods solves the equation");
        return std::log(x) / std::log1p(i);
    }
    if (pmt == 0) throw StatError::invalidInput("with a zero rate and no payment the number of periods is undefined");
    return -(pv + fv) / pmt;
}

// Scans a grid of rates for sign changes of the residual and refines one of them with Brent's
// method. The guess is a rate per period; it adds a grid point and decides which bracket is used
// when there are several.
RateSolution rate(double n, double pmt, double pv, double fv, PaymentTiming timing, double guess) {
    if (!(n > 0)) throw StatError::invalidInput("periods must be positive");
    auto f = [&](double r) { return residual(r, n, pmt, pv, fv, timing); };
    std::vector<double> c{-0.999999, -0.99, -0.9, -0.5, -0.2, -0.1, -0.05, -0.01, -0.001, 0, 0.001, 0.005, 0.01,
                          0.02,      0.05,  0.1,  0.2,  0.35, 0.5,  1,     2,     5,      10, 100, 10000, 1000000};
    if (guess > -1) c.push_back(guess);
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    std::optional<std::pair<double, double>> kept;
    for (std::size_t k = 0; k + 1 < c.size(); ++k) {
        const double lo = c[k], hi = c[k + 1], flo = f(lo), fhi = f(hi);
        // Large rates with many periods overflow, so an interval with such an end is passed over
        // instead of ending the search.
        if (!std::isfinite(flo) || !std::isfinite(fhi)) continue;
        // A grid point that balances exactly is returned at once, even if an earlier bracket was
        // kept. Rate 0 is found this way when pv + n·pmt + fv is 0.
        if (flo == 0) return {lo, 0, 0, true};
        // The test of fhi matters for the last grid point, which is never a lower end. For n = 12,
        // pmt = −100, pv = 1000, fv = 0 and payments at period ends, the residual is about −73 at
        // 0.02 and +204 at 0.05, so that interval is kept and holds the root near 0.0292.
        if (fhi == 0 || (flo < 0) != (fhi < 0)) {
            if (!kept || std::fabs((lo + hi) / 2 - guess) < std::fabs((kept->first + kept->second) / 2 - guess))
                kept = std::pair{lo, hi};
        }
    }
    if (!kept)
        throw StatError::notConverged(
            "no interest rate balances these cash flows (check the signs: at least one inflow and one outflow are needed)");
    const auto r = Statistics::RootFinder::brent(f, kept->first, kept->second, 1e-15, 300);
    return {r.root, r.residual, r.iterations, r.converged};
}

TVMSolution solve(const TVMInputs& in, TVMVariable v) {
    const double p = in.paymentsPerYear;
    if (!(p > 0)) throw StatError::invalidInput("payments per year must be positive");
    // Without a stated compounding, interest is compounded as often as payments are made.
    const Compounding c = in.compounding.value_or(Compounding::times(p));
    if (c.kind == Compounding::Kind::perYear && !(c.perYear > 0))
        throw StatError::invalidInput("compounding periods per year must be positive");
    // Called just for the values the chosen variable depends on, so a value supplied for the
    // unknown itself is not required and does not cause an error.
    auto need = [&](const std::optional<double>& x, const char* name) {
        if (!x || !std::isfinite(*x))
            throw StatError::invalidInput(std::string(name) + " is required to solve for " + std::string(toString(v)));
        return *x;
    };
    TVMSolution s;
    s.solvedFor = v;
    double i = 0;
    if (v == TVMVariable::rate) {
        s.periods = need(in.periods, "N");
        s.presentValue = need(in.presentValue, "PV");
        s.payment = need(in.payment, "PMT");
        s.futureValue = need(in.futureValue, "FV");
        // Here a supplied annual rate serves as the starting guess; otherwise the guess is 10 % a
        // year spread over the payments.
        const double guess = in.annualRate ? periodicRate(*in.annualRate, c, p) : 0.1 / p;
        const RateSolution r = rate(s.periods, s.payment, s.presentValue, s.futureValue, in.timing, guess);
        if (!r.converged)
            throw StatError::notConverged("rate solver stopped after " + std::to_string(r.iterations) + " iterations");
        i = r.rate;
        s.iterations = r.iterations;
    } else {
        i = periodicRate(need(in.annualRate, "annual rate"), c, p);
        // At −1 or below, log1p in the growth factor has no finite value. A nominal −12 with 12
        // monthly compoundings lands exactly on −1.
        if (!(i > -1)) throw StatError::invalidInput("the rate per period must be greater than −100 %");
        switch (v) {
        case TVMVariable::periods:
            s.presentValue = need(in.presentValue, "PV");
            s.payment = need(in.payment, "PMT");
            s.futureValue = need(in.futureValue, "FV");
            s.periods = periods(i, s.payment, s.presentValue, s.futureValue, in.timing);
            break;
        case TVMVariable::presentValue:
            s.periods = need(in.periods, "N");
            s.payment = need(in.payment, "PMT");
            s.futureValue = need(in.futureValue, "FV");
            s.presentValue = presentValue(i, s.periods, s.payment, s.futureValue, in.timing);
            break;
        case TVMVariable::payment:
            s.periods = need(in.periods, "N");
            s.presentValue = need(in.presentValue, "PV");
            s.futureValue = need(in.futureValue, "FV");
            // Checked only here because payment divides by the annuity factor, which is 0 for no
            // periods.
            if (!(s.periods > 0)) throw StatError::invalidInput("periods must be positive");
            s.payment = payment(i, s.periods, s.presentValue, s.futureValue, in.timing);
            break;
        default:
            s.periods = need(in.periods, "N");
            s.presentValue = need(in.presentValue, "PV");
            s.payment = need(in.payment, "PMT");
            s.futureValue = futureValue(i, s.periods, s.payment, s.presentValue, in.timing);
            break;
        }
    }
    s.periodicRate = i;
    // Recomputed from the rate per period in both branches, so a supplied annual rate can come
    // back with a rounding difference in its last digits.
    s.annualRate = nominalRateFromPeriodic(i, c, p);
    s.effectiveAnnualRate = std::expm1(p * std::log1p(i));
    s.paymentsPerYear = p;
    s.timing = in.timing;
    return s;
}

}  // namespace FinanceModels::TVM
