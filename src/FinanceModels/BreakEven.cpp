/*
 * Computes break-even figures for one product and for a mix of products, all resting on the
 * contribution margin, price less variable cost. analyze fills a BreakEvenAnalysis, which then
 * serves chartData, the report table and the JSON output without further input. Figures that have
 * no meaning for the given input stay empty optionals, and the two outputs treat those
 * differently. salesMix stands apart and returns its own result.
 */
#include "FinanceModels/BreakEven.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"

namespace FinanceModels {

std::vector<BreakEvenAnalysis::ChartPoint> BreakEvenAnalysis::chartData(double maxUnits, std::int64_t steps) const {
    if (steps > 10000) throw Statistics::StatError::invalidInput("a chart has at most 10000 steps");
    // Zero or negative steps also become one interval, so the division below has a positive
    // divisor.
    const std::int64_t n = steps < 2 ? 1 : steps;
    std::vector<ChartPoint> out;
    for (std::int64_t j = 0; j <= n; ++j) {
        const double units = static_cast<double>(j) * maxUnits / static_cast<double>(n);
        const double revenue = pricePerUnit * units, cost = variableCostPerUnit * units + fixedCosts;
        out.push_back({units, revenue, cost, revenue - cost});
    }
    return out;
}

// Rows of absent figures remain in the table, so its ten rows keep their places.
Statistics::Table BreakEvenAnalysis::table() const {
    using namespace Statistics::Report;
    return {row("Fixed costs", fixedCosts),
            row("Price per unit", pricePerUnit),
            row("Variable cost per unit", variableCostPerUnit),
            row("Contribution margin per unit", contributionMargin),
            row("Contribution margin ratio", contributionMarginRatio),
            {text("Break-even units"), num(breakEvenUnits)},
            {text("Break-even revenue"), num(breakEvenRevenue)},
            {text("Units for target profit"), num(unitsForTargetProfit)},
            {text("Margin of safety"), num(marginOfSafety)},
            {text("Degree of operating leverage"), num(operatingLeverage)}};
}

void to_json(nlohmann::ordered_json& j, const BreakEvenAnalysis& a) {
    using Statistics::JsonNumber::encodeNumber;
    j = nlohmann::ordered_json::object();
    for (auto [key, v] : {std::pair{"fixedCosts", a.fixedCosts}, {"pricePerUnit", a.pricePerUnit},
                          {"variableCostPerUnit", a.variableCostPerUnit}, {"contributionMargin", a.contributionMargin},
                          {"contributionMarginRatio", a.contributionMarginRatio}})
        j[key] = encodeNumber(v);
    // An absent figure has its key left out, whereas the five above are written in any case,
    // including a NaN margin ratio.
    for (auto [key, v] : {std::pair{"breakEvenUnits", a.breakEvenUnits}, {"breakEvenRevenue", a.breakEvenRevenue},
                          {"unitsForTargetProfit", a.unitsForTargetProfit}, {"marginOfSafety", a.marginOfSafety},
                          {"operatingLeverage", a.operatingLeverage}})
        if (v) j[key] = encodeNumber(*v);
}

namespace BreakEven {

// With fixed costs 1000, price 25 and variable cost 15 the margin is 10, the ratio 0.4, and
// break-even lies at 100 units or 2500 revenue. A target profit of 500 needs 150 units.
BreakEvenAnalysis analyze(double f, double p, double v, std::optional<double> target, std::optional<double> actual) {
    BreakEvenAnalysis a;
    a.fixedCosts = f, a.pricePerUnit = p, a.variableCostPerUnit = v;
    const double m = p - v;
    a.contributionMargin = m;
    a.contributionMarginRatio = p != 0 ? m / p : std::numeric_limits<double>::quiet_NaN();
    if (m > 0) {
        a.breakEvenUnits = f / m;
        a.breakEvenRevenue = *a.breakEvenUnits * p;
        if (target) a.unitsForTargetProfit = (*target + f) / m;
    }
    // Zero units are skipped because q is a divisor. At 200 units the example gives a margin of
    // safety of 0.5 and a leverage of 2000 / (2000 - 1000) = 2; at exactly break-even the leverage
    // has no value.
    if (actual && *actual != 0) {
        const double q = *actual;
        if (m > 0) a.marginOfSafety = (q - *a.breakEvenUnits) / q;
        const double c = q * m;
        if (c - f != 0) a.operatingLeverage = c / (c - f);
    }
    return a;
}

// Weights are shares of units and need not add up to 1. With fixed costs 1000, margins 10 and 20
// and weights 3 and 1, the mean margin is 12.5, so 80 units split into 60 and 20.
std::optional<SalesMix> salesMix(double f, const std::vector<MixProduct>& products) {
    double w = 0;
    for (const auto& p : products) w += p.mixWeight;
    if (products.empty() || !(w > 0)) return std::nullopt;
    double m = 0;
    for (const auto& p : products) m += (p.price - p.variableCost) * p.mixWeight / w;
    // Only the weighted mean must be positive; a single product may sell below its variable cost.
    if (!(m > 0)) return std::nullopt;
    SalesMix s;
    s.totalUnits = f / m;
    for (const auto& p : products) {
        s.unitsByProduct.push_back(f / m * p.mixWeight / w);
        s.revenue += s.unitsByProduct.back() * p.price;
    }
    return s;
}

}  // namespace BreakEven

}  // namespace FinanceModels
