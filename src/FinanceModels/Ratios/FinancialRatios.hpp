#pragma once

// Ratio analysis of one period's statements: a fixed catalogue of 28 liquidity, leverage, profitability,
// efficiency and DuPont ratios, with average balances when the prior period is given. A ratio that cannot
// be computed (a zero or non-finite denominator, a non-finite numerator) has no value; nothing throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

struct StatementItems {
    double revenue = 0, costOfGoodsSold = 0, operatingIncome = 0, interestExpense = 0, pretaxIncome = 0, netIncome = 0,
           depreciationAmortization = 0, cash = 0, marketableSecurities = 0, receivables = 0, inventory = 0,
           currentAssets = 0, totalAssets = 0, payables = 0, currentLiabilities = 0, totalDebt = 0,
           totalLiabilities = 0, equity = 0;
    bool operator==(const StatementItems&) const = default;
};

struct RatioValue {
    std::string name, category;
    std::optional<double> value;
    std::string formula;
    bool operator==(const RatioValue&) const = default;
};

struct FinancialRatios : Statistics::TableReport {
    std::vector<RatioValue> ratios;
    bool usesAverageBalances = false;
    double daysInPeriod = 365;

    static FinancialRatios compute(const StatementItems& current, const std::optional<StatementItems>& prior,
                                   double daysInPeriod);
    // The value of the first ratio with exactly this name; nothing when missing or unknown.
    std::optional<double> operator[](std::string_view name) const;
    Statistics::Table table() const override;
    bool operator==(const FinancialRatios&) const = default;
};

void to_json(nlohmann::ordered_json& j, const RatioValue& r);
void from_json(const nlohmann::ordered_json& j, RatioValue& r);
void to_json(nlohmann::ordered_json& j, const FinancialRatios& r);
void from_json(const nlohmann::ordered_json& j, FinancialRatios& r);

}  // namespace FinanceModels
