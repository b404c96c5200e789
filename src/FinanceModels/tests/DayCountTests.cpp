// Day counts and year fractions of the eight conventions, on the dates where the rules differ (the end of
// February, the 30th and 31st), worked out by hand from each rule.

#include <gtest/gtest.h>

#include "FinanceModels/DayCount.hpp"
#include "Statistics/Core/StatError.hpp"

using namespace FinanceModels;
using C = DayCountConvention;
using D = CalendarDate;

// Tabulated date pairs go through the day count and then the year fraction, at the places where
// the conventions disagree. The 30/360 rules differ in how they move month-end days to 30 before
// subtracting, while the actual rules count calendar days and differ in the divisor. Reversed
// dates give negative counts, and the ICMA rule also needs a coupon period and frequency.
TEST(DayCount, ThirtyThreeSixtyRules) {
    struct Case {
        C convention;
        D from, to;
        std::int64_t want;
    };
    // From 28 February to 31 March 2023 the three variants part. US moves the start to the 30th
    // but keeps the 31st, giving 30 + 31 − 30 = 31; SIA then moves the end as well, giving 30;
    // ISDA leaves February alone, giving 30 + 31 − 28 = 33.
    const Case cases[] = {
        {C::thirty360US, {2023, 2, 28}, {2023, 3, 31}, 31},  {C::thirty360US, {2023, 1, 30}, {2023, 3, 31}, 60},
        {C::thirty360US, {2023, 1, 29}, {2023, 3, 31}, 62},  {C::thirty360US, {2023, 1, 31}, {2023, 2, 28}, 28},
        {C::thirty360US, {2024, 2, 29}, {2025, 2, 28}, 360}, {C::thirty360SIA, {2023, 2, 28}, {2023, 3, 31}, 30},
        {C::thirty360SIA, {2023, 2, 28}, {2024, 2, 29}, 360}, {C::thirty360ISDA, {2023, 1, 30}, {2023, 3, 31}, 60},
        {C::thirty360ISDA, {2023, 2, 28}, {2023, 3, 31}, 33}, {C::thirtyE360, {2023, 1, 31}, {2023, 3, 31}, 60},
        {C::thirtyE360, {2023, 3, 31}, {2023, 1, 31}, -60},   {C::actual360, {2024, 1, 1}, {2024, 7, 1}, 182},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayCount::days(c.from, c.to, c.convention), c.want) << toString(c.convention) << " " << c.from.description();
}

TEST(DayCount, YearFractions) {
    EXPECT_DOUBLE_EQ(DayCount::yearFraction({2024, 1, 1}, {2024, 7, 1}, C::actual360), 182.0 / 360);
    EXPECT_DOUBLE_EQ(DayCount::yearFraction({2024, 7, 1}, {2024, 1, 1}, C::actual360), -182.0 / 360);
    EXPECT_DOUBLE_EQ(DayCount::yearFraction({2024, 1, 1}, {2024, 7, 1}, C::actualActualISDA), 182.0 / 366);
    // The span is split at the new year and each part divided by its own year length: 184 / 365 +
    // 182 / 366.
    EXPECT_NEAR(DayCount::yearFraction({2023, 7, 1}, {2024, 7, 1}, C::actualActualISDA), 1.001377, 1e-6);
    // The 91 accrued days are divided by twice the 182-day coupon period, which makes exactly a
    // quarter of a year.
    EXPECT_DOUBLE_EQ(DayCount::yearFraction({2024, 1, 15}, {2024, 4, 15}, C::actualActualICMA, D{2024, 1, 15},
                                            D{2024, 7, 15}, 2),
                     0.25);
    const char* message = "ACT/ACT ICMA needs the reference coupon period and the coupon frequency";
    // A missing frequency, a zero frequency and a reference period that ends before it starts are
    // refused alike. The first entry spells out the tuple type that the other two are converted
    // to.
    for (auto [s, e, f] : {std::tuple{std::optional(D{2024, 1, 15}), std::optional(D{2024, 7, 15}), std::optional<std::int64_t>()},
                           {D{2024, 1, 15}, D{2024, 7, 15}, 0},
                           {D{2024, 7, 15}, D{2024, 1, 15}, 2}}) {
        try {
            DayCount::yearFraction({2024, 1, 15}, {2024, 4, 15}, C::actualActualICMA, s, e, f);
            ADD_FAILURE();
        } catch (const Statistics::StatError& err) {
            EXPECT_EQ(err.message(), message);
        }
    }
    EXPECT_EQ(dayCountFromString("actual365Fixed"), C::actual365Fixed);
    // Names are matched exactly, including case, and an unknown one gives an empty result instead
    // of a default.
    EXPECT_FALSE(dayCountFromString("Actual365Fixed"));
    EXPECT_FALSE(dayCountFromString("act365"));
}
