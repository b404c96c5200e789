/*
 * Solves the annuity equation, payment * (1 + rate * type) * annuity + present * growth + future =
 * 0, for its different unknowns, and discounts series of flows to a net value. The payment and
 * value formulas are closed forms built on growth and annuity. The rate searches (rate, irr, xirr)
 * run Newton's method from the guess first and fall back to a bracketing search on the same
 * function. No state is kept between calls. Failure shows as an empty optional or a non-finite
 * number, which the caller has to turn into an error.
 */
#include "FunctionsLookup/CashFlow.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DiduzCore/Engine/CompensatedSum.hpp"

namespace FunctionsLookup::CashFlow {

// Working through log1p keeps the digits of a small rate that forming 1 + rate would round away.
// The logarithm needs a rate above -1; at or below it pow takes over, which gives NaN for a
// negative base with a fractional n.
double growth(double rate, double n) {
    if (rate == 0) return 1;
    if (rate > -1) return std::exp(n * std::log1p(rate));
    return std::pow(1 + rate, n);
}

// expm1 avoids subtracting 1 from a number close to 1. For rate 0.1 and n 2 the factor is (1.21 -
// 1) / 0.1 = 2.1. Rate 0 is handled apart because the quotient would be 0 / 0, and its limit is n.
double annuity(double rate, double n) {
    if (rate == 0) return n;
    if (rate > -1) return std::expm1(n * std::log1p(rate)) / rate;
    return (std::pow(1 + rate, n) - 1) / rate;
}

// With type 1 each payment earns one more period, hence the factor 1 + rate. A payment of -100 at
// rate 0.1 over 2 periods gives 210 with type 0 and 231 with type 1.
double fv(double rate, double n, double payment, double present, int type) {
    return -(payment * (1 + rate * type) * annuity(rate, n) + present * growth(rate, n));
}

double pv(double rate, double n, double payment, double future, int type) {
    return -(future + payment * (1 + rate * type) * annuity(rate, n)) / growth(rate, n);
}

double pmt(double rate, double n, double present, double future, int type) {
    return -(future + present * growth(rate, n)) / ((1 + rate * type) * annuity(rate, n));
}

std::optional<double> nper(double rate, double payment, double present, double future, int type) {
    // Without interest the equation is linear: a present value of 1000 and a payment of -100 take
    // 10 periods.
    if (rate == 0) {
        if (payment == 0) return std::nullopt;
        return -(present + future) / payment;
    }
    if (!(rate > -1)) return std::nullopt;
    // With k the equation becomes (present + k) * growth = k - future, so x is the growth needed.
    // Rate 0.1, payment -110, present 100 and future 0 give k = -1100 and x = -1100 / -1000 = 1.1,
    // which is one period.
    const double k = (1 + rate * type) * payment / rate;
    const double x = (k - future) / (present + k);
    if (!(x > 0) || !std::isfinite(x)) return std::nullopt;
    // log(x) taken as log1p(x - 1), with x - 1 formed without cancellation: for small rates k is huge
    // and x rounds to 1, which would make the count 0.
    return std::log1p(-(present + future) / (present + k)) / std::log1p(rate);
}

// The interest falls on the balance left after the earlier payments, which is the future value
// over per - 1 periods. At rate 0.1 with present 1000, the first payment at period end has g = 1
// and a = 0, so its interest is -100.
double ipmtWithPayment(double rate, double per, double present, int type, double p) {
    if (type == 1) {
        // A payment at the very start has had no time to accrue interest. Later ones take the
        // balance over per - 2 periods and then subtract p, the payment made at the start of the
        // period that bears the interest.
        if (per == 1) return 0;
        const double g = growth(rate, per - 2);
        const double a = annuity(rate, per - 2);
        return (-((1 + rate) * p * a + present * g) - p) * rate;
    }
    const double g = growth(rate, per - 1);
    const double a = annuity(rate, per - 1);
    return -(p * a + present * g) * rate;
}

double ipmt(double rate, double per, double n, double present, double future, int type) {
    return ipmtWithPayment(rate, per, present, type, pmt(rate, n, present, future, type));
}

// Taken by subtraction, so that the interest and principal parts add up to the payment.
double ppmt(double rate, double per, double n, double present, double future, int type) {
    return pmt(rate, n, present, future, type) - ipmt(rate, per, n, present, future, type);
}

std::optional<double> rate(double n, double payment, double present, double future, int type, double guess,
                           const Poll& poll) {
    if (!(n > 0)) return std::nullopt;
    auto F = [&](double r) {
        return (1 + r * type) * payment * annuity(r, n) + present * growth(r, n) + future;
    };
    // This is F(0), as annuity is n and growth is 1 there, so a zero rate is returned without
    // iterating.
    if (payment * n + present + future == 0) return 0.0;
    auto f = polling(poll, F);
    if (guess > -1) {
        auto withSlope = [&](double r) {
            // The slope is a central difference. The step follows the size of the rate, but stays
            // at 1e-9 near zero so that it cannot vanish and divide by 0.
            const double h = std::fabs(r) <= 0.001 ? 1e-9 : std::fabs(r) * 1e-6;
            return std::pair<double, double>(f(r), (f(r + h) - f(r - h)) / (2 * h));
        };
        if (auto root = RootFinder::newton(guess, -1, 100, 1e-14, withSlope)) {
            // A Newton result counts only if it leaves a residual small against the money
            // involved. For n 10, payment -100 and present 800 the scale is 1800 and the limit
            // 1.8e-4. The added 1e-300 keeps the scale above zero.
            const double scale = std::fabs(payment) * n + std::fabs(future) + std::fabs(present) + 1e-300;
            if (std::fabs(F(*root)) <= 1e-7 * scale) return root;
        }
    }
    return RootFinder::bracketedRate(guess, f);
}

// The first flow is already divided by 1 + rate, unlike in irrFunction. At rate 0.1 the flows 110
// and 121 give 100 + 100 = 200.
double npv(double rate, std::span<const double> values) {
    DiduzCore::CompensatedSum sum;
    double discount = 1 + rate;
    for (double v : values) {
        sum.add(v / discount);
        discount *= 1 + rate;
    }
    return sum.value();
}

std::pair<double, double> irrFunction(std::span<const double> values, double rate) {
    const double l = std::log1p(rate);
    DiduzCore::CompensatedSum value;
    DiduzCore::CompensatedSum slope;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Skipping keeps the period number of later flows. It also stops a zero flow times an
        // overflowed exponential from making the whole sum NaN.
        if (values[i] == 0) continue;
        const auto t = static_cast<double>(i);
        const double w = values[i] * std::exp(-t * l);
        value.add(w);
        slope.add(-t * w / (1 + rate));
    }
    return {value.value(), slope.value()};
}

namespace {

// Discount factors are positive for rates above -1, so flows of one sign cannot sum to zero and
// there would be no root to look for.
bool hasBothSigns(std::span<const double> values) {
    const bool positive = std::any_of(values.begin(), values.end(), [](double v) { return v > 0; });
    const bool negative = std::any_of(values.begin(), values.end(), [](double v) { return v < 0; });
    return positive && negative;
}

}  // namespace

std::optional<double> irr(std::span<const double> values, double guess, const Poll& poll) {
    if (!hasBothSigns(values)) return std::nullopt;
    auto withSlope = polling(poll, [values](double r) { return irrFunction(values, r); });
    if (guess > -1) {
        if (auto root = RootFinder::newton(guess, -1, 100, 1e-14, withSlope)) return root;
    }
    return RootFinder::bracketedRate(guess, [&](double r) { return withSlope(r).first; });
}

std::optional<double> mirr(std::span<const double> values, double financeRate, double reinvestRate) {
    const std::size_t n = values.size();
    if (n < 2 || !hasBothSigns(values)) return std::nullopt;
    std::vector<double> positive(n);
    std::vector<double> negative(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Both lists keep the full length, with zeros in the gaps, so that each flow is discounted
        // by its own period.
        positive[i] = values[i] > 0 ? values[i] : 0;
        negative[i] = values[i] > 0 ? 0 : values[i];
    }
    const double p = npv(reinvestRate, positive);
    const double q = npv(financeRate, negative);
    const auto count = static_cast<double>(n);
    // npv discounts the first flow by one period too. The power n therefore carries p to the date
    // of the last flow, and the factor 1 + financeRate brings q back to the first. Flows -100 and
    // 121 with both rates 0.1 give p = 100, q = -90.91 and a ratio of 1.21, so the result is 0.21.
    const double ratio = std::pow(1 + reinvestRate, count) * (-p) / ((1 + financeRate) * q);
    if (!std::isfinite(ratio) || ratio < 0) return std::nullopt;
    return std::pow(ratio, 1 / (count - 1)) - 1;
}

// A flow of 110 dated 365 days after the first counts as 100 at rate 0.1. The dates may be in any
// order here, and surplus entries of the longer list are ignored.
double xnpv(double rate, std::span<const double> values, std::span<const double> dates) {
    if (dates.empty()) return 0;
    const double l = std::log1p(rate);
    const std::size_t n = std::min(values.size(), dates.size());
    DiduzCore::CompensatedSum sum;
    for (std::size_t i = 0; i < n; ++i) {
        if (values[i] == 0) continue;
        sum.add(values[i] * std::exp(((dates[i] - dates[0]) / -365.0) * l));
    }
    return sum.value();
}

std::pair<double, double> xirrFunction(std::span<const double> values, std::span<const double> dates,
                                       double rate) {
    if (dates.empty()) return {0, 0};
    const double l = std::log1p(rate);
    const std::size_t n = std::min(values.size(), dates.size());
    DiduzCore::CompensatedSum value;
    DiduzCore::CompensatedSum slope;
    for (std::size_t i = 0; i < n; ++i) {
        if (values[i] == 0) continue;
        const double t = (dates[i] - dates[0]) / 365.0;
        const double w = values[i] * std::exp(-t * l);
        value.add(w);
        // The derivative of v * (1 + rate)^-t, written with the discounted flow w already at hand.
        slope.add(-w * t / (1 + rate));
    }
    return {value.value(), slope.value()};
}

std::optional<double> xirr(std::span<const double> values, std::span<const double> dates, double guess,
                           const Poll& poll) {
    if (values.size() < 2 || dates.size() != values.size()) return std::nullopt;
    if (!hasBothSigns(values)) return std::nullopt;
    auto withSlope = polling(poll, [values, dates](double r) { return xirrFunction(values, dates, r); });
    if (guess > -1) {
        if (auto root = RootFinder::newton(guess, -1, 100, 1e-14, withSlope)) return root;
    }
    return RootFinder::bracketedRate(guess, [&](double r) { return withSlope(r).first; });
}

double fvSchedule(double principal, std::span<const double> rates) {
    double value = principal;
    for (double r : rates) value *= 1 + r;
    return value;
}

}  // namespace FunctionsLookup::CashFlow
