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
#include "Statistics/Regression/LogisticRegression.hpp"
#include "Statistics/Regression/PanelRegression.hpp"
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

// ARIMA refuses data whose squares leave the range of doubles with one clear message, where it once reported
// a non-positive variance or NaN estimates; a linear regression fits them, with the slope of the data near 1.
TEST(Scale, FitsRefuseOrRescaleDataBeyondTheRangeOfSquares) {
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
        EXPECT_TRUE(
            near(LinearRegression::fit(y, std::vector<V>{x}, {}).coefficients[1],
                 LinearRegression::fit(dataAt(1).first, std::vector<V>{dataAt(1).second}, {}).coefficients[1],
                 1e-12));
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

namespace {

// Whether a figure of data scaled by a factor is the figure of the data near 1 times that factor: the same to
// 1e-12 (or the relative error given) where the product is a double, infinite where it overflows, NaN where
// it underflows (or, for a figure of squares, is a subnormal number).
::testing::AssertionResult scaledBack(double got, double unit, long double factor, bool square = false,
                                      long double relative = 1e-12L) {
    const long double want = static_cast<long double>(unit) * factor;
    const long double largest = std::numeric_limits<double>::max();
    const long double smallest =
        square ? std::numeric_limits<double>::min() : std::numeric_limits<double>::denorm_min();
    bool ok;
    if (std::fabs(want) > largest)
        ok = std::isinf(got) && (got > 0) == (want > 0);
    else if (want != 0 && std::fabs(want) < smallest)
        ok = std::isnan(got);
    else
        ok = std::fabs(got - want) <=
             relative * std::fabs(want) + 4 * std::numeric_limits<double>::denorm_min();
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << got << " where the data near 1 give " << unit << " times " << static_cast<double>(factor);
}

}  // namespace

// A regression of y on x1 and x2 each times its own factor: every figure is the figure of the data near 1 in
// the unit of the data (coefficients by sy/sx_j, residuals by sy, sums of squares by sy², the log-likelihood
// moved by -n ln sy), and the statistics, p-values, R², VIFs and the measures of each observation are the
// same. Ordinary, weighted and robust fits alike; the slope on x alone is R's at every scale.
TEST(Scale, RegressionFiguresAreTheFiguresOfTheDataAtAnyScale) {
    const V y0{2.1, 3.9, 6.2, 7.8, 10.1, 12.2, 13.8, 16.1}, x1{1, 2, 3, 4, 5, 6, 7, 8},
        x2{3, 1, 4, 1, 5, 9, 2, 6};
    const V w{1, 2, 1, 3, 1, 2, 2, 1};
    struct Case {
        long double sy, s1, s2;
    };
    const Case cases[] = {{1, 1, 1},
                          {0x1p-500L, 0x1p-500L, 0x1p-500L},
                          {1e-150L, 1e-150L, 1e-150L},
                          {1e-308L, 1e-308L, 1e-308L},
                          {1e-308L, 1, 1e300L},
                          {1e300L, 1e-300L, 1}};
    const auto times = [](const V& v, long double s) {
        V out;
        for (double e : v) out.push_back(static_cast<double>(e * s));
        return out;
    };
    for (const auto& covariance :
         std::vector<CovarianceType>{CovarianceType{}, CovarianceType::simple(CovarianceType::Kind::hc1),
                                     CovarianceType::hac(2, false)})
        for (const bool weighted : {false, true}) {
            LinearRegression::FitOptions o;
            o.covariance = covariance;
            if (weighted) o.weights = w;
            const LinearModelResult unit = LinearRegression::fit(y0, std::vector<V>{x1, x2}, o);
            for (const auto& c : cases) {
                SCOPED_TRACE(::testing::Message()
                             << static_cast<double>(c.sy) << " " << static_cast<double>(c.s1) << " "
                             << static_cast<double>(c.s2) << (weighted ? " WLS " : " OLS ")
                             << covariance.label());
                // The scaled data themselves, rounded to doubles, are what the unit fit is compared against.
                const V y = times(y0, c.sy), a = times(x1, c.s1), b = times(x2, c.s2);
                const LinearModelResult r = LinearRegression::fit(y, std::vector<V>{a, b}, o);
                const long double s[] = {1, c.s1, c.s2};
                for (std::size_t j = 0; j < 3; ++j) {
                    const long double f = c.sy / s[j];
                    EXPECT_TRUE(scaledBack(r.coefficients[j], unit.coefficients[j], f)) << j;
                    EXPECT_TRUE(scaledBack(r.standardErrors[j], unit.standardErrors[j], f)) << j;
                    EXPECT_TRUE(scaledBack(r.ciLower[j], unit.ciLower[j], f)) << j;
                    EXPECT_TRUE(scaledBack(r.ciUpper[j], unit.ciUpper[j], f)) << j;
                    EXPECT_TRUE(scaledBack(r.statistics[j], unit.statistics[j], 1)) << j;
                    // A p-value far in the tail moves a thousand times more than its statistic.
                    EXPECT_TRUE(scaledBack(r.pValues[j], unit.pValues[j], 1, false, 1e-9L)) << j;
                    for (std::size_t k = 0; k < 3; ++k)
                        EXPECT_TRUE(scaledBack(r.covariance(j, k), unit.covariance(j, k),
                                               c.sy * c.sy / (s[j] * s[k]), true))
                            << j << "," << k;
                    if (unit.vif[j]) {
                        EXPECT_TRUE(scaledBack(*r.vif[j], *unit.vif[j], 1)) << j;
                    }
                }
                // A residual is a difference about 1e4 times smaller than y: the rounding of the scaled data
                // moves it that much more.
                for (std::size_t i = 0; i < y.size(); ++i) {
                    EXPECT_TRUE(scaledBack(r.fitted[i], unit.fitted[i], c.sy)) << i;
                    EXPECT_TRUE(scaledBack(r.residuals[i], unit.residuals[i], c.sy, false, 1e-9L)) << i;
                    EXPECT_TRUE(scaledBack(r.leverage[i], unit.leverage[i], 1)) << i;
                    EXPECT_TRUE(
                        scaledBack(r.studentizedResiduals[i], unit.studentizedResiduals[i], 1, false, 1e-9L))
                        << i;
                    EXPECT_TRUE(scaledBack(r.cooksDistance[i], unit.cooksDistance[i], 1, false, 1e-9L)) << i;
                }
                EXPECT_TRUE(scaledBack(r.ssr, unit.ssr, c.sy * c.sy, true));
                EXPECT_TRUE(scaledBack(r.tss, unit.tss, c.sy * c.sy, true));
                EXPECT_TRUE(scaledBack(r.sigma2, unit.sigma2, c.sy * c.sy, true));
                EXPECT_TRUE(scaledBack(r.rSquared, unit.rSquared, 1));
                EXPECT_TRUE(scaledBack(r.adjustedRSquared, unit.adjustedRSquared, 1));
                ASSERT_TRUE(r.fStatistic && r.fPValue);
                EXPECT_TRUE(scaledBack(*r.fStatistic, *unit.fStatistic, 1));
                EXPECT_TRUE(scaledBack(*r.fPValue, *unit.fPValue, 1));
                const double jacobian = 8 * std::log(static_cast<double>(c.sy));
                EXPECT_NEAR(r.logLikelihood, unit.logLikelihood - jacobian, 1e-9);
                EXPECT_NEAR(r.aic, unit.aic + 2 * jacobian, 1e-9);
                EXPECT_NEAR(r.bic, unit.bic + 2 * jacobian, 1e-9);
                // The condition number is that of the design as given: unchanged where the columns are.
                if (c.s1 == 1 && c.s2 == 1) {
                    EXPECT_TRUE(scaledBack(r.conditionNumber, unit.conditionNumber, 1));
                } else {
                    EXPECT_FALSE(std::isnan(r.conditionNumber));
                }
                EXPECT_EQ(r.y, y);
                // Another estimator on the stored record is that estimator's fit of the same data.
                const auto hc3 = LinearRegression::reestimate(
                    r, CovarianceType::simple(CovarianceType::Kind::hc3), std::nullopt);
                o.covariance = CovarianceType::simple(CovarianceType::Kind::hc3);
                const V direct = LinearRegression::fit(y, std::vector<V>{a, b}, o).standardErrors;
                for (std::size_t j = 0; j < 3; ++j)
                    EXPECT_TRUE(hc3.standardErrors[j] == direct[j] ||
                                (std::isnan(hc3.standardErrors[j]) && std::isnan(direct[j])))
                        << j;
                o.covariance = covariance;
            }
        }
    // R 4.2, lm(y ~ x): the slope at every scale of both, and with one y of 1e300 (R's own standard errors
    // overflow there; these are the data's).
    for (const long double s : {1.0L, 0x1p-500L, 1e-150L, 1e-308L}) {
        SCOPED_TRACE(static_cast<double>(s));
        EXPECT_TRUE(
            near(LinearRegression::fit(times(y0, s), std::vector<V>{times(x1, s)}, {}).coefficients[1],
                 1.997619047619047628, 1e-12));
    }
    V big = y0;
    big[4] = 1e300;
    const LinearModelResult r = LinearRegression::fit(big, std::vector<V>{x1}, {});
    EXPECT_TRUE(near(r.coefficients[0], 7.1428571428571337e+298, 1e-12));
    EXPECT_TRUE(near(r.coefficients[1], 1.1904761904761922e+298, 1e-12));
    EXPECT_TRUE(std::isfinite(r.standardErrors[1]) && r.standardErrors[1] > 0);
    EXPECT_TRUE(std::isinf(r.ssr));
}

// A logistic regression on regressors times their own factors: the coefficients, their errors, intervals
// and covariances in the unit of each regressor, every statistic, probability and the likelihood the same.
TEST(Scale, LogisticFiguresAreTheFiguresOfTheRegressorsAtAnyScale) {
    const V y{0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1}, x1{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        x2{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8};
    const LogisticResult unit = LogisticRegression::fit(y, Matrix::fromColumns({x1, x2}), {});
    // R 4.2, glm(y ~ x1 + x2, family = binomial); R's standard errors come from the weights of its step
    // before the last.
    EXPECT_TRUE(near(unit.coefficients[1], 0.459569430103370, 1e-9));
    EXPECT_TRUE(near(unit.standardErrors[2], 0.345226129908016, 1e-5));
    EXPECT_TRUE(near(unit.logLikelihood, -6.14741425725848, 1e-9));
    for (const auto& [s1, s2] : std::vector<std::pair<long double, long double>>{
             {0x1p-600L, 1}, {1e-308L, 1e-150L}, {1e300L, 1e-308L}, {1e-300L, 1e300L}}) {
        SCOPED_TRACE(::testing::Message() << static_cast<double>(s1) << " " << static_cast<double>(s2));
        V a, b;
        for (std::size_t i = 0; i < y.size(); ++i)
            a.push_back(static_cast<double>(x1[i] * s1)), b.push_back(static_cast<double>(x2[i] * s2));
        const LogisticResult r = LogisticRegression::fit(y, Matrix::fromColumns({a, b}), {});
        const long double s[] = {1, s1, s2};
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_TRUE(scaledBack(r.coefficients[j], unit.coefficients[j], 1 / s[j])) << j;
            EXPECT_TRUE(scaledBack(r.standardErrors[j], unit.standardErrors[j], 1 / s[j])) << j;
            EXPECT_TRUE(scaledBack(r.ciLower[j], unit.ciLower[j], 1 / s[j])) << j;
            EXPECT_TRUE(scaledBack(r.ciUpper[j], unit.ciUpper[j], 1 / s[j])) << j;
            EXPECT_TRUE(scaledBack(r.statistics[j], unit.statistics[j], 1, false, 1e-9L)) << j;
            EXPECT_TRUE(scaledBack(r.pValues[j], unit.pValues[j], 1, false, 1e-9L)) << j;
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_TRUE(scaledBack(r.covariance(j, k), unit.covariance(j, k), 1 / (s[j] * s[k]), true))
                    << j << k;
        }
        EXPECT_NEAR(r.logLikelihood, unit.logLikelihood, 1e-9);
        EXPECT_NEAR(r.aic, unit.aic, 1e-9);
        EXPECT_EQ(r.classificationTable, unit.classificationTable);
        for (std::size_t i = 0; i < y.size(); ++i)
            EXPECT_NEAR(r.fittedProbabilities[i], unit.fittedProbabilities[i], 1e-12) << i;
    }
}

// A fixed-effects regression on y and x each times its own factor: the slope in the unit of the data, the
// entity effects and residuals in the unit of y, the sums of squares in its square, and every statistic the
// same.
TEST(Scale, PanelFiguresAreTheFiguresOfTheDataAtAnyScale) {
    const V y0{2.1, 3.9, 6.2, 7.8, 4.1, 6.2, 7.8, 10.4, 1.0, 3.3, 4.9, 7.2};
    const V x0{1, 2, 3, 4, 1.5, 2.5, 3, 4.5, 0.5, 1.5, 2, 3.5};
    const std::vector<std::string> entity{"a", "a", "a", "a", "b", "b", "b", "b", "c", "c", "c", "c"};
    PanelRegression::Options o;
    o.covariance.kind = PanelCovariance::Kind::clusteredByEntity;
    const PanelResult unit = PanelRegression::fixedEffects(y0, Matrix::fromColumns({x0}), entity, o);
    for (const auto& [sy, sx] : std::vector<std::pair<long double, long double>>{{0x1p-500L, 0x1p-500L},
                                                                                 {1e-150L, 1e-150L},
                                                                                 {1e-308L, 1e-308L},
                                                                                 {1e300L, 1},
                                                                                 {1e-308L, 1e300L}}) {
        SCOPED_TRACE(::testing::Message() << static_cast<double>(sy) << " " << static_cast<double>(sx));
        V y, x;
        for (std::size_t i = 0; i < y0.size(); ++i)
            y.push_back(static_cast<double>(y0[i] * sy)), x.push_back(static_cast<double>(x0[i] * sx));
        const PanelResult r = PanelRegression::fixedEffects(y, Matrix::fromColumns({x}), entity, o);
        EXPECT_TRUE(scaledBack(r.coefficients[0], unit.coefficients[0], sy / sx));
        EXPECT_TRUE(scaledBack(r.standardErrors[0], unit.standardErrors[0], sy / sx));
        EXPECT_TRUE(scaledBack(r.ciLower[0], unit.ciLower[0], sy / sx));
        EXPECT_TRUE(scaledBack(r.covariance(0, 0), unit.covariance(0, 0), sy * sy / (sx * sx), true));
        EXPECT_TRUE(scaledBack(r.statistics[0], unit.statistics[0], 1));
        EXPECT_TRUE(scaledBack(r.pValues[0], unit.pValues[0], 1, false, 1e-9L));
        EXPECT_TRUE(scaledBack(r.ssr, unit.ssr, sy * sy, true));
        EXPECT_TRUE(scaledBack(r.sigma2, unit.sigma2, sy * sy, true));
        EXPECT_TRUE(scaledBack(r.rSquared, unit.rSquared, 1));
        EXPECT_TRUE(scaledBack(r.fStatistic, unit.fStatistic, 1, false, 1e-9L));
        EXPECT_TRUE(scaledBack(r.poolabilityF, unit.poolabilityF, 1, false, 1e-9L));
        for (std::size_t g = 0; g < 3; ++g)
            EXPECT_TRUE(scaledBack(r.entityEffects[g], unit.entityEffects[g], sy)) << g;
        for (std::size_t i = 0; i < y.size(); ++i)
            EXPECT_TRUE(scaledBack(r.residuals[i], unit.residuals[i], sy, false, 1e-9L)) << i;
    }
}
