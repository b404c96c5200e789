#pragma once

// A fixed-coupon bond (amounts per 100 of face, yields nominal annual rates compounded `frequency` times a
// year): its coupon period around a settlement date, remaining cash flows, accrued interest, dirty and clean
// price at a yield, yield to maturity of a clean price, durations, convexity and DV01, and a price-yield
// curve; plus the price and yield of a zero-coupon bond.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "FinanceModels/DayCount.hpp"
#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

enum class BondPricingConvention : std::uint8_t { excel, streetActual };
std::string_view toString(BondPricingConvention c);
std::optional<BondPricingConvention> pricingConventionFromString(std::string_view raw);

struct Bond {
    struct CouponPeriod {
        CalendarDate previousCoupon, nextCoupon;
        std::int64_t remainingCoupons = 0;
        double accruedDays = 0, periodDays = 0, daysToNextCoupon = 0, fractionToNextCoupon = 0;
        bool operator==(const CouponPeriod&) const = default;
    };
    struct CashFlow {
        CalendarDate date;
        double amount = 0, periods = 0, years = 0;
        bool operator==(const CashFlow&) const = default;
    };
    struct Analytics : Statistics::TableReport {
        CalendarDate settlement;
        double yield = 0, cleanPrice = 0, dirtyPrice = 0, accruedInterest = 0, currentYield = 0;
        double macaulayDuration = 0, modifiedDuration = 0, convexity = 0, dv01 = 0;
        std::int64_t remainingCoupons = 0;
        CalendarDate previousCoupon, nextCoupon;
        Statistics::Table table() const override;
        bool operator==(const Analytics&) const = default;
    };
    struct CurvePoint {
        double yield = 0, cleanPrice = 0, dirtyPrice = 0;
        bool operator==(const CurvePoint&) const = default;
    };

    CalendarDate maturity;
    double couponRate = 0;
    std::int64_t frequency = 2;
    double redemption = 100;
    DayCountConvention dayCount = DayCountConvention::thirty360US;
    BondPricingConvention convention = BondPricingConvention::excel;

    double couponPayment() const { return couponRate * 100 / static_cast<double>(frequency); }
    // Throw invalidInput "coupon frequency must be 1, 2, 4 or 12", "settlement must be before maturity",
    // "coupon must be ≥ 0 and redemption > 0" (and for prices "yield per period must be greater than −100 %").
    CouponPeriod couponPeriod(const CalendarDate& settlement) const;
    std::vector<CashFlow> cashFlows(const CalendarDate& settlement) const;
    double accruedInterest(const CalendarDate& settlement) const;
    double dirtyPrice(const CalendarDate& settlement, double yield) const;
    double cleanPrice(const CalendarDate& settlement, double yield) const;
    // Also invalidInput "price must be positive" and notConverged "yield solver".
    double yieldToMaturity(const CalendarDate& settlement, double cleanPrice) const;
    double currentYield(double cleanPrice) const { return couponRate * 100 / cleanPrice; }
    Analytics analytics(const CalendarDate& settlement, double yield) const;
    Analytics analyticsAtPrice(const CalendarDate& settlement, double cleanPrice) const;
    // Also invalidInput "need from < to and at least one step"; at most 10,000 steps.
    std::vector<CurvePoint> priceYieldCurve(const CalendarDate& settlement, double from, double to, std::int64_t steps) const;

    static double zeroCouponPrice(double yield, double years, double compoundingPerYear, double redemption);
    static double zeroCouponYield(double price, double years, double compoundingPerYear, double redemption);

    bool operator==(const Bond&) const = default;

  private:
    void validate(const CalendarDate& settlement) const;
    CalendarDate couponDate(std::int64_t j) const;
    double dirty(const CouponPeriod& p, double yield) const;
};

void to_json(nlohmann::ordered_json& j, const Bond& b);
// "convention" may be missing (excel); the other keys are required.
void from_json(const nlohmann::ordered_json& j, Bond& b);

}  // namespace FinanceModels
