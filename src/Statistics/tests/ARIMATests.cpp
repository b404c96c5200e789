// ARIMA and its state-space filter: the exact likelihood and forecasts at given parameters against
// statsmodels' ARIMA (loglike, get_forecast) (fixture models.json), a fit reaching at least statsmodels'
// maximised likelihood, the filter's edge cases, the doubling covariance against the dense solve, and the
// refusals.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>

#include "ErrorMessage.hpp"
#include "Reference.hpp"
#include "Statistics/TimeSeries/ARIMA.hpp"
#include "Statistics/TimeSeries/ARMAKalman.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using namespace Statistics::ARIMA;
using StatisticsTests::near;
using V = std::vector<double>;

TEST(ARIMA, MatchesStatsmodelsLikelihoodForecastsAndFit) {
    int seen = 0;
    for (const auto& c : StatisticsTests::loadCases("models.json")) {
        if (c["function"] != "arima") continue;
        ++seen;
        const auto y = StatisticsTests::numbers(c["y"]);
        const auto ord = c["order"].get<std::vector<std::int64_t>>();
        const Order order{ord[0], ord[1], ord[2]};
        const auto params = StatisticsTests::numbers(c["params"]);
        const bool mean = c["trend"] != "n";
        Parameters prm;
        std::size_t i = 0;
        if (mean) prm.mean = params[i++];
        for (std::int64_t k = 0; k < order.p; ++k) prm.ar.push_back(params[i++]);
        for (std::int64_t k = 0; k < order.q; ++k) prm.ma.push_back(params[i++]);
        prm.sigma2 = params[i];
        const auto fixed = fit(y, order, std::nullopt, prm);
        EXPECT_TRUE(near(fixed.logLikelihood, StatisticsTests::number(c["loglike"]), 1e-9)) << c["reference"];
        const auto fc = fixed.forecast(5, 0.95);
        const auto fm = StatisticsTests::numbers(c["forecastFixed"]), fs = StatisticsTests::numbers(c["forecastFixedSe"]);
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_TRUE(near(fc.mean[k], fm[k], 1e-9)) << c["reference"] << k;
            EXPECT_TRUE(near(fc.standardError[k], fs[k], 1e-8)) << c["reference"] << k;
        }
        const auto est = fit(y, order, mean, std::nullopt);
        EXPECT_GE(est.logLikelihood, StatisticsTests::number(c["fitLogLikelihood"]) - 1e-6) << c["reference"];
        for (const auto& se : est.standardErrors) EXPECT_TRUE(se && *se > 0);
        nlohmann::ordered_json j = est;
        EXPECT_EQ(nlohmann::ordered_json::parse(j.dump()).get<ARIMAFit>(), est);
        EXPECT_EQ(est.table().size(), 6 + est.estimates.size());
    }
    EXPECT_EQ(seen, 3);
}

// R's maximum-likelihood ARIMA(1,1,1) of a seeded series of 120 values, its optimizer run to its tightest
// tolerance (scripts/reference/arima.R). The exact likelihood is R's ARMA(1,1) of the differences: at R's
// estimates ours is the same, and our own fit reaches the same optimum and forecasts the same levels.
// R's arima(x, order = c(1, 1, 1)) gives its starting level a finite prior variance (kappa = 1e6), which
// moves its likelihood by about 1e-7 of itself and its estimates by about 1e-7: ours agree with it to that.
TEST(ARIMA, MatchesRForAnARIMA111Fit) {
    std::ifstream csv(std::string(ZELK_TEST_FIXTURES) + "/arima111.csv");
    ASSERT_TRUE(csv);
    std::string line;
    std::getline(csv, line);  // the header
    V y;
    while (std::getline(csv, line))
        if (!line.empty()) y.push_back(std::stod(line));
    ASSERT_EQ(y.size(), 120u);
    std::ifstream in(std::string(ZELK_TEST_FIXTURES) + "/arima111.json");
    const auto ref = nlohmann::json::parse(in);
    const auto& exact = ref["differenced"];
    const double ar = exact["ar1"], ma = exact["ma1"], sigma2 = exact["sigma2"], loglik = exact["logLikelihood"];

    const auto atR = fit(y, {1, 1, 1}, std::nullopt, Parameters{{ar}, {ma}, std::nullopt, sigma2});
    EXPECT_TRUE(near(atR.logLikelihood, loglik, 1e-12));

    const auto est = fit(y, {1, 1, 1}, std::nullopt, std::nullopt);
    EXPECT_EQ(est.parameterNames, (std::vector<std::string>{"ar.L1", "ma.L1", "sigma2"}));
    // The likelihood is flat to 1e-10 across a micro-unit of the estimates: ours lands as high as R's.
    EXPECT_NEAR(est.parameters.ar[0], ar, 1e-5);
    EXPECT_NEAR(est.parameters.ma[0], ma, 1e-5);
    EXPECT_TRUE(near(est.parameters.sigma2, sigma2, 1e-7));
    EXPECT_TRUE(near(est.logLikelihood, loglik, 1e-10));
    EXPECT_GE(est.logLikelihood, loglik - 1e-12 * std::fabs(loglik));
    EXPECT_TRUE(near(*est.standardErrors[0], exact["seAr1"], 1e-3));
    EXPECT_TRUE(near(*est.standardErrors[1], exact["seMa1"], 1e-3));
    // Forecasts at R's estimates, so that only the forecast itself is compared.
    const auto fc = atR.forecast(12, 0.95);
    const V mean = exact["forecast"], se = exact["forecastSe"];
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_TRUE(near(fc.mean[k], mean[k], 1e-12)) << "step " << k + 1;
        EXPECT_TRUE(near(fc.standardError[k], se[k], 1e-10)) << "step " << k + 1;
    }

    const auto& integrated = ref["integrated"];
    EXPECT_NEAR(est.parameters.ar[0], integrated["ar1"], 1e-5);
    EXPECT_NEAR(est.parameters.ma[0], integrated["ma1"], 1e-5);
    EXPECT_TRUE(near(est.logLikelihood, integrated["logLikelihood"], 2e-7));
    const auto ours = est.forecast(12, 0.95);
    const V imean = integrated["forecast"], ise = integrated["forecastSe"];
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_TRUE(near(ours.mean[k], imean[k], 1e-7)) << "step " << k + 1;
        EXPECT_TRUE(near(ours.standardError[k], ise[k], 1e-5)) << "step " << k + 1;
    }
}

TEST(ARIMA, FilterEdgeCasesAndDoublingCovariance) {
    const ARMAKalman white({}, {});
    const auto w = white.filter(V{1, -2, 3});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->residuals, (V{1, -2, 3}));
    EXPECT_EQ(w->sumOfSquares, 14);
    EXPECT_EQ(w->sumOfLogVariances, 0);
    const auto ar = ARMAKalman({0.5}, {}).filter(V{1});
    EXPECT_DOUBLE_EQ(ar->sumOfSquares, 0.75);
    EXPECT_DOUBLE_EQ(ar->finalState[0], 0.5);
    EXPECT_DOUBLE_EQ(ar->finalCovariance[0], 1);
    for (double phi : {1.0, -1.0, 1.2}) EXPECT_FALSE(ARMAKalman({phi}, {}).filter(V{1}));
    const auto ma = ARMAKalman({}, {0.4}).stationaryCovariance();
    EXPECT_NEAR((*ma)[0], 1.16, 1e-14);
    EXPECT_NEAR((*ma)[1], 0.4, 1e-14);
    EXPECT_EQ(ARMAKalman::stationaryCoefficients(V{}), V{});
    const auto sc = ARMAKalman::stationaryCoefficients(V{0.3, -0.7});
    EXPECT_DOUBLE_EQ(sc[0], std::tanh(0.3) * (1 - std::tanh(-0.7)));
    EXPECT_EQ(ARMAKalman::stationaryCoefficients(V{20}), V{1});

    // Above eight states the doubling iteration serves; it agrees with the dense Kronecker solve.
    const V phi = ARMAKalman::stationaryCoefficients(V{0.4, -0.2, 0.3, 0.1, -0.5, 0.2, 0.15, -0.1, 0.3, 0.05});
    V theta(3, 0.2);
    const ARMAKalman big(phi, theta);
    ASSERT_GT(big.stateDimension(), ARMAKalman::denseLimit);
    const auto fast = big.stationaryCovariance();
    ASSERT_TRUE(fast);
    // The defining equation P = T P Tᵀ + R Rᵀ holds to rounding.
    const auto again = big.propagate(*fast);
    for (std::size_t k = 0; k < fast->size(); ++k) EXPECT_NEAR(again[k], (*fast)[k], 1e-12 * std::max(1.0, std::fabs((*fast)[k])));
    V unit = phi;
    unit[0] += 1;  // no longer stationary
    EXPECT_FALSE(ARMAKalman(unit, theta).stationaryCovariance());
}

TEST(ARIMA, RandomWalkForecastsAndRefusals) {
    V y{1, 2, 1.5, 3, 2.5, 4, 3.7, 5, 4.2, 6, 5.1, 7, 6.6};
    const auto rw = fit(y, {0, 1, 0}, false, std::nullopt);
    EXPECT_EQ(rw.parameterNames, (std::vector<std::string>{"sigma2"}));
    EXPECT_TRUE(rw.converged && rw.estimated);
    double s = 0;
    for (std::size_t t = 1; t < y.size(); ++t) s += (y[t] - y[t - 1]) * (y[t] - y[t - 1]);
    EXPECT_NEAR(rw.parameters.sigma2, s / 12, 1e-12);
    const auto f = rw.forecast(4, 0.95);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(f.mean[k], 6.6);
        EXPECT_NEAR(f.standardError[k], std::sqrt((k + 1) * rw.parameters.sigma2), 1e-12);
    }
    const auto drift = fit(y, {0, 1, 0}, true, std::nullopt);
    EXPECT_EQ(drift.parameterNames[0], "drift");
    EXPECT_NEAR(drift.forecast(3, 0.9).mean[2], 6.6 + 3 * *drift.parameters.mean, 1e-9);

    struct Case {
        std::function<void()> run;
        const char* message;
    };
    const Case cases[] = {
        {[&] { fit(V(9, 1.0), {0, 0, 0}, std::nullopt, std::nullopt); }, "too few observations for ARIMA(0,0,0)"},
        {[&] { fit(V(12, 1.0), {2, 1, 2}, std::nullopt, std::nullopt); }, "too few observations for ARIMA(2,1,2)"},
        {[&] { fit(y, {1, 0, 0}, std::nullopt, Parameters{{0.1, 0.2}, {}, {}, 1}); }, "parameter counts do not match the order"},
        {[&] { fit(y, {1, 0, 0}, std::nullopt, Parameters{{1.0}, {}, {}, 1}); }, "the AR part is not stationary"},
        {[&] { fit(y, {0, 4, 0}, std::nullopt, std::nullopt); }, "ARIMA order must have p, q ≥ 0 and 0 ≤ d ≤ 3"},
        {[&] { fit(y, {31, 0, 0}, std::nullopt, std::nullopt); }, "ARIMA orders are limited to p, q ≤ 30"},
        {[&] { rw.forecast(0, 0.95); }, "horizon must be ≥ 1"},
        {[&] { rw.forecast(3, 1); }, "confidence must be in (0, 1)"},
        {[&] { rw.forecast(10001, 0.9); }, "horizon must be at most 10000"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);
    const auto given = fit(y, {0, 1, 0}, std::nullopt, Parameters{{}, {}, {}, 1});
    EXPECT_FALSE(given.standardErrors[0]);
    EXPECT_FALSE(given.zStatistics()[0]);
    EXPECT_EQ(given.table()[6][2], DiduzCore::Value::blank());
}

// The fit is the likelihood's optimum, not a point near it: no step of 1e-5 in any coefficient (nor the
// variance) raises the log-likelihood, as it would from a point 2e-5 short of the optimum.
TEST(ARIMA, TheFitIsTheMaximumOfTheLikelihood) {
    for (const auto& c : StatisticsTests::loadCases("models.json")) {
        if (c["function"] != "arima") continue;
        const auto y = StatisticsTests::numbers(c["y"]);
        const auto ord = c["order"].get<std::vector<std::int64_t>>();
        const Order order{ord[0], ord[1], ord[2]};
        const auto est = fit(y, order, c["trend"] != "n", std::nullopt);
        const double best = logLikelihood(y, order, est.parameters);
        EXPECT_TRUE(near(best, est.logLikelihood, 1e-12)) << c["reference"];
        auto perturbed = [&](std::size_t which, double by) {
            Parameters p = est.parameters;
            std::vector<double*> slots;
            if (p.mean) slots.push_back(&*p.mean);
            for (double& v : p.ar) slots.push_back(&v);
            for (double& v : p.ma) slots.push_back(&v);
            slots.push_back(&p.sigma2);
            *slots[which] += by * std::max(1.0, std::fabs(*slots[which]));
            return logLikelihood(y, order, p);
        };
        const std::size_t count = (est.parameters.mean ? 1 : 0) + est.parameters.ar.size() + est.parameters.ma.size() + 1;
        for (std::size_t k = 0; k < count; ++k)
            for (double by : {1e-5, -1e-5})
                EXPECT_LE(perturbed(k, by), best + 1e-12 * std::fabs(best)) << c["reference"] << " parameter " << k << " " << by;
    }
}
