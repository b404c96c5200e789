// ACF, PACF and differencing: against statsmodels acf (Bartlett bands) and pacf(method='ldb') (fixture
// models.json), and the edge cases of lags, integration and the Durbin–Levinson recursion.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ErrorMessage.hpp"
#include "Reference.hpp"
#include "Statistics/TimeSeries/Autocorrelation.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using namespace Statistics::TimeSeries;
using StatisticsTests::near;
using V = std::vector<double>;

TEST(Autocorrelation, MatchesStatsmodels) {
    // The fixture file is shared between test files, so the loop keeps only the cases whose
    // function is "acf". Each holds both the ACF with its bands and the PACF of one series.
    for (const auto& c : StatisticsTests::loadCases("models.json")) {
        if (c["function"] != "acf") continue;
        const auto x = StatisticsTests::numbers(c["x"]);
        const auto a = acf(x, 12, 0.95);
        const auto p = pacf(x, 12, 0.95);
        const auto wa = StatisticsTests::numbers(c["acf"]), lo = StatisticsTests::numbers(c["lower"]),
                   hi = StatisticsTests::numbers(c["upper"]), wp = StatisticsTests::numbers(c["pacf"]);
        // Lag 0 is included, so a request for 12 lags yields 13 entries in each vector.
        for (std::size_t k = 0; k <= 12; ++k) {
            EXPECT_TRUE(near(a.values[k], wa[k], 1e-12, 1e-15)) << k;
            EXPECT_TRUE(near(a.lower[k], lo[k], 1e-9, 1e-15)) << k;
            EXPECT_TRUE(near(a.upper[k], hi[k], 1e-9, 1e-15)) << k;
            EXPECT_TRUE(near(p.values[k], wp[k], 1e-10, 1e-15)) << k;
        }
        nlohmann::ordered_json j = a;
        EXPECT_EQ(j.get<AutocorrelationResult>(), a);
        EXPECT_EQ(a.table()[0][5], DiduzCore::Value::text("±95% white-noise bound"));
    }
}

TEST(Autocorrelation, DifferencingAndEdges) {
    // The arguments are series, lag, order: the first pass gives 3, 5, 7 and the second 2, 2. A
    // lag as long as the series leaves no pair to subtract, and order 0 returns the input.
    EXPECT_EQ(difference(V{1, 4, 9, 16}, 1, 2), (V{2, 2}));
    EXPECT_TRUE(difference(V{1, 2, 3}, 3, 1).empty());
    EXPECT_EQ(difference(V{1, 2, 3}, 1, 0), (V{1, 2, 3}));
    // Integration starts from the given head and adds each difference to the value one lag back:
    // 1, 1 + 3 = 4, 4 + 5 = 9. It therefore needs as many heads as the lag.
    EXPECT_EQ(integrate(V{3, 5}, V{1}, 1), (V{1, 4, 9}));
    EXPECT_EQ(messageOf([] { integrate(V{1}, V{1, 2}, 1); }), "integrate needs exactly `lag` initial values");
    EXPECT_EQ(integrate(V{1, 2}, std::vector<V>{}, 0), (V{1, 2}));
    const V x{3, 1, 4, 1, 5, 9, 2, 6};
    // Each of the two passes at lag 2 drops two values, 8 to 6 to 4, and differenceHeads must keep
    // them for the way back. The small integers make exact equality possible.
    EXPECT_EQ(integrate(difference(x, 2, 2), differenceHeads(x, 2, 2), 2), x);
    // These values fit 10·log10(n) capped at n − 1 and never below 1: ten observations would give
    // 10 but are cut to 9, a hundred give 20.
    EXPECT_EQ(defaultLags(1), 1);
    EXPECT_EQ(defaultLags(2), 1);
    EXPECT_EQ(defaultLags(10), 9);
    EXPECT_EQ(defaultLags(100), 20);
    EXPECT_EQ(messageOf([] { acf(V{2, 2, 2}, std::nullopt, 0.95); }), "series is constant");
    EXPECT_EQ(messageOf([] { acf(V{2}, std::nullopt, 0.95); }), "ACF needs at least 2 observations");
    EXPECT_EQ(messageOf([] { acf(V{1, 2}, std::nullopt, 1); }), "confidence must be in (0, 1)");
    EXPECT_EQ(messageOf([] { acf(V{1, 2}, -1, 0.9); }), "maxLag must be ≥ 0");
    EXPECT_EQ(messageOf([] { pacf(V{1, 2}, std::nullopt, 0.9); }), "PACF needs at least 3 observations");
    // Two observations have only lags 0 and 1, so a larger request is cut and not refused.
    EXPECT_EQ(acf(V{1, 2}, 5, 0.95).lags.size(), 2u);
    const auto zero = acf(V{1, 3, 2}, 0, 0.95);
    EXPECT_EQ(zero.values, (V{1}));
    EXPECT_EQ(zero.lower, (V{1}));
    // Unlike acf, pacf raises a negative request to lag 1. Three observations also stop at lag 1,
    // however many are asked for.
    EXPECT_EQ(pacf(V{1, 3, 2, 5}, -3, 0.95).lags.size(), 2u);
    EXPECT_EQ(pacf(V{1, 3, 2}, 9, 0.95).lags.size(), 2u);
    V noise(100);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::sin(static_cast<double>(i * i));
    // The bound is the normal quantile over √n: 1.959964 / √100 = 0.1959964.
    EXPECT_NEAR(acf(noise, 3, 0.95).whiteNoiseBound, 0.19599640, 1e-8);
    // A lag-1 autocorrelation of 1 leaves a prediction variance of 1 − 1² = 0. The lag-2 step
    // would divide 0.5 − 1 by it, so it must give NaN, not an infinity, and the coefficients with
    // it.
    const auto dl = durbinLevinson(V{1, 1, 0.5});
    EXPECT_EQ(dl.pacf[1], 1);
    EXPECT_TRUE(std::isnan(dl.pacf[2]));
    EXPECT_TRUE(std::isnan(dl.ar[0]) && std::isnan(dl.ar[1]));
    auto r90 = acf(noise, 1, 0.9);
    EXPECT_EQ(r90.table()[0][5], DiduzCore::Value::text("±90% white-noise bound"));
    // The label is built from the confidence field when table() is called and rounds to a whole
    // percent, so 99.5 shows as 100.
    r90.confidence = 0.995;
    EXPECT_EQ(r90.table()[0][5], DiduzCore::Value::text("±100% white-noise bound"));
}
