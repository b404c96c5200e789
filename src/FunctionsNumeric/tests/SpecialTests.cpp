#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "FunctionsNumeric/Special.hpp"

namespace S = FunctionsNumeric::Special;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

void expectRel(double actual, double expected, double rel = 1e-14) {
    EXPECT_NEAR(actual, expected, rel * std::fabs(expected) + 1e-300) << "expected " << expected;
}

TEST(SpecialTests, NormInvKnownValuesAndSymmetry) {
    EXPECT_EQ(S::normInv(0.5), 0.0);
    EXPECT_EQ(S::normInv(0), -inf);
    EXPECT_EQ(S::normInv(1), inf);
    EXPECT_EQ(S::normInv(-3), -inf);
    expectRel(S::normInv(0.975), 1.959963984540054);
    expectRel(S::normInv(0.01), -2.326347874040841);
    EXPECT_TRUE(std::isnan(S::normInv(std::numeric_limits<double>::quiet_NaN())));
    for (double p : {0.6, 0.8, 0.975, 0.999, 1 - 1e-10}) EXPECT_EQ(S::normInv(p), -S::normInv(1 - p));
    // Round trip through the normal distribution function, far into the lower tail.
    for (double p : {1e-300, 1e-100, 1e-20, 1e-5, 0.02, 0.3, 0.49}) {
        const double x = S::normInv(p);
        expectRel(0.5 * std::erfc(-x / std::numbers::sqrt2), p, 1e-13);
    }
}

TEST(SpecialTests, SaddlePointTerms) {
    EXPECT_EQ(S::bd0(7, 7), 0.0);
    expectRel(S::bd0(10, 1), 10 * std::log(10.0) + 1 - 10);  // direct formula
    expectRel(S::bd0(10.5, 10), 10.5 * std::log(1.05) + 10 - 10.5, 1e-12);
    expectRel(S::stirlerr(1), 0.08106146679532726);
    for (double n : {16.0, 40.0, 100.0, 600.0})
        EXPECT_NEAR(S::stirlerr(n), S::lnGamma(n + 1) - (n + 0.5) * std::log(n) + n - 0.9189385332046728,
                    1e-12);
    expectRel(S::poissonRaw(3, 2), 0.18044704431548356);
    expectRel(S::poissonRaw(0, 2.5), std::exp(-2.5));
    EXPECT_EQ(S::poissonRaw(0, 0), 1.0);
    EXPECT_EQ(S::poissonRaw(2, 0), 0.0);
    EXPECT_EQ(S::poissonRaw(-1, 3), 0.0);
    expectRel(S::binomRaw(2, 5, 0.5, 0.5), 0.3125);
    EXPECT_EQ(S::binomRaw(0, 5, 0, 1), 1.0);
    EXPECT_EQ(S::binomRaw(5, 5, 1, 0), 1.0);
    EXPECT_EQ(S::binomRaw(4, 5, 1, 0), 0.0);
    EXPECT_EQ(S::binomRaw(6, 5, 0.5, 0.5), 0.0);
    // Large counts keep their precision: the central binomial term against Stirling's value.
    expectRel(S::binomRaw(5e8, 1e9, 0.5, 0.5), std::sqrt(2 / (std::numbers::pi * 1e9)), 1e-9);
}

TEST(SpecialTests, IncompleteBeta) {
    EXPECT_EQ(S::betaI(2, 3, 0, 1), 0.0);
    EXPECT_EQ(S::betaI(2, 3, 1, 0), 1.0);
    expectRel(S::betaI(2, 3, 0.4, 0.6), 0.5248);
    expectRel(S::betaI(2.5, 1, 0.3, 0.7), std::pow(0.3, 2.5));
    expectRel(S::betaI(1, 4, 0.9, 0.1), 1 - std::pow(0.1, 4), 1e-13);
    // Symmetry I_x(a, b) = 1 - I_{1-x}(b, a).
    for (double x : {0.05, 0.3, 0.7, 0.95})
        EXPECT_NEAR(S::betaI(3.5, 7.25, x, 1 - x), 1 - S::betaI(7.25, 3.5, 1 - x, x), 1e-15);
}

// Shapes in the tens of billions, where the continued fraction cannot converge within its iteration cap.
TEST(SpecialTests, IncompleteBetaHugeShapes) {
    // binomial P(X <= n/2) = 1/2 + P(X = n/2)/2 for even n and p = 1/2
    expectRel(S::betaI(5e10, 5e10 + 1, 0.5, 0.5), 0.50000126156626100693, 1e-14);
    expectRel(S::betaI(5e12, 5e12 + 1, 0.5, 0.5), 0.5000001261566261010048, 1e-14);
    // tails, references integrated at 40 digits; an ulp of x moves them by about 1e-10
    expectRel(S::betaI(50000474342, 49999525659, 0.5, 0.5), 0.0013499022086463978641, 1e-12);
    expectRel(S::betaI(50002000000, 49998000001, 0.5, 0.5), 5.6576465290566671835e-37, 1e-9);
    expectRel(S::betaI(49999900000, 50000100001, 0.5, 0.5), 0.73645640444918971993, 1e-12);
    // the two sides of the centre agree with the symmetry of the distribution
    EXPECT_NEAR(
        S::betaI(5e10 + 300000, 5e10 - 299999, 0.5, 0.5) + S::betaI(5e10 - 299999, 5e10 + 300000, 0.5, 0.5),
        1.0, 1e-15);
}

TEST(SpecialTests, StudentT) {
    EXPECT_EQ(S::tTwoTail(0, 5), 1.0);
    // Huge degrees of freedom: the density term's ln(1 - k/n) with k/n within 1e-9 of 1.
    expectRel(S::tTwoTail(1, 1e9), 0.31731050810488482729, 1e-14);
    expectRel(S::tTwoTail(0.1, 1e9), 0.92034432546598813631, 1e-14);
    expectRel(S::tTwoTail(1, 1), 0.5);
    expectRel(S::tTwoTail(3, 1), 1 - 2 * std::atan(3.0) / std::numbers::pi);
    expectRel(S::tTwoTail(1, 2), 1 - 1 / std::sqrt(3.0));
    expectRel(S::tPdf(0, 1), 1 / std::numbers::pi);
    expectRel(S::tPdf(1, 2), std::pow(3.0, -1.5));
    expectRel(S::tPdf(0.1, 2), std::pow(2.01, -1.5));
    EXPECT_EQ(S::tInvTwoTail(1, 5), 0.0);
    EXPECT_EQ(S::tInvTwoTail(0, 5), inf);
    for (double nu : {1.0, 3.0, 30.0, 1e6})
        for (double t : {0.01, 0.7, 2.5, 12.0}) expectRel(S::tInvTwoTail(S::tTwoTail(t, nu), nu), t, 1e-9);
    // Two-tailed 5 % point of t with 10 degrees of freedom.
    expectRel(S::tInvTwoTail(0.05, 10), 2.228138851986274, 1e-12);
}

TEST(SpecialTests, IncompleteGamma) {
    expectRel(S::gammaQ(1, 1), std::exp(-1.0));
    expectRel(S::gammaP(1, 0.25), -std::expm1(-0.25));
    expectRel(S::gammaP(0.5, 2), std::erf(std::sqrt(2.0)));
    expectRel(S::gammaQ(0.5, 8), std::erfc(std::sqrt(8.0)), 1e-12);
    EXPECT_EQ(S::gammaP(3, 0), 0.0);
    EXPECT_EQ(S::gammaQ(3, 0), 1.0);
    EXPECT_EQ(S::gammaP(3, inf), 1.0);
    EXPECT_EQ(S::gammaQ(3, inf), 0.0);
    EXPECT_EQ(S::gammaPdf(0, 0.5, 3), inf);
    expectRel(S::gammaPdf(0, 1, 4), 0.25);
    EXPECT_EQ(S::gammaPdf(0, 2, 3), 0.0);
    expectRel(S::gammaPdf(2, 1, 2), 0.5 * std::exp(-1.0));
    expectRel(S::gammaPdf(2, 3, 1), 2 * std::exp(-2.0));  // x^2 e^-x / 2
    expectRel(S::gammaInv(0.5, 1, true), std::numbers::ln2);
    expectRel(S::gammaInv(0.9, 1, false), -std::log(0.1), 1e-13);
    EXPECT_EQ(S::gammaInv(0, 2, false), 0.0);
    EXPECT_EQ(S::gammaInv(1, 2, true), 0.0);
    for (double a : {0.3, 2.0, 50.0})
        for (double p : {1e-8, 0.2, 0.8}) {
            expectRel(S::gammaP(a, S::gammaInv(p, a, false)), p, 1e-10);
            expectRel(S::gammaQ(a, S::gammaInv(p, a, true)), p, 1e-10);
        }
    // Roots far below the first bracket, where P(a, x) = x^a / Gamma(a + 1) to working precision.
    expectRel(S::gammaInv(1e-100, 1.5, false), 2.6046985393390225e-67, 1e-13);
    expectRel(S::gammaInv(1e-30, 0.5, false), 7.853981633974483e-61, 1e-13);
}

TEST(SpecialTests, FAndBetaInverse) {
    expectRel(S::fCdf(3, 2, 2), 0.75);
    expectRel(S::fSf(1, 2, 2), 0.5);
    EXPECT_EQ(S::fCdf(0, 3, 4), 0.0);
    EXPECT_EQ(S::fSf(0, 3, 4), 1.0);
    for (double x : {1e-6, 0.5, 3.0, 400.0}) EXPECT_NEAR(S::fCdf(x, 5, 7) + S::fSf(x, 5, 7), 1.0, 1e-15);
    // Each tail keeps relative accuracy: F(2, 2) upper tail 1/(1 + x).
    expectRel(S::fSf(1e12, 2, 2), 1 / (1 + 1e12));
    expectRel(S::fCdf(1e-12, 2, 2), 1e-12 / (1 + 1e-12));
    EXPECT_EQ(S::betaInv(0, 2, 3), 0.0);
    EXPECT_EQ(S::betaInv(1, 2, 3), 1.0);
    expectRel(S::betaInv(0.25, 2, 1), 0.5, 1e-13);  // I_x(2, 1) = x^2
    for (double p : {1e-10, 0.1, 0.5, 0.9, 1 - 1e-9}) {
        const double x = S::betaInv(p, 2.5, 0.75);
        expectRel(S::betaI(2.5, 0.75, x, 1 - x), p, 1e-9);
    }
}

}  // namespace
