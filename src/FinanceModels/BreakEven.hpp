#pragma once

// Cost-volume-profit analysis of one product (contribution margin, break-even volume and revenue, volume
// for a target profit, margin of safety, operating leverage), its chart points, and the break-even volume
// of a sales mix. Impossible quantities are absent or NaN, never errors.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

struct BreakEvenAnalysis : Statistics::TableReport {
    struct ChartPoint {
        double units = 0, revenue = 0, totalCost = 0, profit = 0;
        bool operator==(const ChartPoint&) const = default;
    };
    double fixedCosts = 0, pricePerUnit = 0, variableCostPerUnit = 0, contributionMargin = 0, contributionMarginRatio = 0;
    std::optional<double> breakEvenUnits, breakEvenRevenue, unitsForTargetProfit, marginOfSafety, operatingLeverage;

    // steps + 1 points from 0 to maxUnits (one interval for fewer than 2 steps). Throws invalidInput "a chart
    // has at most 10000 steps" above the cap.
    std::vector<ChartPoint> chartData(double maxUnits, std::int64_t steps) const;
    Statistics::Table table() const override;
    bool operator==(const BreakEvenAnalysis&) const = default;
};

void to_json(nlohmann::ordered_json& j, const BreakEvenAnalysis& a);

}  // namespace FinanceModels

namespace FinanceModels::BreakEven {

struct MixProduct {
    std::string name;
    double price = 0, variableCost = 0, mixWeight = 0;
    bool operator==(const MixProduct&) const = default;
};

struct SalesMix {
    double totalUnits = 0;
    std::vector<double> unitsByProduct;
    double revenue = 0;
    bool operator==(const SalesMix&) const = default;
};

BreakEvenAnalysis analyze(double fixedCosts, double pricePerUnit, double variableCostPerUnit,
                          std::optional<double> targetProfit = {}, std::optional<double> actualUnits = {});
std::optional<SalesMix> salesMix(double fixedCosts, const std::vector<MixProduct>& products);

}  // namespace FinanceModels::BreakEven
