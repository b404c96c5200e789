// Mean-variance portfolios: the closed forms' defining properties (weights summing to one, the target
// return met, minimum variance among them), the long-only solver's constraints and corners, and refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "FinanceModels/Portfolio/MeanVariance.hpp"

using namespace FinanceModels;
namespace MV = FinanceModels::MeanVariance;
using Statistics::Matrix;

namespace {
const std::vector<double> mu{0.05, 0.08, 0.12};
// The matrix is symmetric with variances 0.04, 0.09 and 0.16 on the diagonal, so the volatilities
// are 20, 30 and 40 %. It is also positive definite, which gives each closed form below a unique
// answer.
const Matrix cov(3, 3, {0.04, 0.006, 0.01, 0.006, 0.09, 0.02, 0.01, 0.02, 0.16});
double sum(const std::vector<double>& w) { return std::accumulate(w.begin(), w.end(), 0.0); }
// Returns the refusal text so a test can compare it directly. A callable that does not throw
// yields "(no error)", which fails the comparison readably; an exception of another type passes
// through and fails the test.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Statistics::StatError& e) {
        return e.message();
    }
    return "(no error)";
}
}  // namespace

TEST(MeanVariance, ClosedFormPortfolios) {
    const auto mv = MV::minimumVariancePortfolio(mu, cov);
    EXPECT_NEAR(sum(mv.weights), 1, 1e-14);
    const auto e = MV::efficientPortfolio(mu, cov, 0.1);
    EXPECT_NEAR(e.expectedReturn, 0.1, 1e-14);
    EXPECT_NEAR(sum(e.weights), 1, 1e-14);
    EXPECT_GE(e.variance, mv.variance);
    // Any other portfolio with the same return and weights summing to one has a larger variance.
    std::vector<double> other = e.weights;
    // The weight changes cancel: 0.01 − 0.0175 + 0.0075 = 0, and in return 0.0005 − 0.0014 +
    // 0.0009 = 0.
    other[0] += 0.01, other[1] -= 0.0175, other[2] += 0.0075;  // keeps Σw = 1 and Σwμ
    double v = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v += other[i] * cov(i, j) * other[j];
    // The comparison can be strict because the optimum is unique: this shift adds about 3.5e-5 of
    // variance, far above rounding error.
    EXPECT_GT(v, e.variance);
    const auto t = MV::tangencyPortfolio(mu, cov, 0.02);
    EXPECT_NEAR(sum(t.weights), 1, 1e-14);
    // The minimum-variance return here is about 0.065, so a risk-free rate of 0.02 has a tangency
    // portfolio and 0.2 has none.
    EXPECT_EQ(messageOf([&] { MV::tangencyPortfolio(mu, cov, 0.2); }),
              "no tangency portfolio: the risk-free rate is not below the minimum-variance return");
    const auto f = MV::frontier(mu, cov, 2);
    ASSERT_EQ(f.points.size(), 2u);
    // With two points the frontier is just its ends: the minimum-variance return and, as no
    // maximum is passed, the highest asset return.
    EXPECT_NEAR(f.points[0].expectedReturn, mv.expectedReturn, 1e-14);
    EXPECT_NEAR(f.points[1].expectedReturn, 0.12, 1e-14);
    EXPECT_EQ(f.assetNames, (std::vector<std::string>{"Asset 1", "Asset 2", "Asset 3"}));
    EXPECT_EQ(f.table().size(), 3u);
    EXPECT_EQ(messageOf([&] { MV::frontier(mu, cov, 1); }),
              "need at least 2 points and a maximum return above the minimum-variance return");
    // Five points and a maximum of 0.2 are acceptable in themselves, so the equal returns are what
    // gets refused.
    EXPECT_EQ(messageOf([&] { MV::frontier({0.05, 0.05}, Matrix(2, 2, {0.04, 0, 0, 0.09}), 5, 0.2); }),
              "all expected returns are equal: the frontier is a single point");
    EXPECT_EQ(messageOf([&] { MV::minimumVariancePortfolio({0.1}, Matrix(1, 1, {0.04})); }),
              "need ≥ 2 assets and a square covariance matrix of matching size");
    // A matrix of ones has the right shape but rank 1, so it passes the size check and fails when
    // it is solved.
    EXPECT_EQ(messageOf([&] { MV::minimumVariancePortfolio(mu, Matrix(3, 3, 1.0)); }), "matrix is singular");
}

TEST(MeanVariance, LongOnlyPortfolios) {
    // A return between assets where the unconstrained solution shorts the lowest-return asset.
    const auto lo = MV::longOnlyMinimumVariance(mu, cov);
    for (double w : lo.weights) EXPECT_GE(w, 0);
    EXPECT_NEAR(sum(lo.weights), 1, 1e-12);
    // At 0.11 the unconstrained weight of the first asset is about −0.11. Holding it at zero
    // leaves 0.25 · 0.08 + 0.75 · 0.12 = 0.11, so the bound is active here.
    const auto target = MV::longOnlyEfficientPortfolio(mu, cov, 0.11);
    for (double w : target.weights) EXPECT_GE(w, 0);
    EXPECT_NEAR(target.expectedReturn, 0.11, 1e-12);
    const auto top = MV::longOnlyEfficientPortfolio(mu, cov, 0.12);
    // Only the third asset returns 0.12, so the corner has one feasible portfolio, compared
    // exactly and without a tolerance.
    EXPECT_EQ(top.weights, (std::vector<double>{0, 0, 1}));
    const auto f = MV::longOnlyFrontier(mu, cov, 5);
    EXPECT_EQ(f.points.front(), f.minimumVariance);
    EXPECT_EQ(f.points.back().weights, (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(messageOf([&] { MV::longOnlyEfficientPortfolio(mu, cov, 0.2); }),
              "a long-only portfolio cannot reach this return: it must lie between the lowest and highest asset returns");
    // The target equals the shared return and is still refused, because equal returns leave
    // nothing to trade off.
    EXPECT_EQ(messageOf([&] { MV::longOnlyEfficientPortfolio({0.1, 0.1}, Matrix(2, 2, {0.04, 0, 0, 0.09}), 0.1); }),
              "all expected returns are equal");
    const std::vector<double> twin{0.12, 0.05, 0.12};
    const Matrix twinCov(3, 3, {0.09, 0, 0, 0, 0.04, 0, 0, 0, 0.05});
    EXPECT_EQ(MV::longOnlyEfficientPortfolio(twin, twinCov, 0.12).weights, (std::vector<double>{0, 0, 1}));
}
