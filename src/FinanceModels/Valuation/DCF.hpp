#pragma once

// Discounted cash-flow valuation from a few drivers: base revenue, per-year growth and margins, a discount
// rate given or built as a CAPM-based WACC, a terminal value by perpetual growth or exit multiple, and the
// bridge from enterprise value to value per share. Pure computation; the same arithmetic is what a sheet
// layout of the model writes as formulas.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

struct WACCInputs {
    double riskFreeRate = 0;
    double beta = 0;
    double equityRiskPremium = 0;
    double additionalPremium = 0;
    double preTaxCostOfDebt = 0;
    double taxRate = 0;  // of the debt tax shield
    double equityValue = 0;
    double debtValue = 0;

    double costOfEquity() const { return riskFreeRate + beta * equityRiskPremium + additionalPremium; }
    double afterTaxCostOfDebt() const { return (1 - taxRate) * preTaxCostOfDebt; }
    double equityWeight() const { return equityValue / (equityValue + debtValue); }
    double debtWeight() const { return debtValue / (equityValue + debtValue); }
    double wacc() const { return equityWeight() * costOfEquity() + debtWeight() * afterTaxCostOfDebt(); }
    bool operator==(const WACCInputs&) const = default;
};

struct FixedRate {
    double rate = 0;
    bool operator==(const FixedRate&) const = default;
};
using DiscountRateSource = std::variant<FixedRate, WACCInputs>;
double rateOf(const DiscountRateSource& source);

struct GordonGrowth {
    double growth = 0;
    bool operator==(const GordonGrowth&) const = default;
};
struct ExitMultiple {
    double multiple = 0;
    bool operator==(const ExitMultiple&) const = default;
};
using TerminalValueMethod = std::variant<GordonGrowth, ExitMultiple>;

struct DCFAssumptions {
    double baseRevenue = 0;
    std::vector<double> revenueGrowth;  // its length is the number of projection years
    std::vector<double> ebitMargin;
    std::vector<double> depreciationPercentOfRevenue;
    std::vector<double> capexPercentOfRevenue;
    double nwcPercentOfRevenue = 0;
    double taxRate = 0;
    DiscountRateSource discountRate = FixedRate{};
    TerminalValueMethod terminal = GordonGrowth{};
    bool midYearConvention = false;
    double debt = 0;
    double cash = 0;
    double minorityInterest = 0;
    double preferredEquity = 0;
    double nonOperatingAssets = 0;
    double dilutedShares = 0;

    // Constant drivers over `years` years (none for years ≤ 0), with no minority, preferred or other assets.
    static DCFAssumptions constant(double baseRevenue, std::int64_t years, double growth, double ebitMargin,
                                   double depreciation, double capex, double nwc, double taxRate,
                                   DiscountRateSource rate, TerminalValueMethod terminal, bool midYear, double debt,
                                   double cash, double dilutedShares);
    std::int64_t years() const { return static_cast<std::int64_t>(revenueGrowth.size()); }
    bool operator==(const DCFAssumptions&) const = default;
};

struct DCFResult : Statistics::TableReport {
    std::vector<double> revenue, ebit, taxes, nopat, depreciation, capex, changeInNWC, ebitda, freeCashFlow,
        discountPeriods, discountFactors, presentValues;
    double discountRate = 0;
    std::optional<double> costOfEquity;  // only for a WACC rate
    double terminalValue = 0;
    double presentValueOfTerminal = 0;
    double sumOfPresentValues = 0;
    double enterpriseValue = 0;
    double equityValue = 0;
    double valuePerShare = 0;
    double terminalShareOfValue = 0;
    double impliedExitMultiple = 0;
    double impliedPerpetualGrowth = 0;

    // 22 rows: the yearly lines, an empty row, then the valuation figures; padded to N + 1 cells.
    Statistics::Table table() const override;
    bool operator==(const DCFResult&) const = default;
};

// Field and case names as members; reading never validates. Enumerations with other than one recognised
// member fail with "Invalid number of keys found, expected one.".
void to_json(nlohmann::ordered_json& j, const DCFAssumptions& a);
void from_json(const nlohmann::ordered_json& j, DCFAssumptions& a);
void to_json(nlohmann::ordered_json& j, const DCFResult& r);
void from_json(const nlohmann::ordered_json& j, DCFResult& r);

namespace DCFModel {

// The most projection years a model takes: every year is a column of a laid-out model.
inline constexpr std::int64_t maxYears = 12'000;

// StatError::invalidInput for the first failing check: no years, more than maxYears, drivers of the wrong
// length, a rate that is not finite or at most −100 %, a Gordon growth not below the rate, shares not positive.
void validate(const DCFAssumptions& a);
DCFResult value(const DCFAssumptions& a);
// Value per share with the rate fixed at each row's rate and the terminal parameter of each column; a
// valuation that fails gives NaN. Never throws.
std::vector<std::vector<double>> sensitivity(const DCFAssumptions& a, const std::vector<double>& discountRates,
                                             const std::vector<double>& terminalParameters);

}  // namespace DCFModel

}  // namespace FinanceModels
