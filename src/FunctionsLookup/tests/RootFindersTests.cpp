/*
 * Runs each root finder on functions whose roots are easy to work out, then on input where it has
 * to give up, and ends with the wrapper that calls a poll between evaluations. A result is
 * optional, and an empty one means that no root was found. The counters are captured by reference,
 * so a test also sees how often a function was called.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FunctionsLookup/RootFinders.hpp"

namespace FunctionsLookup {
namespace {

TEST(RootFinderTest, Newton) {
    int calls = 0;
    auto square = [&](double x) {
        ++calls;
        return std::pair<double, double>(x * x - 4, 2 * x);
    };
    auto r = RootFinder::newton(1, -1, 100, 1e-14, square);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(*r, 2, 1e-14);
    calls = 0;
    // The count is reset just before this call, and the 0 checked after it shows that the bound is
    // tested before the first evaluation.
    EXPECT_FALSE(RootFinder::newton(-1, -1, 100, 1e-14, square).has_value());  // guess not above the bound
    EXPECT_EQ(calls, 0);
    // Comparisons with NaN are false, so a test written as guess <= bound would let this guess
    // through.
    EXPECT_FALSE(RootFinder::newton(NAN, -1, 100, 1e-14, square).has_value());
    EXPECT_FALSE(RootFinder::newton(1, -1, 0, 1e-14, square).has_value());
    // A zero slope, and a step below the bound, give up.
    EXPECT_FALSE(RootFinder::newton(0, -1, 100, 1e-14, square).has_value());
    auto steep = [](double x) { return std::pair<double, double>(x + 5, 1.0); };
    // With f = 5 and slope 1 the first step goes from 0 to -5, an exact root, but one below the
    // bound of -1.
    EXPECT_FALSE(RootFinder::newton(0, -1, 100, 1e-14, steep).has_value());
    // Iterations running out give up.
    auto noRoot = [](double x) { return std::pair<double, double>(x * x + 1, 2 * x); };
    EXPECT_FALSE(RootFinder::newton(0.5, -1e9, 100, 1e-14, noRoot).has_value());
}

TEST(RootFinderTest, Brent) {
    auto line = [](double x) { return x - 1; };
    auto r = RootFinder::brent(0, 2, 1e-15, 300, line);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(*r, 1, 1e-15);
    EXPECT_EQ(RootFinder::brent(1, 2, 1e-15, 300, line), 1.0);
    EXPECT_FALSE(RootFinder::brent(2, 3, 1e-15, 300, line).has_value());
    // No iterations is not a failure: the second end comes back, although line(2) is 1.
    EXPECT_EQ(RootFinder::brent(0, 2, 1e-15, 0, line), 2.0);
    auto cubic = [](double x) { return x * x * x - 2 * x - 5; };
    r = RootFinder::brent(3, 2, 1e-15, 300, cubic);  // unordered ends
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(*r, 2.0945514815423265, 1e-14);
    // A non-finite value at an iterate gives up.
    EXPECT_FALSE(RootFinder::brent(0, 2, 1e-15, 300, [](double x) {
                     return x > 0 && x < 2 ? NAN : x - 1.2;
                 }).has_value());
    EXPECT_FALSE(RootFinder::brent(-1, 2, 1e-15, 300, [](double x) { return std::log(x); }).has_value());
}

TEST(RootFinderTest, RateGrid) {
    const std::vector<double> grid = RootFinder::rateGrid();
    ASSERT_EQ(grid.size(), 269u);
    EXPECT_EQ(grid.front(), -0.999999);
    // This is -1 + 1e-6 * 2^16, and the last entry is about 1.25^61, 61 places after the 1.
    EXPECT_NEAR(grid[16], -0.934464, 1e-9);
    EXPECT_EQ(grid[17], -0.9);
    EXPECT_NEAR(grid[206], 0.99, 1e-12);
    EXPECT_EQ(grid[207], 1);
    EXPECT_NEAR(grid.back(), 815663.06, 0.01);
    for (std::size_t i = 1; i < grid.size(); ++i) EXPECT_LT(grid[i - 1], grid[i]);
}

TEST(RootFinderTest, BracketedRateTakesTheRootNearestTheGuess) {
    auto twoRoots = [](double x) { return (x + 0.5) * (x - 0.3); };
    EXPECT_NEAR(*RootFinder::bracketedRate(0.1, twoRoots), 0.3, 1e-12);
    EXPECT_NEAR(*RootFinder::bracketedRate(-0.4, twoRoots), -0.5, 1e-12);
    EXPECT_NEAR(*RootFinder::bracketedRate(-0.1, twoRoots), -0.5, 1e-12);  // a tie takes the lower root
    EXPECT_NEAR(*RootFinder::bracketedRate(NAN, twoRoots), -0.5, 1e-12);
    EXPECT_FALSE(RootFinder::bracketedRate(0.1, [](double x) { return x * x + 1; }).has_value());
    // An exact zero on a grid point is found without a bracket.
    EXPECT_EQ(RootFinder::bracketedRate(0, [](double x) { return x == 1 ? 0.0 : x - 1; }), 1.0);
}

TEST(RootFinderTest, PollingWrapperCallsThePollPeriodically) {
    int polls = 0;
    const Poll poll = [&] { ++polls; };
    auto f = polling(
        poll, [](double x) { return x; }, 4);
    for (int i = 0; i < 10; ++i) f(1.0);
    // A poll on the first call as well would make it 3: calls 1, 5 and 9.
    EXPECT_EQ(polls, 2);
    const Poll none;
    auto g = polling(none, [](double x) { return x; });
    EXPECT_EQ(g(3.0), 3.0);
}

}  // namespace
}  // namespace FunctionsLookup
