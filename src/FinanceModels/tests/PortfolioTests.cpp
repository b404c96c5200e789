// Portfolio performance and risk on small worked series: returns, compounding, drawdowns, benchmark
// statistics, value at risk (historical and normal) and the summary, with the refusals; correlations stay
// finite for returns far above or below unit scale.

#include <gtest/gtest.h>

#include <cmath>

#include "FinanceModels/Portfolio/PortfolioAnalytics.hpp"

using namespace FinanceModels;
namespace P = FinanceModels::PortfolioAnalytics;
using V = std::vector<double>;

namespace {
// Turns a refusal into its text for comparison; "(no error)" marks a call that did not throw.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Statistics::StatError& e) {
        return e.message();
    }
    return "(no error)";
}
}  // namespace

TEST(Portfolio, ReturnsDrawdownsAndRatios) {
    // Three prices give two returns: 110/100 − 1 = 0.1 and 99/110 − 1 = −0.1. A single price gives
    // none.
    const auto r = P::returns(V{100, 110, 99}, ReturnKind::simple);
    EXPECT_NEAR(r[0], 0.1, 1e-15);
    EXPECT_NEAR(r[1], -0.1, 1e-15);
    EXPECT_TRUE(P::returns(V{100}, ReturnKind::log).empty());
    // Returns compound instead of adding up: 1.1 · 0.9 − 1 = −0.01.
    EXPECT_NEAR(P::cumulativeReturn(V{0.1, -0.1}, ReturnKind::simple), -0.01, 1e-15);
    EXPECT_EQ(P::cumulativeReturn(V{0.1, -1}, ReturnKind::simple), -1);
    // Twelve returns at twelve periods a year cover exactly one year, so annualising leaves the
    // compounded return unchanged.
    EXPECT_NEAR(P::annualizedReturn(V(12, 0.01), 12, ReturnKind::simple), std::pow(1.01, 12) - 1, 1e-14);
    // Wealth runs 1, 1.1, 0.55, 0.66, 1.32. Index 0 is the starting value before the first return,
    // so the peak is at 1, the trough at 2 and the recovery above 1.1 at 4.
    const auto dd = P::maxDrawdownOfReturns(V{0.1, -0.5, 0.2, 1.0});
    EXPECT_NEAR(dd.maxDrawdown, 0.5, 1e-15);
    EXPECT_EQ(dd.peakIndex, 1);
    EXPECT_EQ(dd.troughIndex, 2);
    EXPECT_EQ(dd.recoveryIndex, 4);
    const auto up = P::maxDrawdownOfReturns(V{0.1, 0.2});
    EXPECT_EQ(up, DrawdownResult{});
    // Wealth ends below its peak, so the recovery index stays empty.
    EXPECT_FALSE(P::maxDrawdownOfReturns(V{0.1, -0.5}).recoveryIndex);
    // No return falls below the target of 0, so there is no downside deviation to divide by. The
    // constant series on the next line lacks volatility in the same way.
    EXPECT_TRUE(std::isnan(P::sortinoRatio(V{0.1, 0.2}, 0, 12)));
    EXPECT_TRUE(std::isnan(P::sharpeRatio(V{0.1, 0.1, 0.1}, 0, 12)));
    // Mismatched sizes give NaN here and an empty result for ragged series below, whereas
    // covarianceMatrix throws.
    EXPECT_TRUE(std::isnan(P::portfolioVariance(V{0.5, 0.5}, Statistics::Matrix(3, 3, 1.0))));
    EXPECT_TRUE(P::portfolioReturns(V{0.5, 0.5}, {{0.1, 0.2}, {0.3}}).empty());
    // Each inner list is one asset's series: 0.5 · 0.1 + 0.5 · 0.3 = 0.2 for the first period.
    EXPECT_EQ(P::portfolioReturns(V{0.5, 0.5}, {{0.1, 0.2}, {0.3, 0.4}}), (V{0.2, 0.30000000000000004}));

    // Variances near 1e-300 (or 1e300) have a product that underflows (or overflows); the correlation does not.
    const double unit = P::correlationMatrix({{1, 3, 2, 5}, {2, 1, 4, 3}})(0, 1);
    // Scaling both series by one factor must leave their correlation unchanged.
    for (double scale : {1e-150, 1e150}) {
        const std::vector<V> scaled{{1 * scale, 3 * scale, 2 * scale, 5 * scale}, {2 * scale, 1 * scale, 4 * scale, 3 * scale}};
        EXPECT_NEAR(P::correlationMatrix(scaled)(0, 1), unit, 1e-12) << scale;
    }
    EXPECT_EQ(messageOf([] { P::covarianceMatrix({{1, 2}, {1}}); }), "return series must have the same length (at least 2 observations)");
}

TEST(Portfolio, BenchmarkRiskAndSummary) {
    const V a{0.01, 0.03, -0.02, 0.04, 0.00};
    // An asset measured against itself has beta 1 and no alpha. Its active returns are all zero,
    // so the tracking error is exactly 0 and the information ratio has no denominator.
    const auto same = P::benchmarkStatistics(a, a, 0.001, 12);
    EXPECT_NEAR(same.beta, 1, 1e-14);
    EXPECT_NEAR(same.alphaPerPeriod, 0, 1e-16);
    EXPECT_NEAR(same.correlation, 1, 1e-14);
    EXPECT_EQ(same.trackingError, 0);
    EXPECT_TRUE(std::isnan(same.informationRatio));
    EXPECT_EQ(messageOf([&] { P::benchmarkStatistics(V{1, 2}, V{1, 2}, 0, 12); }),
              "asset and benchmark need the same number (≥ 3) of returns");
    // Beta divides by the benchmark's variance, which a constant series does not have.
    EXPECT_EQ(messageOf([&] { P::benchmarkStatistics(a, V(5, 0.01), 0, 12); }), "the benchmark has no variance");

    V pct;
    // Twenty returns from −5 % to 14 %, counted in integers so that no step error builds up.
    for (int v = -5; v <= 14; ++v) pct.push_back(v / 100.0);
    const auto var = P::valueAtRisk(pct, 0.95, VaRMethod::historical);
    // The 5 % quantile sits at position 0.05 · 19 = 0.95, between −0.05 and −0.04, which
    // interpolates to −0.0405. Only −0.05 lies beyond it, so the mean tail loss is 0.05.
    EXPECT_NEAR(var.valueAtRisk, 0.0405, 1e-15);
    EXPECT_NEAR(var.conditionalVaR, 0.05, 1e-15);
    const auto normal = P::valueAtRisk(pct, 0.95, VaRMethod::parametricNormal);
    // Under a normal distribution the mean loss beyond a quantile exceeds the quantile itself.
    EXPECT_GT(normal.conditionalVaR, normal.valueAtRisk);
    EXPECT_EQ(messageOf([&] { P::valueAtRisk(pct, 1, VaRMethod::historical); }), "confidence must be between 0 and 1");
    EXPECT_EQ(messageOf([] { P::valueAtRisk(V{0.1}, 0.9, VaRMethod::historical); }), "VaR needs at least two returns");
    const auto s = P::summary(pct, 0, 12);
    // Exact equality requires the summary to use the same 95 % historical calculation.
    EXPECT_EQ(s.historicalVaR95, var.valueAtRisk);
    EXPECT_EQ(s.table().size(), 13u);
    EXPECT_EQ(messageOf([] { P::summary(V{0.1}, 0, 12); }), "at least two returns are needed");
}
