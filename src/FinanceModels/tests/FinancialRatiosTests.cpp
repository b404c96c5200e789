// The ratio catalogue: missing values instead of infinities, average balances and their formula texts, the
// DuPont identities, lookups and the record form.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FinanceModels/Ratios/FinancialRatios.hpp"

using namespace FinanceModels;

namespace {
// Supplies one plausible set of statement items, filled by position, so the order of values must
// follow the field order of the record. The catalogue is computed from these items, optionally
// with prior-period balances and a day count, and then read by name or by index. Single items are
// set to zero to show that only the ratios depending on them lose their value.
StatementItems sample() {
    return {1000, 600, 150, 20, 130, 100, 40, 50, 30, 120, 90, 400, 1500, 80, 250, 500, 900, 600};
}
}  // namespace

TEST(FinancialRatios, CatalogueRules) {
    // With all items zero each quotient lacks a divisor; working capital is a difference, so it
    // alone keeps a value.
    const auto zero = FinancialRatios::compute(StatementItems{}, std::nullopt, 365);
    int missing = 0;
    for (const auto& r : zero.ratios) missing += !r.value.has_value();
    EXPECT_EQ(zero.ratios.size(), 28u);
    EXPECT_EQ(missing, 27);
    EXPECT_EQ(*zero["Working capital"], 0);
    EXPECT_EQ(zero.table().size(), 29u);

    const auto r = FinancialRatios::compute(sample(), std::nullopt, 365);
    EXPECT_DOUBLE_EQ(*r["Current ratio"], 1.6);
    // Lookup is case-sensitive, and an unknown name gives an empty value rather than an error.
    EXPECT_FALSE(r["current ratio"]);
    // The DuPont factors cancel down to net income over equity, so both products must agree with
    // the direct ratio up to rounding.
    EXPECT_NEAR(*r["DuPont ROE (3-step)"], *r["Return on equity"], 1e-15);
    EXPECT_NEAR(*r["DuPont ROE (5-step)"], *r["Return on equity"], 1e-15);
    EXPECT_EQ(r.ratios[7].formula, "total assets / equity");
    StatementItems noInterest = sample();
    noInterest.interestExpense = 0;
    EXPECT_FALSE(FinancialRatios::compute(noInterest, std::nullopt, 365)["Interest coverage"]);

    // Averaging a balance with itself changes nothing, so the values must match exactly while the
    // formula texts switch to the averaged wording.
    const auto same = FinancialRatios::compute(sample(), sample(), 365);
    EXPECT_TRUE(same.usesAverageBalances);
    EXPECT_EQ(same.ratios[7].formula, "average total assets / average equity");
    for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(same.ratios[k].value, r.ratios[k].value) << k;

    StatementItems noCogs = sample();
    // Turnover is a valid 0, but days of inventory would divide by it, and the cash conversion
    // cycle inherits the gap. Days of sales do not use this cost and stay.
    noCogs.costOfGoodsSold = 0;
    const auto nc = FinancialRatios::compute(noCogs, std::nullopt, 365);
    EXPECT_FALSE(nc["Days inventory outstanding"]);
    EXPECT_FALSE(nc["Cash conversion cycle"]);
    EXPECT_EQ(*nc["Inventory turnover"], 0);
    EXPECT_TRUE(nc["Days sales outstanding"]);
    // A NaN day count becomes a missing value instead of spreading into the result.
    EXPECT_FALSE(FinancialRatios::compute(sample(), std::nullopt, NAN)["Days sales outstanding"]);

    nlohmann::ordered_json j = nc;
    EXPECT_EQ(j.get<FinancialRatios>(), nc);
    // A missing ratio keeps its entry but omits the value key, and reading it back restores the
    // gap.
    EXPECT_FALSE(j["ratios"][20].contains("value"));
}
