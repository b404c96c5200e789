// Trend forecasting: growth rates, the straight-line trend and its intervals (the line against numpy.polyfit
// values worked out below), the benchmarks and the Holt–Winters front end.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "FinanceModels/Forecasting.hpp"

using namespace FinanceModels;
using Statistics::StatError;

namespace {
// Fits trends and simple benchmarks to short series whose continuation can be worked out by hand,
// then checks the limits on input and horizon. This helper runs a call and returns the text of its
// StatError, or a marker when none is thrown, so refusals read as one comparison. A fitted line
// carries its own figures, from which forecasts and intervals are derived later without the
// original data. Undefined statistics are NaN in the record and become N/A errors in its table.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const StatError& e) {
        return e.message();
    }
    return "(no error)";
}
}  // namespace

TEST(Forecasting, GrowthRates) {
    // Three values span two growth periods, so the rate is the square root of 1.21, less one. With
    // two values the whole 21 % falls in a single period.
    EXPECT_NEAR(*Forecasting::cagr(std::vector<double>{100, 110, 121}), 0.1, 1e-15);
    EXPECT_NEAR(*Forecasting::cagr(std::vector<double>{100, 121}), 0.21, 1e-15);
    // A zero start, a negative end, a single value or zero periods leave no usable root, so the
    // result is empty.
    EXPECT_FALSE(Forecasting::cagr(std::vector<double>{0, 5}));
    EXPECT_FALSE(Forecasting::cagr(std::vector<double>{5, -1}));
    EXPECT_FALSE(Forecasting::cagr(std::vector<double>{5}));
    EXPECT_NEAR(*Forecasting::cagr(100, 121, 2), 0.1, 1e-15);
    EXPECT_FALSE(Forecasting::cagr(100, 121, 0));
    EXPECT_DOUBLE_EQ(Forecasting::compoundGrowth(100, 0.1, 2), 121);
}

TEST(Forecasting, LinearTrendAndIntervals) {
    // Time starts at 1, which is why the line through 1 and 2 has intercept 0. Two points fit
    // exactly and leave no degrees of freedom, so the standard error and the interval built on it
    // are NaN.
    const auto two = Forecasting::linearTrend({1, 2});
    EXPECT_DOUBLE_EQ(two.slope, 1);
    EXPECT_NEAR(two.intercept, 0, 1e-15);
    EXPECT_DOUBLE_EQ(two.rSquared, 1);
    EXPECT_TRUE(std::isnan(two.standardError));
    EXPECT_EQ(two.fitted, (std::vector<double>{1, 2}));
    const auto [lo2, hi2] = two.predictionInterval(1, 0.95);
    EXPECT_TRUE(std::isnan(lo2) && std::isnan(hi2));
    EXPECT_EQ(two.table()[3][1], DiduzCore::Value::error(DiduzCore::CellError::na));

    const auto flat = Forecasting::linearTrend({3, 3, 3});
    EXPECT_EQ(flat.slope, 0);
    // A constant series has no variation to explain, making R² a 0 / 0.
    EXPECT_TRUE(std::isnan(flat.rSquared));
    const auto line = Forecasting::linearTrend({2, 4, 6});
    // The horizon counts from the last observation: periods 4 and 5 give 8 and 10, and horizon 0
    // gives the fitted value at period 3.
    EXPECT_EQ(line.forecasts(2), (std::vector<double>{8, 10}));
    EXPECT_EQ(line.forecast(0), 6);
    EXPECT_TRUE(line.forecasts(0).empty());
    EXPECT_EQ(messageOf([&] { line.forecasts(10001); }), "horizon must be at most 10000");

    // numpy.polyfit(t, y, 1) gives slope 1.47857142857 and intercept 0.14642857142 for these values.
    const auto noisy = Forecasting::linearTrend({1.8, 3.0, 4.4, 6.2, 7.3, 9.3, 10.4, 12.0});
    EXPECT_NEAR(noisy.slope, 1.4785714285714286, 1e-13);
    EXPECT_NEAR(noisy.intercept, 0.14642857142857146, 1e-13);
    const auto [l1, u1] = noisy.predictionInterval(1, 0.95);
    const auto [l5, u5] = noisy.predictionInterval(5, 0.95);
    EXPECT_NEAR((l1 + u1) / 2, noisy.forecast(1), 1e-12);
    // The interval widens with the horizon, because uncertainty in the slope grows with the
    // distance from the observed periods.
    EXPECT_GT(u5 - l5, u1 - l1);
    // Confidence 0 shrinks the interval to the forecast itself and confidence 1 makes it infinite.
    // A level above 1 has no quantile and gives NaN on both sides.
    const auto [l0, u0] = noisy.predictionInterval(1, 0);
    EXPECT_DOUBLE_EQ(l0, noisy.forecast(1));
    EXPECT_DOUBLE_EQ(u0, noisy.forecast(1));
    const auto [lInf, uInf] = noisy.predictionInterval(1, 1);
    EXPECT_EQ(lInf, -INFINITY);
    EXPECT_EQ(uInf, INFINITY);
    const auto [lNaN, uNaN] = noisy.predictionInterval(1, 1.5);
    EXPECT_TRUE(std::isnan(lNaN) && std::isnan(uNaN));

    nlohmann::ordered_json j = noisy;
    EXPECT_EQ(j.get<LinearTrend>(), noisy);
    EXPECT_EQ(messageOf([] { Forecasting::linearTrend({1}); }), "a trend needs at least two observations");
}

TEST(Forecasting, IntervalsStayFiniteForMillionsOfObservations) {
    // The record is filled by hand, since the interval needs only these figures and fitting
    // millions of values would be wasteful.
    LinearTrend big;
    big.slope = 1;
    big.intercept = 0;
    big.standardError = 1;
    big.observations = 3'000'000;  // n(n² − 1) overflows 64-bit integers here
    const auto [lo, hi] = big.predictionInterval(1, 0.95);
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
    // With this many observations the Student quantile is practically the normal 1.96 and the
    // terms for estimating the line vanish, leaving 1.96 standard errors on each side.
    EXPECT_NEAR(hi - lo, 2 * 1.959964, 1e-3);
}

TEST(Forecasting, BenchmarksAndHoltWinters) {
    // The last four values, 3 to 6, are repeated in order and start again when the horizon exceeds
    // the season.
    EXPECT_EQ(Forecasting::seasonalNaive({1, 2, 3, 4, 5, 6}, 4, 6), (std::vector<double>{3, 4, 5, 6, 3, 4}));
    EXPECT_TRUE(Forecasting::seasonalNaive({1, 2, 3}, 2, 0).empty());
    // A season of seven cannot be copied from six observations.
    EXPECT_EQ(messageOf([] { Forecasting::seasonalNaive({1, 2, 3, 4, 5, 6}, 7, 1); }),
              "seasonal naive needs at least one full season of data");
    EXPECT_EQ(messageOf([] { Forecasting::seasonalNaive({1, 2, 3}, 2, -1); }), "horizon cannot be negative");
    // The mean step is (16 − 10) / 2 = 3, added repeatedly to the last value.
    EXPECT_EQ(Forecasting::drift({10, 12, 16}, 2), (std::vector<double>{19, 22}));
    // A negative horizon gives an empty forecast here, whereas the seasonal benchmark above
    // refuses it.
    EXPECT_TRUE(Forecasting::drift({10, 12, 16}, -3).empty());
    EXPECT_EQ(messageOf([] { Forecasting::drift({1}, 2); }), "drift needs at least two observations");

    EXPECT_EQ(messageOf([] { Forecasting::holtWinters({1, 2, 3, 4}, 1, false, false); }), "season length must be at least 2");
    // Two seasons of four need eight values, so seven is the largest count that must fail.
    EXPECT_EQ(messageOf([] { Forecasting::holtWinters({1, 2, 3, 4, 5, 6, 7}, 4, false, false); }),
              "Holt–Winters needs at least two full seasons");
    // The series has exactly the required eight values, and the first flag selects multiplicative
    // seasonality.
    const auto hw = Forecasting::holtWinters({5, 7, 9, 6, 6, 8, 10, 7}, 4, true, false);
    using namespace Statistics::ExponentialSmoothing;
    EXPECT_EQ(hw.trend, Trend::additive);
    EXPECT_EQ(hw.seasonal, Seasonal::multiplicative);
    EXPECT_EQ(hw.period, 4);
    EXPECT_TRUE(hw.optimized);
    EXPECT_EQ(Forecasting::holtWintersForecast({5, 7, 9, 6, 6, 8, 10, 7}, 4, 3, true).size(), 3u);
}
