#include <gtest/gtest.h>

#include <cmath>

#include "Platform/RootFinding.hpp"

using namespace Platform::RootFinding;

namespace {

TEST(RootFinding, BrentFromConvergesFromKnownEndValues) {
    auto cubic = [](double x) { return x * x * x - 2 * x - 5; };
    const double root = 2.0945514815423265;
    // Either order of the ends, both modes.
    for (const auto& [a, b] : {std::pair{2.0, 3.0}, std::pair{3.0, 2.0}}) {
        auto giveUp = brentFrom<NonFinite::giveUp>(cubic, a, b, cubic(a), cubic(b), 1e-15, 300);
        auto carryOn = brentFrom<NonFinite::carryOn>(cubic, a, b, cubic(a), cubic(b), 2e-300, 300);
        ASSERT_TRUE(giveUp && carryOn);
        EXPECT_NEAR(*giveUp, root, 1e-14);
        EXPECT_NEAR(*carryOn, root, 1e-15);
    }
    // No iterations: the second end is the estimate.
    EXPECT_EQ(brentFrom<NonFinite::giveUp>(cubic, 2, 3, cubic(2), cubic(3), 1e-15, 0), 3.0);
}

TEST(RootFinding, NonFiniteIterateGivesUpOrCarriesOn) {
    // NaN on (1.5, 1.8) around the root at 1.75, which the first step finds: giving up finds nothing,
    // carrying on takes the NaN for the negative side and closes in on the edge where the values turn
    // positive.
    auto gappy = [](double x) { return x > 1.5 && x < 1.8 ? NAN : x - 1.75; };
    EXPECT_FALSE(brentFrom<NonFinite::giveUp>(gappy, 0, 2, gappy(0), gappy(2), 1e-15, 300).has_value());
    auto carried = brentFrom<NonFinite::carryOn>(gappy, 0, 2, gappy(0), gappy(2), 2e-300, 300);
    ASSERT_TRUE(carried.has_value());
    EXPECT_NEAR(*carried, 1.8, 1e-12);
}

TEST(RootFinding, BrentChecksTheEndsFirst) {
    auto line = [](double x) { return x - 1; };
    EXPECT_EQ(brent(1, 2, 1e-15, 300, line), 1.0);                   // a zero at an end is the root
    EXPECT_FALSE(brent(2, 3, 1e-15, 300, line).has_value());         // one sign
    EXPECT_FALSE(brent(0, INFINITY, 1e-15, 300, line).has_value());  // a non-finite end value
}

}  // namespace
