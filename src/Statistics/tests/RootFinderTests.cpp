// Brent's method, which inverts the studentized range distribution.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Statistics/Core/StatError.hpp"
#include "Statistics/Optimization/RootFinder.hpp"
#include "TestSupport/Thrown.hpp"

using namespace Statistics;

TEST(Brent, FindsBracketedRoots) {
    const auto r = RootFinder::brent([](double x) { return x * x - 2; }, 0, 2, 1e-14, 100);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.root, std::sqrt(2.0), 1e-14);
    EXPECT_EQ(r.method, "brent");
    EXPECT_EQ(r.functionEvaluations, r.iterations + 1);
    const auto reversed = RootFinder::brent([](double x) { return std::cos(x) - x; }, 1, 0, 1e-12, 100);
    EXPECT_NEAR(reversed.root, 0.7390851332151607, 1e-11);
    const auto atEnd = RootFinder::brent([](double x) { return x - 1; }, 1, 3, 1e-12, 100);
    EXPECT_EQ(atEnd.root, 1);
    EXPECT_EQ(atEnd.iterations, 0);
    EXPECT_EQ(atEnd.functionEvaluations, 2);
}

TEST(Brent, ExhaustedIterationsAndBadBrackets) {
    const auto capped = RootFinder::brent([](double x) { return std::exp(x) - 1e6; }, -50, 50, 1e-15, 3);
    EXPECT_FALSE(capped.converged);
    EXPECT_EQ(capped.iterations, 3);
    EXPECT_EQ(capped.functionEvaluations, 5);
    const auto none = StatError::notConverged("<none>");
    EXPECT_EQ(TestSupport::thrown<StatError>([] { RootFinder::brent([](double x) { return x * x + 1; }, -1, 1, 1e-9, 50); }, none)
                  .message(),
              "root is not bracketed: f(a) and f(b) have the same sign");
    EXPECT_EQ(TestSupport::thrown<StatError>([] { RootFinder::brent([](double x) { return std::log(x); }, 0, 2, 1e-9, 50); }, none)
                  .message(),
              "function is not finite at the bracket ends");
    EXPECT_EQ(TestSupport::thrown<StatError>(
                  [] { RootFinder::brent([](double x) { return std::fabs(x) < 0.99 ? std::nan("") : x; }, -1, 1, 1e-9, 50); }, none)
                  .message(),
              "function is not finite inside the bracket");
}
