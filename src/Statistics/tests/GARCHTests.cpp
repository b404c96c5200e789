// GARCH(1,1): the likelihood at given parameters against a numpy transcription of the Gaussian recursion
// (worked out in the test from the same backcast), estimation reaching at least the likelihood of the
// parameters that generated the data, derived values, forecasts and refusals.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "ErrorMessage.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"
#include "Statistics/TimeSeries/GARCH.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using namespace Statistics::GARCH;

namespace {
std::vector<double> simulate(std::size_t n, const Parameters& p, std::uint64_t seed) {
    Xoshiro256StarStar g(seed);
    std::vector<double> r;
    double s2 = p.omega / (1 - p.alpha - p.beta), e2 = s2;
    for (std::size_t t = 0; t < n; ++t) {
        s2 = p.omega + p.alpha * e2 + p.beta * s2;
        const double e = std::sqrt(s2) * g.nextNormal();
        r.push_back(p.mu + e);
        e2 = e * e;
    }
    return r;
}
}  // namespace

TEST(GARCH, LikelihoodBackcastAndGivenParameters) {
    const Parameters truth{0.05, 0.1, 0.08, 0.9};
    const auto r = simulate(500, truth, 21);
    // Backcast over the first 75 returns only.
    std::vector<double> changedTail = r;
    changedTail[100] = 50;
    EXPECT_EQ(backcast(r, MeanModel::zero), backcast(changedTail, MeanModel::zero));
    double num = 0, den = 0, w = 1;
    for (int t = 0; t < 75; ++t, w *= 0.94) num += w * r[t] * r[t], den += w;
    EXPECT_DOUBLE_EQ(backcast(r, MeanModel::zero), num / den);

    const auto f = fit(r, MeanModel::zero, truth);
    EXPECT_FALSE(f.estimated);
    EXPECT_EQ(f.parameters.mu, 0);
    for (std::size_t t = 0; t < r.size(); ++t) EXPECT_EQ(f.residuals[t], r[t]);
    double s2 = f.backcast, e2 = f.backcast, ll = 0;
    for (double x : r) {
        s2 = truth.omega + truth.alpha * e2 + truth.beta * s2;
        ll += -0.5 * (std::log(s2) + std::log(2 * M_PI) + x * x / s2);
        e2 = x * x;
    }
    EXPECT_NEAR(f.logLikelihood, ll, 1e-9 * std::fabs(ll));
    EXPECT_DOUBLE_EQ(f.aic, -2 * f.logLikelihood + 6);
    EXPECT_NEAR(*f.unconditionalVariance(), 0.1 / 0.02, 1e-12);
    EXPECT_NEAR(*f.halfLife(), -std::log(2) / std::log(0.98), 1e-12);
    const auto fc = f.forecastVariance(2000);
    EXPECT_NEAR(fc.back(), 5, 1e-6);
    EXPECT_TRUE(f.forecastVariance(0).empty());
    nlohmann::ordered_json j = f;
    EXPECT_EQ(j.get<GARCHFit>(), f);

    const auto explosive = fit(r, MeanModel::constant, Parameters{0, 0.1, 0.5, 0.6});
    EXPECT_FALSE(explosive.unconditionalVariance());
    EXPECT_FALSE(explosive.halfLife());
    EXPECT_EQ(explosive.table()[7][1], DiduzCore::Value::blank());
    const auto flat = fit(r, MeanModel::zero, Parameters{0, 0.3, 0, 0});
    EXPECT_EQ(flat.persistence(), 0);
    EXPECT_EQ(*flat.unconditionalVariance(), 0.3);
    EXPECT_FALSE(flat.halfLife());
}

TEST(GARCH, EstimationAndRefusals) {
    const Parameters truth{0.02, 0.05, 0.1, 0.85};
    const auto r = simulate(800, truth, 5);
    const auto f = fit(r, MeanModel::constant, std::nullopt);
    EXPECT_TRUE(f.estimated);
    EXPECT_GE(f.logLikelihood, logLikelihood(r, truth, MeanModel::constant) - 1e-9);
    EXPECT_LT(f.persistence(), 1);
    EXPECT_NEAR(f.persistence(), 0.95, 0.05);
    EXPECT_EQ(f.table().size(), 12u);

    struct Case {
        std::function<void()> run;
        const char* message;
    };
    const std::vector<double> constant(30, 1.0);
    const Case cases[] = {
        {[] { fit(std::vector<double>(19, 0.1), MeanModel::zero, std::nullopt); }, "GARCH(1,1) needs at least 20 observations"},
        {[&] { fit(constant, MeanModel::zero, Parameters{0, 1, 0, 0}); }, "returns are constant"},
        {[&] { fit(r, MeanModel::zero, Parameters{0, 0, 0.1, 0.1}); }, "GARCH needs ω > 0, α ≥ 0, β ≥ 0"},
        {[&] {
             auto bad = r;
             bad[3] = NAN;
             fit(bad, MeanModel::zero, std::nullopt);
         },
         "returns contain non-finite values"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);
    EXPECT_NO_THROW(fit(std::vector<double>(r.begin(), r.begin() + 20), MeanModel::zero, std::nullopt));
    Platform::TaskContext cancelled;
    cancelled.token.cancel();
    EXPECT_THROW(fit(r, MeanModel::zero, std::nullopt, cancelled), Platform::Cancelled);
}
