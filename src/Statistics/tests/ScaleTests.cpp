// Data far from 1 and data holding infinities: sums that overflow, squares and fourth powers that leave the
// range of doubles, statistics that do not depend on the scale, and fits that refuse what they cannot sum. The references (scale.json) are exact
// (mpmath on the very doubles of each case) or scipy on the data brought back near 1.

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "ErrorMessage.hpp"
#include "Reference.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Moments.hpp"
#include "Statistics/Descriptive/Summary.hpp"
#include "Statistics/Inference/Anova.hpp"
#include "Statistics/Inference/CorrelationTest.hpp"
#include "Statistics/Inference/Intervals.hpp"
#include "Statistics/Inference/MeanTests.hpp"
#include "Statistics/Inference/NormalityTests.hpp"
#include "Statistics/Inference/Tukey.hpp"
#include "Statistics/Inference/VarianceTests.hpp"
#include "Statistics/Regression/LinearRegression.hpp"
#include "Statistics/Resampling/Bootstrap.hpp"
#include "Statistics/TimeSeries/ARIMA.hpp"
#include "Statistics/TimeSeries/Autocorrelation.hpp"
#include "Statistics/TimeSeries/UnitRoot.hpp"

using namespace Statistics;
namespace I = Statistics::Inference;
using StatisticsTests::loadCases;
using StatisticsTests::near;
using StatisticsTests::number;
using StatisticsTests::numbers;
using J = nlohmann::json;
using V = std::vector<double>;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

void expectTest(const HypothesisTest& t, const J& c, double rel) {
    EXPECT_TRUE(near(t.statistic, number(c["statistic"]), rel)) << c["function"];
    EXPECT_TRUE(near(t.pValue, number(c["pValue"]), rel)) << c["function"];
}

const std::map<std::string, std::function<void(const J&)>> runners = {
    // mpmath: Jarque–Bera from exact moments of {1, ..., 6} × 1e∓100 (once refused as "the sample is constant")
    {"jarqueBera", [](const J& c) { expectTest(I::jarqueBera(numbers(c["args"]["x"])), c, 1e-12); }},
    // scipy.stats.shapiro at scale 1: W at 1e±200 (once W = 1, p = 1); scipy's W and p are single precision
    {"shapiroWilk", [](const J& c) {
         const HypothesisTest t = I::shapiroWilk(numbers(c["args"]["x"]));
         EXPECT_TRUE(near(t.statistic, number(c["statistic"]), 1e-5));
         EXPECT_TRUE(near(t.pValue, number(c["pValue"]), 1e-3));
     }},
    // mpmath: Welch's t and degrees of freedom of ±1e308 data (once NaN)
    {"welch", [](const J& c) {
         const HypothesisTest t =
             I::tTest(numbers(c["args"]["x"]), numbers(c["args"]["y"]), false, 0, Alternative::twoSided, 0.95);
         expectTest(t, c, 1e-12);
         EXPECT_TRUE(near(*t.df, number(c["df"]), 1e-12));
     }},
    // mpmath: the one-sample t of 1e-200 data (once "the sample is constant")
    {"tTest1", [](const J& c) {
         expectTest(I::tTest(numbers(c["args"]["x"]), 0, Alternative::twoSided, 0.95), c, 1e-12);
     }},
    // mpmath.fsum: means of values whose sum overflows (once +∞ or NaN)
    {"mean", [](const J& c) {
         const V x = numbers(c["x"]);
         EXPECT_TRUE(near(Descriptive::mean(x), number(c["mean"]), 1e-15));
         EXPECT_TRUE(near(Descriptive::summary(x, "x", 0.95, QuantileMethod::linear).mean, number(c["mean"]), 1e-15));
     }},
};

}  // namespace

TEST(Scale, StatisticsOfDataFarFromOneMatchTheReferences) {
    const J cases = loadCases("scale.json");
    ASSERT_FALSE(cases.empty());
    for (const J& c : cases) {
        SCOPED_TRACE(c.dump().substr(0, 160));
        runners.at(c["function"].get<std::string>())(c);
    }
}

TEST(Scale, InfinitiesAreData) {
    struct Case {
        V x;
        double sum, mean;
    };
    const Case cases[] = {
        {{1, 2, inf}, inf, inf},
        {{-inf, 1}, -inf, -inf},
        {{inf, 1, -inf}, NAN, NAN},
        {{inf, NAN}, NAN, NAN},
        {{1e308, 1e308, -1e308}, 1e308, 1e308 / 3},
        {V(6, 1e308), inf, 1e308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.x));
        EXPECT_TRUE(near(Descriptive::sum(c.x), c.sum, 1e-15));
        EXPECT_TRUE(near(Descriptive::mean(c.x), c.mean, 1e-15));
    }
    // The summary of a column holding +∞ shows an infinite mean, not NaN.
    const DescriptiveSummary s = Descriptive::summary(V{1, 2, inf, 4}, "x", 0.95, QuantileMethod::linear);
    EXPECT_EQ(s.mean, inf);
    EXPECT_EQ(s.sum, inf);
    EXPECT_EQ(s.maximum, inf);
    // A bootstrap of the mean sees the infinity in the resamples that draw it: its upper bound is +∞,
    // where data with a NaN in its place leave the resamples that hold it out of the interval.
    auto mean = [](std::span<const double> v) { return Descriptive::mean(v); };
    const V finite{3, 1, 4, 1, 5, 9, 2, 6};
    V withInf = finite, withNaN = finite;
    withInf[3] = inf;
    withNaN[3] = NAN;
    const BootstrapResult a = Bootstrap::run(withInf, 200, 0.9, 7, mean);
    const BootstrapResult b = Bootstrap::run(withNaN, 200, 0.9, 7, mean);
    EXPECT_EQ(a.estimate, inf);
    EXPECT_EQ(a.percentile.upper, inf);
    EXPECT_TRUE(std::isfinite(b.percentile.upper));
    EXPECT_TRUE(std::isnan(b.estimate));
}

TEST(Scale, ShapeStatisticsDoNotDependOnTheScale) {
    const V base{2, 3, 5, 7, 11, 13, 17};
    const double skew = Descriptive::skewness(base, true), kurt = Descriptive::kurtosis(base, true);
    for (double factor : {0x1p-400, 0x1p-150, 0x1p150, 0x1p900}) {
        V x = base;
        for (double& v : x) v *= factor;
        SCOPED_TRACE(factor);
        EXPECT_EQ(Descriptive::skewness(x, true), skew);
        EXPECT_EQ(Descriptive::kurtosis(x, true), kurt);
        EXPECT_EQ(I::shapiroWilk(x).statistic, I::shapiroWilk(base).statistic);
    }
    // Constant data stay constant at any scale.
    EXPECT_EQ(StatisticsTests::messageOf([] { I::jarqueBera(V(5, 3e-200)); }), "the sample is constant");
}

// Fits over sums of squares refuse data whose squares leave the range of doubles with one clear message,
// where they once reported a rank-deficient design, a non-positive variance or NaN estimates.
TEST(Scale, FitsRefuseDataBeyondTheRangeOfSquares) {
    const auto dataAt = [](double scale) {
        V y, x;
        for (int i = 0; i < 30; ++i) {
            x.push_back((i % 2 ? 1 : -1) * scale * (0.3 + 0.02 * i));
            y.push_back(((i * 7) % 5 - 2) * 0.4 * scale + x.back() * 0.5);
        }
        return std::pair{y, x};
    };
    for (double scale : {1e308, 1e200, 1e-200}) {
        SCOPED_TRACE(scale);
        const auto [y, x] = dataAt(scale);
        EXPECT_EQ(StatisticsTests::messageOf([&] { LinearRegression::fit(y, std::vector<V>{x}, {}); }),
                  Scaling::outOfRangeMessage);
        EXPECT_EQ(StatisticsTests::messageOf([&] { ARIMA::fit(y, {1, 0, 0}, std::nullopt, std::nullopt); }),
                  Scaling::outOfRangeMessage);
    }
    // Within the range the same data fit, and the slope does not depend on the scale.
    const auto [y, x] = dataAt(1e100);
    const auto [y1, x1] = dataAt(1);
    EXPECT_TRUE(near(LinearRegression::fit(y, std::vector<V>{x}, {}).coefficients[1],
                     LinearRegression::fit(y1, std::vector<V>{x1}, {}).coefficients[1], 1e-9));
}

// Data of 1e-308 (and 1e300) are not constant: every test gives the figures it gives the same data near 1, where
// these tests once said the data were constant because the squares of the deviations vanished. Data that are
// constant keep their message at any scale.
TEST(Scale, TinyDataAreNotConstant) {
    // Uniform draws from the generator's raw output (its sequence is fixed by the standard).
    std::mt19937 engine(20270101);
    const auto uniform = [&] { return static_cast<double>(engine()) / 4294967296.0; };
    V a, b, c, walk;
    double level = 0;
    for (int i = 0; i < 40; ++i) {
        a.push_back(1 + uniform());
        b.push_back(1.2 + 0.6 * uniform());
        c.push_back(0.9 + 1.5 * uniform());
        level = 0.6 * level + uniform() - 0.5;
        walk.push_back(2 + level);
    }
    const auto times = [](const V& x, double factor) {
        V out = x;
        for (double& v : out) v *= factor;
        return out;
    };
    const auto two = [](const HypothesisTest& t) { return V{t.statistic, t.pValue}; };
    struct Case {
        const char* name;
        std::function<V(double)> figures;
        std::string constantMessage;
    };
    const Case cases[] = {
        {"ADF",
         [&](double f) {
             const auto r = UnitRootTest::augmentedDickeyFuller(times(walk, f), UnitRootTest::Regression::constant, {});
             return V{r.statistic, r.pValue, static_cast<double>(r.usedLag)};
         },
         "series is constant"},
        {"ACF", [&](double f) { return TimeSeries::acf(times(walk, f), 5, 0.95).values; }, "series is constant"},
        {"PACF", [&](double f) { return TimeSeries::pacf(times(walk, f), 5, 0.95).values; }, "series is constant"},
        {"one-sample z",
         [&](double f) { return two(I::zTest(times(a, f), f, std::nullopt, Alternative::twoSided, 0.95)); },
         "the standard deviation must be positive"},
        {"two-sample z",
         [&](double f) {
             return two(I::zTest(times(a, f), times(b, f), std::nullopt, std::nullopt, 0, Alternative::twoSided, 0.95));
         },
         "the standard error is zero"},
        {"one-way ANOVA",
         [&](double f) {
             const auto r = I::oneWayANOVA({times(a, f), times(b, f), times(c, f)}, std::nullopt);
             return V{*r.rows[0].f, *r.rows[0].pValue, *r.rows[0].etaSquared};
         },
         "no within-group variation: F is undefined"},
        {"two-way ANOVA",
         [&](double f) {
             std::vector<V> table;
             for (int i = 0; i < 10; ++i) table.push_back({a[i] * f, b[i] * f, c[i] * f});
             const auto r = I::twoWayANOVA(table);
             return V{*r.rows[0].f, *r.rows[1].f, *r.rows[1].pValue};
         },
         "no residual variation: F is undefined"},
        {"Tukey HSD",
         [&](double f) {
             const auto r = I::tukeyHSD({times(a, f), times(b, f), times(c, f)}, std::nullopt, 0.95);
             return V{r.comparisons[0].q, r.comparisons[0].pValue, r.comparisons[2].q};
         },
         "no within-group variation"},
        {"variance F",
         [&](double f) { return two(I::varianceFTest(times(a, f), times(b, f), Alternative::twoSided, 0.95)); },
         "a sample is constant: the variance ratio is undefined"},
        {"Levene",
         [&](double f) { return two(I::leveneTest({times(a, f), times(b, f), times(c, f)}, LeveneCenter::median)); },
         "no variation in the absolute deviations"},
        {"Bartlett", [&](double f) { return two(I::bartlettTest({times(a, f), times(b, f), times(c, f)})); },
         "a group is constant"},
        {"Pearson r",
         [&](double f) {
             return two(I::correlationTest(times(a, f), times(b, f), CorrelationMethod::pearson,
                                           Alternative::twoSided, 0.95));
         },
         "a series is constant: the correlation is undefined"},
        // Standard deviations and interval half-widths are in the data's unit: divided by it, they are the same.
        {"standard deviation",
         [&](double f) {
             const auto s = Descriptive::summary(times(a, f), "a", 0.95, QuantileMethod::linear);
             const auto ci = I::meanInterval(times(a, f), 0.95);
             return V{Descriptive::standardDeviation(times(a, f), true) / f, s.standardDeviation / f,
                      s.standardError / f, (ci.upper - ci.lower) / f, s.coefficientOfVariation};
         },
         "(no error)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const V reference = k.figures(1);
        for (double factor : {1e-308, 0x1p-1030, 1e-200, 1e300}) {
            SCOPED_TRACE(factor);
            V seen;
            EXPECT_EQ(StatisticsTests::messageOf([&] { seen = k.figures(factor); }), "(no error)");
            EXPECT_EQ(seen.size(), reference.size());
            if (seen.size() != reference.size()) continue;
            for (std::size_t i = 0; i < seen.size(); ++i)
                EXPECT_TRUE(near(seen[i], reference[i], 1e-9)) << i << ": " << seen[i];
        }
    }
    // The same tests on constant data (every value 3e-308, every sample and group constant).
    a = b = c = walk = V(40, 3e-308);
    for (const Case& k : cases)
        EXPECT_EQ(StatisticsTests::messageOf([&] { k.figures(1); }), k.constantMessage) << k.name;
}
