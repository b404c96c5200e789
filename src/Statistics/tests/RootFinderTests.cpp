// Brent's method (which inverts the studentized range distribution), the secant iteration and the bracket
// search.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Statistics/Core/StatError.hpp"
#include "Statistics/Optimization/RootFinder.hpp"
#include "TestSupport/Thrown.hpp"

using namespace Statistics;

// Runs the root finders on functions with known roots and checks the bookkeeping as well:
// iterations, evaluations and the converged flag. Running out of iterations is reported through
// that flag, whereas Brent's method throws for an unusable bracket or a non-finite value. The
// bracket search returns an empty optional when it finds no sign change.
TEST(Brent, FindsBracketedRoots) {
    const auto r = RootFinder::brent([](double x) { return x * x - 2; }, 0, 2, 1e-14, 100);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.root, std::sqrt(2.0), 1e-14);
    EXPECT_EQ(r.method, "brent");
    // Two evaluations at the ends and one per iteration, except the last, which just detects
    // convergence.
    EXPECT_EQ(r.functionEvaluations, r.iterations + 1);
    const auto reversed = RootFinder::brent([](double x) { return std::cos(x) - x; }, 1, 0, 1e-12, 100);
    EXPECT_NEAR(reversed.root, 0.7390851332151607, 1e-11);
    // The root is the left end, so the two end evaluations suffice.
    const auto atEnd = RootFinder::brent([](double x) { return x - 1; }, 1, 3, 1e-12, 100);
    EXPECT_EQ(atEnd.root, 1);
    EXPECT_EQ(atEnd.iterations, 0);
    EXPECT_EQ(atEnd.functionEvaluations, 2);
}

TEST(Brent, ExhaustedIterationsAndBadBrackets) {
    const auto capped = RootFinder::brent([](double x) { return std::exp(x) - 1e6; }, -50, 50, 1e-15, 3);
    EXPECT_FALSE(capped.converged);
    EXPECT_EQ(capped.iterations, 3);
    // No iteration ended early here, so the count is 2 + 3.
    EXPECT_EQ(capped.functionEvaluations, 5);
    const auto none = StatError::notConverged("<none>");
    EXPECT_EQ(TestSupport::thrown<StatError>([] { RootFinder::brent([](double x) { return x * x + 1; }, -1, 1, 1e-9, 50); }, none)
                  .message(),
              "root is not bracketed: f(a) and f(b) have the same sign");
    EXPECT_EQ(TestSupport::thrown<StatError>([] { RootFinder::brent([](double x) { return std::log(x); }, 0, 2, 1e-9, 50); }, none)
                  .message(),
              "function is not finite at the bracket ends");
    // The ends give -1 and 1 and pass the bracket checks; NaN first appears at an interior point.
    EXPECT_EQ(TestSupport::thrown<StatError>(
                  [] { RootFinder::brent([](double x) { return std::fabs(x) < 0.99 ? std::nan("") : x; }, -1, 1, 1e-9, 50); }, none)
                  .message(),
              "function is not finite inside the bracket");
}

TEST(RootFinder, SecantIteration) {
    const auto r = Statistics::RootFinder::secant([](double x) { return x * x - 2; }, 1, 2, 1e-14, 1e-15, 100);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.root, std::sqrt(2.0), 1e-13);
    EXPECT_EQ(r.method, "secant");
    int calls = 0;
    // The second starting point is the exact root. The counter confirms the reported evaluations
    // independently.
    const auto at = Statistics::RootFinder::secant([&](double x) { return ++calls, x - 3; }, 0, 3, 1e-12, 0, 10);
    EXPECT_EQ(at, (Statistics::RootResult{3, 0, 1, 2, true, "secant"}));
    EXPECT_EQ(calls, 2);
    // Equal function values give a secant of slope zero, so the iteration stops at the second
    // point, unconverged, instead of dividing by zero.
    const auto flat = Statistics::RootFinder::secant([](double) { return 5.0; }, 0, 1, 1e-12, 0, 10);
    EXPECT_EQ(flat, (Statistics::RootResult{1, 5, 1, 2, false, "secant"}));
    const auto capped = Statistics::RootFinder::secant([](double x) { return std::exp(x) - 10; }, 0, 0.1, 1e-15, 0, 2);
    EXPECT_FALSE(capped.converged);
    EXPECT_EQ(capped.functionEvaluations, 4);
}

TEST(RootFinder, BracketSearch) {
    std::vector<double> seen;
    auto f = [&](double x) {
        seen.push_back(x);
        return x - 7.5;
    };
    const auto b = Statistics::RootFinder::bracket(f, 0, std::nullopt, -1e6, 1e6, 2, 50);
    ASSERT_TRUE(b);
    EXPECT_LE(b->first, 7.5);
    EXPECT_GE(b->second, 7.5);
    // Without a given step, the search starts 0.01 to either side of zero; around 50 it uses a
    // tenth of the start, giving 45 and 55.
    EXPECT_EQ(seen[0], -0.01);
    EXPECT_EQ(seen[1], 0.01);
    seen.clear();
    Statistics::RootFinder::bracket(f, 50, std::nullopt, -1e6, 1e6, 2, 0);
    EXPECT_EQ(seen, (std::vector<double>{45, 55}));
    // Zero expansions still test the first pair, but -0.5 and 0.5 both lie below 7.5.
    EXPECT_FALSE(Statistics::RootFinder::bracket(f, 0, 0.5, -1e6, 1e6, 2, 0));
    seen.clear();
    // A step of zero could never widen the interval, so it is refused before f is called.
    EXPECT_FALSE(Statistics::RootFinder::bracket(f, 0, 0.0, -1, 1, 2, 10));
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(Statistics::RootFinder::bracket([](double x) { return x * x + 1; }, 0, 1.0, -100, 100, 2, 30));
}
