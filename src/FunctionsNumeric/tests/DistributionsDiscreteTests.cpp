/*
 * Checks discrete distribution functions, mostly by evaluating formula text through the fixture
 * and comparing the number or error that comes back. Two tables cover known values and refused
 * arguments. The other tests cover counts too large to add up term by term, cancellation of long
 * sums, and the C++ helpers called directly. Expected values come from small exact fractions,
 * symmetry, an asymptotic formula or a plain sum of terms. GoogleTest builds a new fixture for
 * each test, so an interruption callback set in one test does not reach the next.
 */
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "FunctionsNumeric/Distributions.hpp"
#include "FunctionsNumeric/Special.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::CellError;

class DistributionsDiscreteTests : public NumericFixture {};

TEST_F(DistributionsDiscreteTests, KnownValues) {
    const double e2 = std::exp(-2.0);
    // Small cases have exact fractions: P(X <= 3) for 10 fair trials is (1 + 10 + 45 + 120) / 1024
    // = 176/1024. Fractional counts are cut, so 2.9 successes give the result for 2. The inverse
    // returns the smallest count whose cumulative probability reaches the target: with 10 trials
    // P(X <= 7) is about 0.945 and P(X <= 8) about 0.989, so 0.95 gives 8.
    const std::vector<NumberCase> cases = {
        {"BINOM.DIST(2, 5, 0.5, FALSE)", 0.3125},
        {"BINOM.DIST(2.9, 5, 0.5, FALSE)", 0.3125},
        {"BINOMDIST(3, 10, 0.5, TRUE)", 176.0 / 1024},
        {"BINOM.DIST(0, 0, 0.3, FALSE)", 1},
        {"BINOM.DIST(5, 5, 1, FALSE)", 1},
        {"BINOM.DIST(4, 5, 1, FALSE)", 0},
        {"BINOM.DIST(4, 5, 1, TRUE)", 0},
        {"BINOM.DIST(0, 5, 0, TRUE)", 1},
        {"BINOM.DIST.RANGE(10, 0.5, 3)", 120.0 / 1024},
        {"BINOM.DIST.RANGE(10, 0.5, 3, 7)", 912.0 / 1024},
        {"BINOM.DIST.RANGE(10, 0.5, 0, 10)", 1},
        {"BINOM.INV(0, 0.5, 0.5)", 0},
        {"BINOM.INV(10, 0.5, 0)", 0},
        {"BINOM.INV(10, 1, 0.5)", 10},
        {"BINOM.INV(10, 0, 0.9)", 0},
        {"BINOM.INV(10, 0.5, 0.5)", 5},
        {"CRITBINOM(10, 0.5, 0.95)", 8},
        {"POISSON.DIST(0, 0, TRUE)", 1},
        {"POISSON.DIST(2, 0, FALSE)", 0},
        {"POISSON.DIST(1.7, 2, FALSE)", 2 * e2},
        {"POISSON(2, 2, TRUE)", 5 * e2, 1e-13},
        {"HYPGEOM.DIST(2, 4, 8, 10, FALSE)", 28.0 / 210, 1e-13},
        {"HYPGEOM.DIST(2, 4, 8, 10, TRUE)", 28.0 / 210, 1e-13},
        {"HYPGEOM.DIST(1, 4, 5, 10, TRUE)", 55.0 / 210, 1e-13},
        {"HYPGEOMDIST(1, 4, 5, 10)", 50.0 / 210, 1e-13},
        {"NEGBINOM.DIST(0, 1, 1, FALSE)", 1},
        {"NEGBINOM.DIST(3, 2, 0, TRUE)", 0},
        {"NEGBINOM.DIST(2, 3, 0.5, FALSE)", 0.1875},
        {"NEGBINOM.DIST(2, 3, 0.5, TRUE)", 0.5},
        {"NEGBINOMDIST(2, 3, 0.5)", 0.1875},
        {"BINOM.DIST(\"2\", TRUE + 4, 0.5, 0)", 0.3125},  // coercion of text and logical values
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
}

TEST_F(DistributionsDiscreteTests, DomainErrors) {
    // An impossible hypergeometric count is an error here, not probability 0: 4 draws from 10
    // items with 8 successes must give at least 4 + 8 - 10 = 2 successes and at most 4, so both 0
    // and 5 are refused. A flag that is not a logical value gives the value error instead of the
    // number error.
    const std::vector<ErrorCase> cases = {
        {"BINOM.DIST(3, 2, 0.5, FALSE)", CellError::num},
        {"BINOM.DIST(-1, 2, 0.5, FALSE)", CellError::num},
        {"BINOM.DIST(1, 2, 1.5, FALSE)", CellError::num},
        {"BINOM.DIST(1, 2, 0.5, \"maybe\")", CellError::value},
        {"BINOM.DIST(1, 1E16, 0.5, TRUE)", CellError::num},  // beyond exact counting
        {"BINOM.DIST.RANGE(10, 0.5, 6, 5)", CellError::num},
        {"BINOM.DIST.RANGE(10, 0.5, 3, 11)", CellError::num},
        {"BINOM.DIST.RANGE(10, -0.1, 3)", CellError::num},
        {"BINOM.DIST.RANGE(1E300, 0.5, 0, 1E300)", CellError::num},
        {"BINOM.INV(-1, 0.5, 0.5)", CellError::num},
        {"BINOM.INV(10, 0.5, 1.5)", CellError::num},
        {"POISSON.DIST(-1, 2, TRUE)", CellError::num},
        {"POISSON.DIST(1, -2, TRUE)", CellError::num},
        {"HYPGEOM.DIST(1, 4, 0, 10, FALSE)", CellError::num},
        {"HYPGEOM.DIST(0, 4, 8, 10, FALSE)", CellError::num},
        {"HYPGEOM.DIST(5, 4, 8, 10, FALSE)", CellError::num},
        {"HYPGEOM.DIST(1, 0, 8, 10, FALSE)", CellError::num},
        {"HYPGEOMDIST(1, 4, 5, 0)", CellError::num},
        {"NEGBINOM.DIST(2, 0, 0.5, FALSE)", CellError::num},
        {"NEGBINOM.DIST(-1, 2, 0.5, FALSE)", CellError::num},
        {"NEGBINOMDIST(1, 2, 2)", CellError::num},
    };
    for (const auto& c : cases) expectError(c.formula, c.error);
}

// Huge counts used to sum one term per value: the cumulative forms now do bounded work.
TEST_F(DistributionsDiscreteTests, HugeCountsFinishQuickly) {
    const auto start = std::chrono::steady_clock::now();
    expectNumber("BINOM.DIST.RANGE(1E15, 0.5, 0, 1E15)", 1);
    // With the upper bound left out, the range is the single count 0, whose probability 0.5^1E15
    // underflows to 0.
    expectNumber("BINOM.DIST.RANGE(1E15, 0.5, 0)", 0);
    // Central binomial: P(X <= n/2) = 1/2 + P(X = n/2)/2, with P(X = n/2) ~ sqrt(2 / (pi n)).
    const double half = 0.5 * std::sqrt(2 / (std::numbers::pi * 1e9));
    expectNumber("BINOM.DIST.RANGE(1E9, 0.5, 0, 5E8)", 0.5 + half, 1e-9);
    expectNumber("BINOM.DIST.RANGE(1E9, 0.5, 5E8, 1E9)", 0.5 + half, 1e-9);
    // One central term is 2 * half, about 2.5e-5. It gets a wider tolerance than the two half
    // ranges above, where the approximated term is only a small part of the result.
    expectNumber("BINOM.DIST.RANGE(1E9, 0.5, 5E8)", 2 * half, 1e-6);
    // A symmetric hypergeometric distribution: P(X <= m - d) = 1 - P(X <= m + d - 1), both summed over
    // their small tails although the ranges hold hundreds of thousands of values.
    Value lo = eval("HYPGEOM.DIST(499000, 1000000, 5000000, 10000000, TRUE)");
    Value hi = eval("HYPGEOM.DIST(500999, 1000000, 5000000, 10000000, TRUE)");
    ASSERT_TRUE(lo.isNumber() && hi.isNumber()) << show(lo) << " " << show(hi);
    // The mean is 500000 and the standard deviation about 474, so this tail is near 0.0175.
    // Without the lower bound, a wrong pair of 0 and 1 would still pass the sum check below.
    EXPECT_GT(lo.asNumber(), 0.01);
    EXPECT_NEAR(lo.asNumber() + hi.asNumber(), 1.0, 1e-12);
    // Tails of hundreds of thousands of non-negligible terms (standard deviation about 15,000).
    Value wideLo = eval("HYPGEOM.DIST(499980000, 1000000000, 5000000000, 10000000000, TRUE)");
    Value wideHi = eval("HYPGEOM.DIST(500019999, 1000000000, 5000000000, 10000000000, TRUE)");
    ASSERT_TRUE(wideLo.isNumber() && wideHi.isNumber()) << show(wideLo) << " " << show(wideHi);
    EXPECT_NEAR(wideLo.asNumber(), 0.0912, 0.002);  // about the normal tail at 1.33 deviations
    EXPECT_NEAR(wideLo.asNumber() + wideHi.asNumber(), 1.0, 1e-9);
    // The tail sum agrees with the plain sum from the lowest value.
    for (double x : {149500.0, 150300.0}) {
        // Starting at 0 covers the whole lower side, since 300000 + 500000 - 1000000 is negative
        // and 0 successes are possible. The mean is 150000, so the two values of x lie on either
        // side of it.
        double direct = 0;
        for (double k = 0; k <= x; ++k)
            direct += FunctionsNumeric::Discrete::hypergeomPmf(k, 300000, 500000, 1000000);
        expectNumber(
            "HYPGEOM.DIST(" + std::to_string(static_cast<long>(x)) + ", 300000, 500000, 1000000, TRUE)",
            direct, 1e-10);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(20));  // a hang guard, not a speed goal
}

// Long term sums poll the evaluation's interruption.
TEST_F(DistributionsDiscreteTests, LongSumsCanBeInterrupted) {
    int polls = 0;
    // The callback captures a local by reference, so the evaluation must run before this test body
    // ends. Three polls pass and the fourth throws.
    ctx->interruption() = [&polls] {
        if (++polls > 3) throw DiduzCore::EvalCancelled();
    };
    // The exception must leave eval as it is, not turn into a cell error, and the sum must poll at
    // least four times for the test to pass.
    EXPECT_THROW(eval("BINOM.DIST.RANGE(100000, 0.5, 0, 99999)"), DiduzCore::EvalCancelled);
}

TEST_F(DistributionsDiscreteTests, LongHypergeometricSumsCanBeInterrupted) {
    int polls = 0;
    ctx->interruption() = [&polls] {
        if (++polls > 3) throw DiduzCore::EvalCancelled();
    };
    EXPECT_THROW(eval("HYPGEOM.DIST(90000, 100000, 500000, 1000000, TRUE)"), DiduzCore::EvalCancelled);
}

TEST_F(DistributionsDiscreteTests, HelpersAgreeWithTermSums) {
    using namespace FunctionsNumeric;
    // The two helpers must be complements at each k. At 19 the upper tail is just 0.3^20, about
    // 3.5e-11, still well above the absolute tolerance of 1e-14.
    for (double k : {0.0, 3.0, 7.0, 19.0}) {
        double s = 0;
        for (double j = 0; j <= k; ++j) s += Special::binomRaw(j, 20, 0.3, 0.7);
        EXPECT_NEAR(Discrete::binomCdf(k, 20, 0.3), s, 1e-14);
        EXPECT_NEAR(Discrete::binomSf(k, 20, 0.3), 1 - s, 1e-14);
    }
    EXPECT_EQ(Discrete::binomCdf(-1, 20, 0.3), 0.0);
    EXPECT_EQ(Discrete::binomCdf(20, 20, 0.3), 1.0);
    // Unlike the worksheet function, the helper returns 0 for a count outside the possible range,
    // so it can be summed over a range without checks.
    EXPECT_EQ(Discrete::hypergeomPmf(5, 4, 8, 10), 0.0);
    EXPECT_EQ(Discrete::hypergeomPmf(0, 0, 8, 10), 1.0);
}

}  // namespace
