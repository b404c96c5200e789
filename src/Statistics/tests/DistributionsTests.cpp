// Special functions, the five continuous distributions and the studentized range, against reference values
// from mpmath and scipy (special.json, distributions.json) and the edge cases the library defines itself.

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"
#include "Statistics/Distributions/StudentizedRange.hpp"
#include "Reference.hpp"

using namespace Statistics;
using StatisticsTests::loadCases;
using StatisticsTests::near;
using StatisticsTests::number;
namespace SF = Statistics::SpecialFunctions;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<ContinuousDistribution> law(const nlohmann::json& c) {
    const std::string kind = c["law"];
    const auto& p = c["params"];
    if (kind == "t") return std::make_unique<StudentTDistribution>(p["df"].get<double>());
    if (kind == "chi2") return std::make_unique<ChiSquaredDistribution>(p["df"].get<double>());
    if (kind == "f") return std::make_unique<FisherFDistribution>(p["d1"].get<double>(), p["d2"].get<double>());
    return std::make_unique<BetaDistribution>(p["a"].get<double>(), p["b"].get<double>());
}

}  // namespace

// References: mpmath.gammainc / betainc (regularized), mpmath.log(beta), scipy.special.ndtri.
TEST(SpecialFunctions, MatchReferenceValues) {
    for (const auto& c : loadCases("special.json")) {
        const std::string f = c["function"];
        SCOPED_TRACE(c.dump());
        if (f == "gammaPQ") {
            const auto pq = SF::gammaPQ(c["a"], c["x"]);
            EXPECT_TRUE(near(pq.p, number(c["p"]), 1e-12, 1e-16));
            EXPECT_TRUE(near(pq.q, number(c["q"]), 1e-12, 1e-16));
        } else if (f == "betaI") {
            EXPECT_TRUE(near(SF::betaI(c["a"], c["b"], c["x"]), number(c["value"]), 1e-12, 1e-16));
        } else if (f == "logBeta") {
            EXPECT_TRUE(near(SF::logBeta(c["a"], c["b"]), number(c["value"]), 1e-13));
        } else {
            EXPECT_TRUE(near(SF::normalQuantile(c["p"]), number(c["value"]), 1e-14));
        }
    }
}

TEST(SpecialFunctions, DomainEdges) {
    EXPECT_EQ(SF::normalCDF(0), 0.5);
    EXPECT_EQ(SF::normalQuantile(0.5), 0);
    EXPECT_EQ(SF::normalQuantile(0), -inf);
    EXPECT_EQ(SF::normalQuantile(1), inf);
    EXPECT_TRUE(std::isnan(SF::normalQuantile(1.5)));
    EXPECT_TRUE(std::isnan(SF::normalQuantile(NaN)));
    EXPECT_NEAR(SF::normalQuantileUpper(0.025), 1.959963984540054, 1e-15);
    EXPECT_EQ(SF::gammaPQ(2, 0).q, 1);
    EXPECT_EQ(SF::gammaPQ(2, inf).p, 1);
    EXPECT_TRUE(std::isnan(SF::gammaPQ(0, 1).p));
    EXPECT_TRUE(std::isnan(SF::gammaPQ(1, -1).q));
    EXPECT_NEAR(SF::gammaPQ(1, 2).q, std::exp(-2.0), 1e-15);
    EXPECT_NEAR(SF::betaI(1, 1, 0.37), 0.37, 1e-15);
    EXPECT_EQ(SF::betaI(2, 3, 0), 0);
    EXPECT_EQ(SF::betaI(2, 3, 1), 1);
    EXPECT_TRUE(std::isnan(SF::betaI(0, 1, 0.5)));
    EXPECT_NEAR(SF::logBeta(9.999999, 3) - SF::logBeta(10, 3), 0, 1e-6);
    EXPECT_EQ(SF::logBeta(1, 1), 0);
    EXPECT_EQ(SF::log1pmx(0), 0);
    EXPECT_NEAR(SF::log1pmx(0.3), std::log1p(0.3) - 0.3, 1e-16);
}

TEST(SpecialFunctions, HugeOrInfiniteShapesStayBounded) {
    // The iteration caps grow with sqrt(shape); an infinite or enormous shape must neither convert a
    // non-finite double to an integer nor run without bound.
    for (double a : {1e36, inf}) {
        const auto pq = SF::gammaPQ(a, 1);
        EXPECT_FALSE(pq.p > 1);
        (void)SF::betaI(a, 2, 0.5);
        (void)SF::betaI(2, a, 0.5);
    }
}

// References: scipy.stats.t, chi2, f and beta (cdf, sf, pdf, ppf, isf).
TEST(Distributions, MatchScipy) {
    for (const auto& c : loadCases("distributions.json")) {
        if (c["law"] == "studentizedRange") continue;
        SCOPED_TRACE(c.dump());
        const auto d = law(c);
        // Student's t density for a million degrees of freedom takes the difference of two log-gamma values
        // near 6.4e6, which keeps about ten digits.
        const bool hugeDf = c["law"] == "t" && c["params"]["df"].get<double>() > 1e5;
        const double tol = hugeDf ? 1e-9 : 1e-11;
        if (c.contains("x")) {
            const double x = c["x"];
            EXPECT_TRUE(near(d->cdf(x), number(c["cdf"]), tol, 1e-300));
            EXPECT_TRUE(near(d->sf(x), number(c["sf"]), tol, 1e-300));
            EXPECT_TRUE(near(d->pdf(x), number(c["pdf"]), tol, 1e-300));
        } else {
            const double p = c["p"];
            EXPECT_TRUE(near(d->quantile(p), number(c["quantile"]), 1e-10, 1e-300));
            EXPECT_TRUE(near(d->isf(p), number(c["isf"]), 1e-10, 1e-300));
        }
    }
}

TEST(Distributions, EdgesAndKnownQuantiles) {
    const StudentTDistribution t10(10), cauchy(1), bad(0);
    EXPECT_EQ(t10.cdf(0), 0.5);
    EXPECT_EQ(t10.sf(0), 0.5);
    EXPECT_EQ(t10.quantile(0.5), 0);
    EXPECT_NEAR(cauchy.cdf(1), 0.75, 1e-15);
    EXPECT_NEAR(cauchy.quantile(0.975), 12.706204736174707, 1e-12);
    EXPECT_NEAR(t10.quantile(0.975), 2.228138851986275, 1e-12);
    EXPECT_NEAR(t10.isf(0.025), 2.228138851986275, 1e-12);
    EXPECT_TRUE(std::isnan(bad.cdf(1)));
    EXPECT_TRUE(std::isnan(t10.quantile(-0.1)));
    EXPECT_EQ(t10.quantile(0), -inf);
    EXPECT_EQ(t10.cdf(1e200), 1);
    EXPECT_EQ(t10.sf(-inf), 1);

    EXPECT_NEAR(NormalDistribution::standard.pValue(1.96, Alternative::twoSided), 0.04999579029644087, 1e-15);
    EXPECT_EQ(NormalDistribution::standard.pValue(NaN, Alternative::twoSided), 1);
    EXPECT_EQ(NormalDistribution(10, 2).isf(0.5), 10);
    EXPECT_TRUE(std::isnan(NormalDistribution::standard.quantile(2)));

    EXPECT_NEAR(ChiSquaredDistribution(1).quantile(0.95), 3.841458820694124, 1e-12);
    EXPECT_NEAR(ChiSquaredDistribution(10).isf(0.05), 18.307038053275146, 1e-12);
    EXPECT_EQ(ChiSquaredDistribution(2).pdf(0), 0.5);
    EXPECT_EQ(ChiSquaredDistribution(1).pdf(0), inf);
    EXPECT_EQ(ChiSquaredDistribution(-1).cdf(-1), 0);
    EXPECT_EQ(ChiSquaredDistribution(-1).sf(-1), 1);
    EXPECT_NEAR(ChiSquaredDistribution(4).quantile(1e-8), 2.8285e-4, 1e-7);
    EXPECT_EQ(ChiSquaredDistribution(4).isf(0), inf);

    EXPECT_NEAR(FisherFDistribution(2, 10).quantile(0.95), 4.102821015130399, 1e-12);
    EXPECT_NEAR(FisherFDistribution(1, 1).quantile(0.5), 1, 1e-12);
    EXPECT_EQ(FisherFDistribution(2, 3).pdf(0), 1);
    EXPECT_TRUE(std::isnan(FisherFDistribution(0, 5).cdf(1)));
    EXPECT_EQ(FisherFDistribution(0, 5).cdf(0), 0);

    EXPECT_NEAR(BetaDistribution(1, 1).quantile(0.3), 0.3, 1e-15);
    EXPECT_NEAR(BetaDistribution(2, 3).quantile(0.5), 0.38572756813238945, 1e-12);
    EXPECT_NEAR(BetaDistribution(0.5, 0.5).quantile(0.1), 0.024471741852423234, 1e-12);
    EXPECT_EQ(BetaDistribution(1, 3).pdf(0), 3);
    EXPECT_EQ(BetaDistribution(0.5, 3).pdf(0), inf);
    EXPECT_EQ(BetaDistribution(2, 3).isf(1), 0);
    EXPECT_EQ(BetaDistribution(2, 3).isf(0), 1);
}

// Reference: scipy.stats.studentized_range (cdf and ppf).
TEST(StudentizedRange, MatchesScipy) {
    for (const auto& c : loadCases("distributions.json")) {
        if (c["law"] != "studentizedRange") continue;
        SCOPED_TRACE(c.dump());
        const StudentizedRangeDistribution d{c["params"]["k"].get<std::int64_t>(), c["params"]["df"].get<double>()};
        if (c.contains("x"))
            EXPECT_TRUE(near(d.cdf(c["x"]), number(c["cdf"]), 1e-7));
        else
            EXPECT_TRUE(near(d.quantile(c["p"]), number(c["quantile"]), 1e-7));
    }
}

TEST(StudentizedRange, RuleEdgesAndLimits) {
    const auto& rule = GaussLegendre::rule16();
    EXPECT_NEAR(rule.nodes[0], -0.98940093499165, 1e-13);
    EXPECT_NEAR(rule.weights[0], 0.02715245941175, 1e-13);
    double total = 0;
    for (double w : rule.weights) total += w;
    EXPECT_NEAR(total, 2, 1e-14);
    EXPECT_TRUE(std::isnan((StudentizedRangeDistribution{1, 5}.cdf(1))));
    EXPECT_TRUE(std::isnan((StudentizedRangeDistribution{3, 0}.cdf(1))));
    EXPECT_EQ((StudentizedRangeDistribution{3, 5}.cdf(-1)), 0);
    EXPECT_EQ((StudentizedRangeDistribution{3, 5}.sf(0)), 1);
    EXPECT_EQ((StudentizedRangeDistribution{3, 5}.quantile(1)), inf);
    EXPECT_TRUE(std::isnan((StudentizedRangeDistribution{3, 5}.quantile(1.5))));
    EXPECT_NEAR((StudentizedRangeDistribution{2, 5}.cdf(1)), 0.48892, 5e-6);
    EXPECT_NEAR((StudentizedRangeDistribution{2, 300000}.quantile(0.95)), 2.772, 5e-4);
    EXPECT_NEAR((StudentizedRangeDistribution{4, 200000}.cdf(3)), (StudentizedRangeDistribution{4, 200001}.cdf(3)),
                1e-4);
    EXPECT_EQ(StudentizedRangeDistribution::rangeCDF(0, 3), 0);
}
