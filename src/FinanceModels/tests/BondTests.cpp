// Bonds: the coupon schedule, prices, yields and analytics of one semi-annual 30/360 bond (values of the
// worked case to the digits shown), month-end schedules, actual day counts, curves and refusals.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FinanceModels/Bond.hpp"
#include "Platform/Json.hpp"

using namespace FinanceModels;
using D = CalendarDate;

namespace {
// 5% coupon paid twice a year on 100, so each coupon is 2.5. Tests copy this bond and change one
// field at a time.
Bond bondA() { return {{2030, 6, 15}, 0.05, 2, 100, DayCountConvention::thirty360US, BondPricingConvention::excel}; }
// Lies between the coupons of 15 December and 15 June and just after a leap day, so 30/360 and
// actual day counts give different results.
const D settle{2024, 3, 1};
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Statistics::StatError& e) {
        return e.message();
    }
    return "(no error)";
}
}  // namespace

TEST(Bond, CouponPeriodPricesAndAnalytics) {
    const Bond a = bondA();
    const auto p = a.couponPeriod(settle);
    EXPECT_EQ(p.previousCoupon, (D{2023, 12, 15}));
    EXPECT_EQ(p.nextCoupon, (D{2024, 6, 15}));
    // Counts the June 2024 coupon through the one at maturity in June 2030. Under 30/360 the
    // accrued days are 2 months and 16 days, 76, which leaves 104 of 180.
    EXPECT_EQ(p.remainingCoupons, 13);
    EXPECT_EQ(p.accruedDays, 76);
    EXPECT_EQ(p.periodDays, 180);
    EXPECT_DOUBLE_EQ(p.fractionToNextCoupon, 104.0 / 180);
    const auto cf = a.cashFlows(settle);
    EXPECT_EQ(cf.front().date, (D{2024, 6, 15}));
    // The last flow is the coupon of 2.5 plus the redemption of 100. The first is 104/180 of a
    // half-year away, about 0.2889 years.
    EXPECT_EQ(cf.back().amount, 102.5);
    EXPECT_NEAR(cf.front().years, 0.2889, 1e-4);

    const auto an = a.analytics(settle, 0.06);
    // The figures hang together: accrued interest is 2.5 × 76/180, clean price is dirty price less
    // accrued, modified duration is 5.3885/1.03, and dv01 is modified duration × dirty price ×
    // 0.0001.
    EXPECT_NEAR(an.accruedInterest, 1.05556, 1e-5);
    EXPECT_NEAR(an.dirtyPrice, 95.8716, 1e-4);
    EXPECT_NEAR(an.cleanPrice, 94.8160, 1e-4);
    EXPECT_NEAR(an.macaulayDuration, 5.3885, 1e-4);
    EXPECT_NEAR(an.modifiedDuration, 5.2316, 1e-4);
    EXPECT_NEAR(an.convexity, 32.7855, 1e-4);
    EXPECT_NEAR(an.dv01, 0.050156, 1e-6);
    EXPECT_NEAR(a.yieldToMaturity(settle, an.cleanPrice), 0.06, 1e-13);
    EXPECT_EQ(an.table().size(), 14u);

    // With one coupon left the price uses simple interest over the remaining fraction instead of a
    // power, and the yield solver must invert that same formula.
    Bond last = a;
    last.maturity = {2024, 6, 15};
    EXPECT_NEAR(last.dirtyPrice(settle, 0.06), 102.5 / (1 + 104.0 / 180 * 0.03), 1e-12);
    EXPECT_NEAR(last.yieldToMaturity(settle, last.cleanPrice(settle, 0.06)), 0.06, 1e-13);

    // A maturity on the last day of its month keeps all coupons at month end, so 28 February leads
    // to 29 February in a leap year and to 31 August. Likewise 30 June leads to 31 December.
    Bond feb = a;
    feb.maturity = {2030, 2, 28};
    EXPECT_EQ(feb.couponPeriod(settle).previousCoupon, (D{2024, 2, 29}));
    EXPECT_EQ(feb.cashFlows({2029, 3, 1}).front().date, (D{2029, 8, 31}));
    Bond june = a;
    june.maturity = {2030, 6, 30};
    EXPECT_EQ(june.couponPeriod({2029, 7, 1}).nextCoupon, (D{2029, 12, 31}));

    // Actual days are 77 accrued and 106 to come, 183 in all, while the period is fixed at 365/2 =
    // 182.5. The excel convention therefore takes the rest as 182.5 - 77 = 105.5, and streetActual
    // uses the counted 106.
    Bond act = a;
    act.dayCount = DayCountConvention::actual365Fixed;
    const auto ap = act.couponPeriod(settle);
    EXPECT_EQ(ap.accruedDays, 77);
    EXPECT_EQ(ap.periodDays, 182.5);
    EXPECT_EQ(ap.daysToNextCoupon, 106);
    EXPECT_DOUBLE_EQ(ap.fractionToNextCoupon, (182.5 - 77) / 182.5);
    act.convention = BondPricingConvention::streetActual;
    EXPECT_DOUBLE_EQ(act.couponPeriod(settle).fractionToNextCoupon, 106 / 182.5);

    EXPECT_NEAR(Bond::zeroCouponPrice(0.05, 10, 2, 100), 100 / std::pow(1.025, 20), 1e-10);
    EXPECT_NEAR(Bond::zeroCouponYield(Bond::zeroCouponPrice(0.05, 10, 2, 100), 10, 2, 100), 0.05, 1e-14);
}

TEST(Bond, CurvesRefusalsAndJson) {
    const Bond a = bondA();
    const auto curve = a.priceYieldCurve(settle, 0.02, 0.08, 6);
    // Six steps give seven points because both ends are included; point 3 is the middle, 5%.
    ASSERT_EQ(curve.size(), 7u);
    EXPECT_DOUBLE_EQ(curve[3].yield, 3 * (0.08 - 0.02) / 6 + 0.02);
    // Two fields are wrong on purpose: the frequency message shows that frequency is checked
    // before the coupon. The curve cases reuse this bond to show that the range and step count are
    // checked before the bond itself.
    Bond bad = a;
    bad.frequency = 3;
    bad.couponRate = -1;
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    const Case cases[] = {
        {[&] { a.couponPeriod(a.maturity); }, "settlement must be before maturity"},
        {[&] { bad.couponPeriod(settle); }, "coupon frequency must be 1, 2, 4 or 12"},
        {[&] {
             Bond b = a;
             b.couponRate = -0.1;
             b.couponPeriod(settle);
         },
         "coupon must be ≥ 0 and redemption > 0"},
        {[&] { a.dirtyPrice(settle, -2.0); }, "yield per period must be greater than −100 %"},
        {[&] { a.yieldToMaturity(settle, 0); }, "price must be positive"},
        {[&] { bad.priceYieldCurve(settle, 0.05, 0.05, 3); }, "need from < to and at least one step"},
        {[&] { bad.priceYieldCurve(settle, 0.01, 0.05, 0); }, "need from < to and at least one step"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);
    // At two periods a year a yield of -2.0 is exactly -100% per period and is refused above,
    // while -1.9 is -95% and leaves a discount base of 0.05.
    EXPECT_NO_THROW(a.dirtyPrice(settle, -1.9));

    nlohmann::ordered_json j = a;
    // A missing convention falls back to excel, the value this bond has, so the result is equal.
    // The day count has no default, and its absence is an error.
    j.erase("convention");
    EXPECT_EQ(j.get<Bond>(), a);
    j.erase("dayCount");
    EXPECT_THROW(j.get<Bond>(), Platform::JsonDecodeError);
}
