// The augmented Dickey–Fuller test against statsmodels adfuller with fixed, AIC and BIC lags for every
// deterministic form (fixture models.json), and its refusals.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ErrorMessage.hpp"
#include "Reference.hpp"
#include "Statistics/TimeSeries/UnitRoot.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using namespace Statistics::UnitRootTest;
using StatisticsTests::near;

// Checks each stored "adf" case by building its lag rule, running the test on the series it names
// and comparing lag, observation count, statistic, p-value and critical values with the stored
// ones. A first pass finds the record that holds the series, so it may stand anywhere in the
// fixture.
TEST(UnitRoot, MatchesStatsmodelsAdfuller) {
    int seen = 0;
    const auto all = StatisticsTests::loadCases("models.json");
    nlohmann::json series;
    for (const auto& c : all)
        if (c["function"] == "adfSeries") series = c["series"];
    for (const auto& c : all) {
        if (c["function"] != "adf") continue;
        ++seen;
        const auto y = StatisticsTests::numbers(series[c["series"].get<std::string>()]);
        const Regression reg = *regressionFromString(c["regression"].get<std::string>());
        LagSelection lags;
        // A null autolag means maxlag is the exact lag to use. Otherwise maxlag only caps the
        // search, null gives no cap, and anything but "AIC" is taken as BIC.
        if (c["autolag"].is_null()) {
            lags = LagSelection::fixed(c["maxlag"].get<std::int64_t>());
        } else {
            const std::optional<std::int64_t> max =
                c["maxlag"].is_null() ? std::nullopt : std::optional(c["maxlag"].get<std::int64_t>());
            lags = c["autolag"] == "AIC" ? LagSelection::aic(max) : LagSelection::bic(max);
        }
        const ADFResult r = augmentedDickeyFuller(y, reg, lags);
        const std::string ref = c["reference"];
        EXPECT_EQ(r.usedLag, c["usedLag"].get<std::int64_t>()) << ref;
        EXPECT_EQ(r.nobs, c["nobs"].get<std::int64_t>()) << ref;
        EXPECT_TRUE(near(r.statistic, StatisticsTests::number(c["statistic"]), 1e-10)) << ref;
        EXPECT_TRUE(near(r.pValue, StatisticsTests::number(c["pValue"]), 1e-9)) << ref;
        const auto cv = StatisticsTests::numbers(c["critical"]);
        EXPECT_TRUE(near(r.critical1, cv[0], 1e-12) && near(r.critical5, cv[1], 1e-12) && near(r.critical10, cv[2], 1e-12)) << ref;
        // Only some cases carry a criterion. The ASSERT ends the whole test before an empty
        // optional could be dereferenced.
        if (c.contains("icbest")) {
            ASSERT_TRUE(r.informationCriterion);
            EXPECT_TRUE(near(*r.informationCriterion, StatisticsTests::number(c["icbest"]), 1e-10)) << ref;
        }
        // The result must survive a round trip through JSON, compared by equality and not within a
        // tolerance.
        nlohmann::ordered_json j = r;
        EXPECT_EQ(j.get<ADFResult>(), r);
        EXPECT_EQ(r.table().size(), 10u);
    }
    // Without this count, a fixture that lost its "adf" cases would pass with nothing checked.
    EXPECT_EQ(seen, 18);
}

TEST(UnitRoot, Refusals) {
    const std::vector<double> y{1, 3, 2, 5, 4, 6, 5, 8, 7, 9, 8, 11};
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // The second and third cases use the same nine equal values: the size check comes before the
    // constancy check, and nine values are too few only once a trend is added. In the fifth, 12
    // values give 11 differences, and lag 8 leaves 3 rows for ten coefficients.
    const Case cases[] = {
        {[] { augmentedDickeyFuller(std::vector<double>{1, NAN, 2, 3, 4, 5, 6, 7, 8}, Regression::none, LagSelection::fixed(0)); },
         "series contains non-finite values"},
        {[] { augmentedDickeyFuller(std::vector<double>(9, 1.0), Regression::constantTrend, LagSelection::fixed(0)); },
         "ADF needs more observations"},
        {[] { augmentedDickeyFuller(std::vector<double>(9, 1.0), Regression::constant, LagSelection::fixed(0)); },
         "series is constant"},
        {[&] { augmentedDickeyFuller(y, Regression::constant, LagSelection::fixed(-1)); }, "lag must be ≥ 0"},
        {[&] { augmentedDickeyFuller(y, Regression::constant, LagSelection::fixed(8)); }, "too many lags for the sample"},
        {[&] { augmentedDickeyFuller(y, Regression::constant, LagSelection::aic(5)); }, "maxLag is too large for the sample"},
    };
    // A call that throws nothing fails here too, since messageOf then returns "(no error)".
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);
    // Far out in either tail the p-value is exactly 1 or 0, hence the exact comparison.
    EXPECT_EQ(mackinnonP(3, Regression::constant), 1);
    EXPECT_EQ(mackinnonP(-20, Regression::constant), 0);
    // With no sample size the critical values are the asymptotic ones; index 1 is the 5% level.
    EXPECT_EQ(criticalValues(Regression::constant, std::nullopt)[1], -2.86154);
}
