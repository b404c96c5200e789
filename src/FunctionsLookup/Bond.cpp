/*
 * Computes prices, yields, durations and accrued interest for coupon bonds, for securities that
 * pay interest at maturity and for Treasury bills. Coupon bond prices and yields share one formula
 * object built from the coupon period, so the yield search inverts the very function that price
 * evaluates. Rates are fractions such as 0.05, and prices are per 100 of face value. Nothing is
 * kept between calls; where a yield cannot be found the result is an empty optional.
 */
#include "FunctionsLookup/Bond.hpp"

#include <algorithm>
#include <cmath>

namespace FunctionsLookup::Bond {

using DayCount::CouponPeriod;
using DayCount::US30360Method;

namespace {

// The price formula of a bond whose coupon period is already known.
struct PriceFormula {
    double n;        // coupons still payable
    double w;        // fraction of the current period still to run
    double accrued;  // A / E
    double f;        // coupons a year
    double c;        // coupon per period on 100
    double redemption;

    // Fixes all that does not depend on the yield, so a search can evaluate the price many times
    // without working out the coupon dates again.
    PriceFormula(const CouponPeriod& period, double rate, double redemptionValue)
        : n(static_cast<double>(period.remaining)),
          w(period.remainingFraction()),
          accrued(period.daysFromPrevious() / period.daysInPeriod()),
          f(static_cast<double>(period.frequency)),
          c(100 * rate / static_cast<double>(period.frequency)),
          redemption(redemptionValue) {}

    // Discounts the remaining payments at yield y. With several coupons left, flow k lies k + w
    // periods ahead, so n = 2 and w = 0.5 put coupons at 0.5 and 1.5 and the redemption at 1.5.
    // The logarithm needs y above -f.
    double operator()(double y) const {
        double value;
        if (n > 1) {
            const double l = std::log1p(y / f);
            value = redemption * std::exp(-(n - 1 + w) * l);
            for (double k = 0; k < n; ++k) value += c * std::exp(-(k + w) * l);
        } else {
            // The last period uses simple interest: redemption 100, c = 3, w = 0.5, f = 2 and y =
            // 0.06 give 103 / 1.015, about 101.478.
            value = (redemption + c) / (1 + w * y / f);
        }
        // The quoted price leaves out the coupon share already earned; in the example above, with
        // half the period gone, 101.478 - 1.5 is about 99.978.
        return value - c * accrued;
    }
};

}  // namespace

double price(const CivilDate& settlement, const CivilDate& maturity, double rate, double yield,
             double redemption, std::int64_t frequency, Basis basis) {
    const CouponPeriod period(settlement, maturity, frequency, basis);
    return PriceFormula(period, rate, redemption)(yield);
}

// Finds the yield whose price equals target: directly when at most one coupon is left, otherwise
// by bracketing the root and refining it with Brent's method.
std::optional<double> yield(const CivilDate& settlement, const CivilDate& maturity, double rate,
                            double target, double redemption, std::int64_t frequency, Basis basis,
                            const Poll& poll) {
    const CouponPeriod period(settlement, maturity, frequency, basis);
    const PriceFormula p(period, rate, redemption);
    const double f = p.f;
    if (period.remaining <= 1) {
        // Here d is the price with accrued interest, per 1 of face value. Solving the
        // single-period formula for y needs no iteration: a target of 99.978 in the example above
        // leads back to about 0.06.
        const double d = p.accrued * rate / f + target / 100;
        if (!(d > 0 && p.w > 0)) return std::nullopt;
        return ((rate / f + redemption / 100) - d) / d * f / p.w;
    }
    // Only the evaluations made by Brent's method pass through the polling wrapper; the bracketing
    // below calls p directly.
    auto gap = polling(poll, [&](double y) { return p(y) - target; });
    double lower;
    double upper;
    // Price falls as yield rises, so a target above the price at zero yield needs a negative
    // yield.
    if (target > p(0)) {
        double q = -0.5 * f;
        bool found = false;
        for (int i = 0; i < 200; ++i) {
            if (p(q) > target) {
                found = true;
                break;
            }
            // Halves the distance to -f, the limit where discounting breaks down: for f = 2 the
            // trials are -1, -1.5, -1.75 and so on.
            q = (q + f) * 0.5 - f;
        }
        if (!found) return std::nullopt;
        while (!std::isfinite(p(q) - target)) {
            // Close to -f the price can overflow to infinity, so q is moved back towards zero
            // until it is finite. That may undo the bracket, hence the second comparison with
            // target below.
            q /= 2;
            if (std::fabs(q) < 1e-12) return std::nullopt;
        }
        if (!(p(q) > target)) return std::nullopt;
        lower = q;
        upper = 0;
    } else {
        lower = 0;
        upper = 1;
        while (p(upper) > target) {
            // The old upper end still prices above target, so it becomes the new lower end: a root
            // at 2.5 ends up between 2 and 4.
            lower = upper;
            upper *= 2;
            if (upper >= 1e9) return std::nullopt;
        }
    }
    // Both branches arrive with the price at lower not below target and the price at upper not
    // above it, the sign change that Brent's method relies on.
    return RootFinder::brent(lower, upper, 1e-15, 300, gap);
}

// Averages the payment times weighted by present value, counting in coupon periods and dividing by
// the frequency at the end to get years. With no coupon left there is nothing to weigh, so the
// result is NaN.
double duration(const CivilDate& settlement, const CivilDate& maturity, double coupon, double yield,
                std::int64_t frequency, Basis basis) {
    const CouponPeriod period(settlement, maturity, frequency, basis);
    if (period.remaining == 0) return std::nan("");
    const auto f = static_cast<double>(frequency);
    const double c = 100 * coupon / f;
    const double w = period.remainingFraction();
    const double l = std::log1p(yield / f);
    const auto n = static_cast<double>(period.remaining);
    double weighted = 0;
    double total = 0;
    for (double k = 0; k < n; ++k) {
        const double t = k + w;
        // The last flow also repays 100. The counter holds whole numbers exactly, so comparing
        // doubles for equality works here.
        const double cf = k == n - 1 ? c + 100 : c;
        const double pv = std::exp(-t * l) * cf;
        weighted += t * pv;
        total += pv;
    }
    return weighted / total / f;
}

// Converts the duration into price sensitivity by one period's growth factor; a NaN duration
// passes through.
double modifiedDuration(const CivilDate& settlement, const CivilDate& maturity, double coupon, double yield,
                        std::int64_t frequency, Basis basis) {
    return duration(settlement, maturity, coupon, yield, frequency, basis) /
           (1 + yield / static_cast<double>(frequency));
}

// Counts how many coupon periods, whole and partial, lie between the start of accrual and
// settlement, then multiplies by one coupon. It takes the current period first and walks backwards
// from there.
double accruedInterest(const CivilDate& issue, const CivilDate& firstInterest, const CivilDate& settlement,
                       double rate, double par, std::int64_t frequency, Basis basis, bool fromIssue) {
    // Integer division, so frequency must divide 12: 1, 2 and 4 give 12, 6 and 3 months.
    const std::int64_t months = 12 / frequency;
    const auto f = static_cast<double>(frequency);
    const bool endOfMonth = firstInterest.isEndOfMonth();
    // Dates are counted from firstInterest and not from their neighbour, so an adjustment in a
    // short month is not carried along. Negative k gives notional dates before the first coupon.
    auto date = [&](std::int64_t k) { return firstInterest.adding(k * months, std::nullopt, endOfMonth); };
    // The first coupon on or after the settlement, searched from an estimate of the month distance.
    const std::int64_t monthsApart =
        (settlement.year - firstInterest.year) * 12 + (settlement.month - firstInterest.month);
    // Starts one period early and never below the first coupon. With a first coupon on 15 March
    // 2024, settlement on 1 May 2025 and two coupons a year, 14 / 6 - 1 = 1, and the second loop
    // moves on to k = 3, 15 September 2025.
    std::int64_t k = std::max<std::int64_t>(monthsApart / months - 1, 0);
    while (k > 0 && date(k - 1) >= settlement) --k;
    while (date(k) < settlement) ++k;
    const CivilDate nextCoupon = date(k);
    std::int64_t index = k - 1;
    CivilDate periodStart = date(index);
    // Interest up to the first coupon is left out only when the caller asks for it and that coupon
    // lies before settlement.
    const CivilDate accrualStart = (!fromIssue && firstInterest < settlement) ? firstInterest : issue;

    double periodLength;
    switch (basis) {
        case Basis::actual365:
            periodLength = 365 / f;
            break;
        case Basis::actualActual:
            periodLength = static_cast<double>(nextCoupon.ordinal() - periodStart.ordinal());
            break;
        case Basis::us30360:
        case Basis::actual360:
        case Basis::european30360:
        default:
            periodLength = 360 / f;
            break;
    }
    double sum = static_cast<double>(DayCount::days(std::max(periodStart, accrualStart), settlement, basis)) /
                 periodLength;
    // Each earlier period adds 1 if accrual covers it fully, else its covered share. A partial
    // period ends the walk, because its start lies before the accrual start.
    while (accrualStart < periodStart) {
        const CivilDate earlier = date(index - 1);
        if (earlier >= accrualStart) {
            sum += 1;
        } else {
            double covered;
            double whole;
            // Numerator and denominator may follow different day counts: actual360 measures the
            // covered days by the calendar but the whole period by 30/360.
            switch (basis) {
                case Basis::us30360:
                    covered = static_cast<double>(
                        DayCount::days30US(accrualStart, periodStart, US30360Method::modifyStartDate));
                    whole = static_cast<double>(
                        DayCount::days30US(earlier, periodStart, US30360Method::modifyBothDates));
                    break;
                case Basis::actualActual:
                    covered = static_cast<double>(periodStart.ordinal() - accrualStart.ordinal());
                    whole = static_cast<double>(periodStart.ordinal() - earlier.ordinal());
                    break;
                case Basis::actual360:
                    covered = static_cast<double>(periodStart.ordinal() - accrualStart.ordinal());
                    whole = static_cast<double>(
                        DayCount::days30US(earlier, periodStart, US30360Method::modifyStartDate));
                    break;
                case Basis::actual365:
                    covered = static_cast<double>(periodStart.ordinal() - accrualStart.ordinal());
                    whole = 365 / f;
                    break;
                case Basis::european30360:
                default:
                    covered = static_cast<double>(DayCount::days30EU(accrualStart, periodStart));
                    whole = static_cast<double>(DayCount::days30EU(earlier, periodStart));
                    break;
            }
            sum += covered / whole;
        }
        periodStart = earlier;
        --index;
    }
    // At 0.06 on a par of 1000, paid twice a year, one coupon is 30, so a sum of 1.5 periods gives
    // 45.
    return rate * par / f * sum;
}

double accruedInterestAtMaturity(const CivilDate& issue, const CivilDate& settlement, double rate, double par,
                                 Basis basis) {
    return DayCount::yearFraction(issue, settlement, basis) * (rate * par);
}

namespace {

struct MaturityTerms {
    double b;    // year length
    double dim;  // issue to maturity
    double a;    // issue to settlement
    double dsm;  // settlement to maturity
};

MaturityTerms maturityTerms(const CivilDate& settlement, const CivilDate& maturity, const CivilDate& issue,
                            Basis basis) {
    MaturityTerms t{};
    t.b = DayCount::yearLength(issue, settlement, basis);
    t.dim = static_cast<double>(DayCount::days(issue, maturity, basis));
    t.a = static_cast<double>(DayCount::days(issue, settlement, basis));
    // Taken as a difference so that the two parts add up to the full term under any basis;
    // separate day counts need not.
    t.dsm = t.dim - t.a;
    return t;
}

}  // namespace

double priceAtMaturity(const CivilDate& settlement, const CivilDate& maturity, const CivilDate& issue,
                       double rate, double yield, Basis basis) {
    const MaturityTerms t = maturityTerms(settlement, maturity, issue, basis);
    // Face value and all interest arrive together at maturity, are discounted with simple
    // interest, and the interest accrued since issue is taken off.
    return (100 + (t.dim / t.b) * rate * 100) / (1 + (t.dsm / t.b) * yield) - (t.a / t.b) * rate * 100;
}

double yieldAtMaturity(const CivilDate& settlement, const CivilDate& maturity, const CivilDate& issue,
                       double rate, double price, Basis basis) {
    const MaturityTerms t = maturityTerms(settlement, maturity, issue, basis);
    const double h = (t.a / t.b) * rate + price / 100;
    // Solves the formula of priceAtMaturity for the yield. Settlement must come before maturity,
    // since dsm is a divisor.
    return ((1 + (t.dim / t.b) * rate) - h) / h * t.b / t.dsm;
}

// Turns a bank discount rate on a 360-day year into a bond yield. Up to 182 days simple interest
// is enough; longer bills are compared with a bond that pays a coupon halfway.
std::optional<double> tbillEquivalentYield(double discount, double days) {
    if (days <= 182) return 365 * discount / (360 - days * discount);
    const double year = days == 366 ? 366 : 365;
    const double x = days / year;
    const double a = 2 * x - 1;
    if (a == 0) return std::nullopt;
    const double p = 1 - discount * days / 360;
    const double q = x * x - (1 - 1 / p) * a;
    if (q < 0) return std::nullopt;
    // With p as price and y as yield, this is the root of p * (1 + y / 2) * (1 + a * y / 2) = 1. A
    // discount of 0.05 over 364 days gives p of about 0.9494 and a yield of about 0.0527.
    return (std::sqrt(q) - x) * 2 / a;
}

}  // namespace FunctionsLookup::Bond
