/*
 * Tests a running sum that keeps the rounding error of each addition in a separate compensation
 * term. The value is the plain sum plus that term, so low-order parts survive large terms that
 * cancel. The inputs are chosen so that plain addition visibly fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DiduzCore/Engine/CompensatedSum.hpp"

using DiduzCore::CompensatedSum;

TEST(CompensatedSum, StartsAtZero) {
    CompensatedSum s;
    EXPECT_EQ(s.sum(), 0.0);
    EXPECT_EQ(s.value(), 0.0);
    EXPECT_EQ(s.compensation(), 0.0);
}

TEST(CompensatedSum, RecoversLowOrderPartsPlainAdditionLoses) {
    // Plain addition gives 0 here; the compensated total is exact.
    CompensatedSum s;
    // Both ones vanish next to 1e100 and go to the compensation. The last term brings the sum to
    // 0, leaving 0 + 2 = 2.
    for (double x : {1.0, 1e100, 1.0, -1e100}) s.add(x);
    EXPECT_EQ(s.value(), 2.0);
    EXPECT_EQ(s.sum(), 0.0);
    EXPECT_EQ(s.compensation(), 2.0);
}

TEST(CompensatedSum, ManySmallTermsStayAccurate) {
    CompensatedSum s;
    double plain = 0;
    for (int i = 0; i < 1000000; ++i) {
        s.add(0.1);
        plain += 0.1;
    }
    EXPECT_EQ(s.value(), 100000.0);
    EXPECT_NE(plain, 100000.0);
}

TEST(CompensatedSum, SmallerRunningSumIsTheSmallPart) {
    // |sum| < |x|: the new term is the big part, so the running sum's low bits are kept.
    CompensatedSum s;
    s.add(1.0);
    // Doubles near 1e17 are 16 apart, so 1 + 1e17 rounds to 1e17 and the 1 has to be caught by the
    // compensation.
    s.add(1e17);
    s.add(-1e17);
    EXPECT_EQ(s.value(), 1.0);
}

TEST(CompensatedSum, OverflowAndNaNPropagateToTheTotal) {
    CompensatedSum big;
    big.add(1e308);
    big.add(1e308);
    // Asks just for a non-finite total, so infinity and NaN both pass.
    EXPECT_FALSE(std::isfinite(big.value()));

    CompensatedSum nan;
    nan.add(1.0);
    nan.add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(nan.value()));
}

TEST(CompensatedSum, IsACopyableValue) {
    CompensatedSum a;
    a.add(1.0);
    a.add(1e100);
    // The copy must take the compensation along, because the 1 lives there once 1e100 has been
    // added.
    CompensatedSum b = a;
    b.add(-1e100);
    EXPECT_EQ(b.value(), 1.0);
    EXPECT_EQ(a.sum(), 1e100);
}
