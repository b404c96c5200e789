/*
 * Prices a fixed-coupon bond around a settlement date and solves the reverse problem, yield from
 * price. The calculations start from couponPeriod, which validates the bond, finds the coupon
 * dates on either side of settlement and turns the day count into a fraction of a period. dirty
 * discounts with that fraction; the clean price subtracts accrued interest, and yieldToMaturity
 * searches for the yield at which dirty meets the price plus accrued interest. A Bond is not
 * changed by these calculations, so one can be reused for several dates. JSON conversion closes
 * the file.
 */
#include "FinanceModels/Bond.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Optimization/RootFinder.hpp"

namespace FinanceModels {

using Statistics::StatError;

std::string_view toString(BondPricingConvention c) { return c == BondPricingConvention::excel ? "excel" : "streetActual"; }

// Matches the exact spellings that toString writes, case included; anything else gives nullopt and
// leaves the error to the caller.
std::optional<BondPricingConvention> pricingConventionFromString(std::string_view raw) {
    if (raw == "excel") return BondPricingConvention::excel;
    if (raw == "streetActual") return BondPricingConvention::streetActual;
    return std::nullopt;
}

// Runs before the first couponDate call, which divides by frequency. The tests are written as
// negated comparisons so that a NaN coupon or redemption is rejected too.
void Bond::validate(const CalendarDate& settlement) const {
    if (frequency != 1 && frequency != 2 && frequency != 4 && frequency != 12)
        throw StatError::invalidInput("coupon frequency must be 1, 2, 4 or 12");
    // Settlement on the maturity date itself is refused, which guarantees at least one remaining
    // coupon.
    if (!(settlement < maturity)) throw StatError::invalidInput("settlement must be before maturity");
    if (!(couponRate >= 0) || !(redemption > 0)) throw StatError::invalidInput("coupon must be ≥ 0 and redemption > 0");
}

// Date of the coupon j periods before maturity, with j = 0 being maturity. Counting from maturity
// each time, not from the neighbouring coupon, keeps a day shortened by a short month from
// carrying over. The accepted frequencies divide 12, so the month count is exact: j = 3 at
// frequency 4 gives -36 / 4 = -9 months.
CalendarDate Bond::couponDate(std::int64_t j) const {
    return maturity.addingMonths(-j * 12 / frequency, maturity.isLastDayOfMonth());
}

Bond::CouponPeriod Bond::couponPeriod(const CalendarDate& settlement) const {
    validate(settlement);
    const double years = static_cast<double>(settlement.days(maturity)) / 365.25 * static_cast<double>(frequency);
    // The average year length only gives a first guess for k; the two loops correct it until
    // couponDate(k) <= settlement < couponDate(k - 1). Settlement on a coupon date therefore
    // counts that coupon as already paid and accrues nothing.
    std::int64_t k = std::max<std::int64_t>(1, static_cast<std::int64_t>(years));
    while (settlement < couponDate(k)) ++k;
    while (k >= 2 && !(settlement < couponDate(k - 1))) --k;
    CouponPeriod p;
    p.remainingCoupons = k;
    p.previousCoupon = couponDate(k);
    p.nextCoupon = couponDate(k - 1);
    const double f = static_cast<double>(frequency);
    switch (dayCount) {
    case DayCountConvention::actual360:
    case DayCountConvention::actual365Fixed:
    case DayCountConvention::actualActualISDA:
    case DayCountConvention::actualActualICMA:
        p.accruedDays = static_cast<double>(p.previousCoupon.days(settlement));
        p.daysToNextCoupon = static_cast<double>(settlement.days(p.nextCoupon));
        // The nominal period length can differ from the real one: Actual/365 at frequency 2 uses
        // 182.5 days even if the dates lie 181 apart. Accrued days and days to the next coupon
        // then need not add up to periodDays.
        p.periodDays = dayCount == DayCountConvention::actual360        ? 360 / f
                       : dayCount == DayCountConvention::actual365Fixed ? 365 / f
                                                                        : static_cast<double>(p.previousCoupon.days(p.nextCoupon));
        break;
    default:
        p.accruedDays = static_cast<double>(DayCount::days(p.previousCoupon, settlement, dayCount));
        p.periodDays = 360 / f;
        // Derived by subtraction, so under the 30/360 style counts the two pricing conventions
        // give the same fraction.
        p.daysToNextCoupon = p.periodDays - p.accruedDays;
        break;
    }
    // The conventions part where the period length is nominal. With 60 of 181 real days accrued
    // and periodDays 182.5, excel gives 122.5 / 182.5 = 0.671 and streetActual 121 / 182.5 =
    // 0.663.
    p.fractionToNextCoupon = convention == BondPricingConvention::excel ? (p.periodDays - p.accruedDays) / p.periodDays
                                                                        : p.daysToNextCoupon / p.periodDays;
    return p;
}

std::vector<Bond::CashFlow> Bond::cashFlows(const CalendarDate& settlement) const {
    const CouponPeriod p = couponPeriod(settlement);
    std::vector<CashFlow> out;
    const double c = couponPayment();
    // Runs from the next coupon to maturity, where the redemption is added to the coupon. With
    // three coupons left and a fraction of 0.4 the flows lie 0.4, 1.4 and 2.4 periods away, or
    // 0.2, 0.7 and 1.2 years at frequency 2.
    for (std::int64_t i = 0; i < p.remainingCoupons; ++i) {
        const double periods = static_cast<double>(i) + p.fractionToNextCoupon;
        out.push_back({couponDate(p.remainingCoupons - 1 - i), i + 1 == p.remainingCoupons ? c + redemption : c, periods,
                       periods / static_cast<double>(frequency)});
    }
    return out;
}

double Bond::accruedInterest(const CalendarDate& settlement) const {
    const CouponPeriod p = couponPeriod(settlement);
    return couponPayment() * p.accruedDays / p.periodDays;
}

double Bond::dirty(const CouponPeriod& p, double y) const {
    const double f = static_cast<double>(frequency);
    // Keeps the argument of log1p above -1 and the discount factors finite and positive; a NaN
    // yield fails here as well.
    if (!(1 + y / f > 0)) throw StatError::invalidInput("yield per period must be greater than −100 %");
    const double c = couponPayment(), phi = p.fractionToNextCoupon;
    // In the last coupon period the discounting is simple interest, not compound. yieldToMaturity
    // inverts this same formula, so the two must change together.
    if (p.remainingCoupons == 1) return (redemption + c) / (1 + phi * y / f);
    const double g = std::log1p(y / f);
    double s = 0;
    for (std::int64_t i = 0; i < p.remainingCoupons; ++i) s += c * std::exp(-(static_cast<double>(i) + phi) * g);
    return s + redemption * std::exp(-(phi + static_cast<double>(p.remainingCoupons) - 1) * g);
}

double Bond::dirtyPrice(const CalendarDate& settlement, double yield) const { return dirty(couponPeriod(settlement), yield); }

double Bond::cleanPrice(const CalendarDate& settlement, double yield) const {
    const CouponPeriod p = couponPeriod(settlement);
    return dirty(p, yield) - couponPayment() * p.accruedDays / p.periodDays;
}

// Takes a clean price and adds the accrued interest to get the dirty target. One remaining coupon
// has a closed solution; otherwise the yield is bracketed first and then refined by Brent's
// method.
double Bond::yieldToMaturity(const CalendarDate& settlement, double price) const {
    if (!(price > 0)) throw StatError::invalidInput("price must be positive");
    const CouponPeriod p = couponPeriod(settlement);
    const double f = static_cast<double>(frequency);
    const double target = price + couponPayment() * p.accruedDays / p.periodDays;
    if (p.remainingCoupons == 1) return ((couponPayment() + redemption) / target - 1) * f / p.fractionToNextCoupon;
    int count = 0;
    // The price falls as the yield rises, so high doubles until the price there is no longer above
    // the target.
    double high = 1.0;
    while (dirty(p, high) > target && count < 60) high *= 2, ++count;
    // Moves low halfway towards -f, the limit that dirty refuses: at frequency 2 it goes -1, -1.5,
    // -1.75. The count carries on from the first loop, which leaves this one at least 60 steps.
    double low = -0.5 * f;
    while (dirty(p, low) < target && count < 120) low = (low + f) * 0.5 - f, ++count;
    const Bond copy = *this;
    const auto r = Statistics::RootFinder::brent([&](double y) { return copy.dirty(p, y) - target; }, low, high, 1e-15, 300);
    if (!r.converged) throw StatError::notConverged("yield solver");
    return r.root;
}

Bond::Analytics Bond::analytics(const CalendarDate& settlement, double y) const {
    const CouponPeriod p = couponPeriod(settlement);
    const double f = static_cast<double>(frequency);
    Analytics a;
    // Comes before log1p because dirty rejects a yield of -100 % per period or less.
    a.dirtyPrice = dirty(p, y);
    const double g = std::log1p(y / f);
    // Present value, time-weighted value and the t(t + 1) weighted value, with t in coupon
    // periods. The ratios below divide by s0, then by f or f * f to pass from periods to years.
    double s0 = 0, s1 = 0, s2 = 0;
    for (const CashFlow& cf : cashFlows(settlement)) {
        const double pv = cf.amount * std::exp(-cf.periods * g);
        s0 += pv, s1 += cf.periods * pv, s2 += cf.periods * (cf.periods + 1) * pv;
    }
    a.settlement = settlement;
    a.yield = y;
    a.accruedInterest = couponPayment() * p.accruedDays / p.periodDays;
    a.cleanPrice = a.dirtyPrice - a.accruedInterest;
    a.currentYield = currentYield(a.cleanPrice);
    a.macaulayDuration = (s1 / s0) / f;
    // A Macaulay duration of 5 years at 4 % and frequency 2 becomes 5 / 1.02 = 4.902.
    a.modifiedDuration = a.macaulayDuration / (1 + y / f);
    a.convexity = (s2 / s0 / (f * f)) / ((1 + y / f) * (1 + y / f));
    // Price change for one basis point of yield: a dirty price of 100 and a modified duration of
    // 4.9 give 0.049.
    a.dv01 = a.dirtyPrice * a.modifiedDuration * 0.0001;
    a.remainingCoupons = p.remainingCoupons;
    a.previousCoupon = p.previousCoupon;
    a.nextCoupon = p.nextCoupon;
    return a;
}

Bond::Analytics Bond::analyticsAtPrice(const CalendarDate& settlement, double price) const {
    return analytics(settlement, yieldToMaturity(settlement, price));
}

std::vector<Bond::CurvePoint> Bond::priceYieldCurve(const CalendarDate& settlement, double from, double to,
                                                    std::int64_t steps) const {
    if (steps < 1 || !(from < to)) throw StatError::invalidInput("need from < to and at least one step");
    if (steps > 10000) throw StatError::invalidInput("a price-yield curve has at most 10000 steps");
    // The coupon period and accrued interest do not depend on the yield, so they are computed once
    // for the whole curve.
    const CouponPeriod p = couponPeriod(settlement);
    const double accrued = couponPayment() * p.accruedDays / p.periodDays;
    std::vector<CurvePoint> out;
    for (std::int64_t i = 0; i <= steps; ++i) {
        // Computed from the index, not by adding a step, so rounding errors do not build up. From
        // 0.02 to 0.06 in 4 steps gives five points 0.01 apart.
        const double y = static_cast<double>(i) * (to - from) / static_cast<double>(steps) + from;
        const double d = dirty(p, y);
        out.push_back({y, d - accrued, d});
    }
    return out;
}

// Evaluates redemption * (1 + y / m)^(-m * t) through logarithms, which keeps precision for small
// y / m. With y = 0.04, m = 2, t = 5 and redemption 100 the price is about 82.03.
double Bond::zeroCouponPrice(double y, double t, double m, double redemption) {
    return std::exp(std::log1p(y / m) * (-m * t)) * redemption;
}

// Inverse of zeroCouponPrice: 82.03 with the same t, m and redemption gives back about 0.04.
// Price, t and m must be non-zero because they are divisors.
double Bond::zeroCouponYield(double price, double t, double m, double redemption) {
    return m * std::expm1(std::log(redemption / price) / (t * m));
}

Statistics::Table Bond::Analytics::table() const {
    using Statistics::Report::row;
    return {row("Bond analytics", "per 100 face"),     row("Settlement", settlement.description()),
            row("Yield to maturity", yield),           row("Clean price", cleanPrice),
            row("Accrued interest", accruedInterest),  row("Dirty price", dirtyPrice),
            row("Current yield", currentYield),        row("Macaulay duration (years)", macaulayDuration),
            row("Modified duration", modifiedDuration), row("Convexity", convexity),
            row("DV01", dv01),                         row("Remaining coupons", remainingCoupons),
            row("Previous coupon", previousCoupon.description()), row("Next coupon", nextCoupon.description())};
}

void to_json(nlohmann::ordered_json& j, const Bond& b) {
    j = nlohmann::ordered_json{{"maturity", b.maturity},   {"couponRate", b.couponRate}, {"frequency", b.frequency},
                               {"redemption", b.redemption}, {"dayCount", b.dayCount},   {"convention", toString(b.convention)}};
}

// Ranges are not checked while reading; an unsuitable frequency or coupon surfaces when
// couponPeriod validates.
void from_json(const nlohmann::ordered_json& j, Bond& b) {
    using namespace Platform::Json;
    b.maturity = member(j, "maturity").get<CalendarDate>();
    b.couponRate = getDouble(member(j, "couponRate"));
    b.frequency = getInteger(member(j, "frequency"));
    b.redemption = getDouble(member(j, "redemption"));
    b.dayCount = member(j, "dayCount").get<DayCountConvention>();
    const auto* c = optionalMember(j, "convention");
    // Set before the optional key is looked at, so reading into a used Bond does not keep its old
    // convention.
    b.convention = BondPricingConvention::excel;
    if (c) {
        const std::string raw = getString(*c);
        const auto v = pricingConventionFromString(raw);
        if (!v) fail("Cannot initialize BondPricingConvention from invalid String value " + raw);
        b.convention = *v;
    }
}

}  // namespace FinanceModels
