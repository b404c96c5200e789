/*
 * Checks bond prices, yields, durations, accrued interest and Treasury bill yields by calling the
 * Bond functions directly. Some results are compared with fixed figures. Others are round trips,
 * where a price made from a known yield is fed back to the solver, which must return that yield.
 * Yield functions return an optional that is empty when there is no answer, while the durations
 * signal the same with NaN.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FunctionsLookup/Bond.hpp"

namespace FunctionsLookup {
namespace {

using DayCount::Basis;

constexpr CivilDate d(std::int64_t y, std::int64_t m, std::int64_t day) {
    return CivilDate(y, m, day);
}

TEST(BondTest, PriceAndYieldOfCouponBonds) {
    EXPECT_NEAR(Bond::price(d(2008, 2, 15), d(2017, 11, 15), 0.0575, 0.065, 100, 2, Basis::us30360),
                94.634361621, 5e-10);
    // The fourth number is the price here, where Bond::price takes the yield; the other arguments
    // keep their places.
    auto y = Bond::yield(d(2008, 2, 15), d(2016, 11, 15), 0.0575, 95.04287, 100, 2, Basis::us30360);
    ASSERT_TRUE(y.has_value());
    EXPECT_NEAR(*y, 0.0650000, 5e-8);
    // The yield reproduces the price it was solved for, on every basis and frequency.
    for (Basis b : DayCount::allBases) {
        for (std::int64_t f : {1, 2, 4}) {
            // The dates fall on month ends, so shorter months have to cut the coupon day. Each
            // pairing of basis and frequency uses its own price p, so the check does not depend on
            // outside figures.
            const double p = Bond::price(d(2021, 3, 31), d(2031, 8, 31), 0.04, 0.055, 100, f, b);
            auto solved = Bond::yield(d(2021, 3, 31), d(2031, 8, 31), 0.04, p, 100, f, b);
            ASSERT_TRUE(solved.has_value());
            EXPECT_NEAR(*solved, 0.055, 1e-10) << static_cast<int>(b) << " " << f;
        }
    }
}

TEST(BondTest, NegativeYieldsAndTheOneCouponCase) {
    // At zero yield the price is the plain sum of the payments: 100 plus twenty coupons of 1.5, or
    // 130. A price of 135 exceeds all the money to come, so only a negative yield can explain it.
    const double atZero = Bond::price(d(2020, 1, 1), d(2030, 1, 1), 0.03, 0, 100, 2, Basis::us30360);
    auto y = Bond::yield(d(2020, 1, 1), d(2030, 1, 1), 0.03, atZero + 5, 100, 2, Basis::us30360);
    ASSERT_TRUE(y.has_value());
    EXPECT_LT(*y, 0);
    EXPECT_NEAR(Bond::price(d(2020, 1, 1), d(2030, 1, 1), 0.03, *y, 100, 2, Basis::us30360), atZero + 5,
                1e-9);
    // One coupon left: the closed form, which inverts the one-period price.
    const double p = Bond::price(d(2025, 3, 1), d(2025, 7, 31), 0.05, 0.04, 100, 2, Basis::actual365);
    auto closed = Bond::yield(d(2025, 3, 1), d(2025, 7, 31), 0.05, p, 100, 2, Basis::actual365);
    ASSERT_TRUE(closed.has_value());
    EXPECT_NEAR(*closed, 0.04, 1e-12);
    // One coupon left and nothing of the period to run: no yield, and the price is the redemption.
    EXPECT_FALSE(Bond::yield(d(2025, 7, 30), d(2025, 7, 31), 0.05, 99, 100, 2, Basis::us30360).has_value());
    EXPECT_NEAR(Bond::price(d(2025, 7, 30), d(2025, 7, 31), 0.05, 0.04, 100, 2, Basis::us30360), 100, 1e-12);
}

TEST(BondTest, Durations) {
    EXPECT_NEAR(Bond::duration(d(2008, 1, 1), d(2016, 1, 1), 0.08, 0.09, 2, Basis::actualActual), 5.993775,
                5e-7);
    // The modified duration is the duration divided by one plus the yield per period: 5.993775 /
    // 1.045 = 5.735670.
    EXPECT_NEAR(Bond::modifiedDuration(d(2008, 1, 1), d(2016, 1, 1), 0.08, 0.09, 2, Basis::actualActual),
                5.735670, 5e-7);
    EXPECT_TRUE(std::isnan(Bond::duration(d(2016, 1, 1), d(2016, 1, 1), 0.08, 0.09, 2, Basis::us30360)));
    EXPECT_TRUE(
        std::isnan(Bond::modifiedDuration(d(2016, 1, 1), d(2016, 1, 1), 0.08, 0.09, 2, Basis::us30360)));
}

TEST(BondTest, AccruedInterest) {
    EXPECT_NEAR(Bond::accruedInterest(d(2008, 3, 1), d(2008, 8, 31), d(2008, 5, 1), 0.1, 1000, 2,
                                      Basis::us30360, true),
                16.666667, 5e-7);
    EXPECT_NEAR(Bond::accruedInterest(d(2008, 3, 1), d(2008, 8, 31), d(2008, 5, 1), 0.1, 1000, 2,
                                      Basis::us30360, false),
                16.666667, 5e-7);
    // With true, interest runs from the issue: 180 days to 31 August plus 31 more, 1000 * 0.1 *
    // 211 / 360 = 58.611111. With false only the 31 days since the first interest date count,
    // giving 8.611111.
    EXPECT_NEAR(Bond::accruedInterest(d(2008, 3, 1), d(2008, 8, 31), d(2008, 10, 1), 0.1, 1000, 2,
                                      Basis::us30360, true),
                58.611111, 5e-7);
    EXPECT_NEAR(Bond::accruedInterest(d(2008, 3, 1), d(2008, 8, 31), d(2008, 10, 1), 0.1, 1000, 2,
                                      Basis::us30360, false),
                8.611111, 5e-7);
    // Whole periods between issue and settlement count one each.
    EXPECT_NEAR(Bond::accruedInterest(d(2020, 1, 15), d(2020, 7, 15), d(2021, 7, 15), 0.06, 100, 2,
                                      Basis::us30360, true),
                9, 1e-12);
    EXPECT_NEAR(Bond::accruedInterestAtMaturity(d(2008, 4, 1), d(2008, 6, 15), 0.1, 1000, Basis::actual365),
                20.547945, 5e-7);
    // Swapping the two dates gives the same interest for the same 75 days.
    EXPECT_NEAR(Bond::accruedInterestAtMaturity(d(2008, 6, 15), d(2008, 4, 1), 0.1, 1000, Basis::actual365),
                20.547945, 5e-7);
}

TEST(BondTest, SecuritiesPayingAtMaturity) {
    // Equal rate and yield still price slightly below 100, because the buyer pays the accrued
    // interest at settlement but gets it back only at maturity.
    EXPECT_NEAR(
        Bond::priceAtMaturity(d(2008, 2, 15), d(2008, 4, 13), d(2007, 11, 11), 0.061, 0.061, Basis::us30360),
        99.984499, 5e-7);
    EXPECT_NEAR(Bond::yieldAtMaturity(d(2008, 3, 15), d(2008, 11, 3), d(2007, 11, 8), 0.0625, 100.0123,
                                      Basis::us30360),
                0.060954, 5e-7);
}

TEST(BondTest, TreasuryBillEquivalentYield) {
    EXPECT_NEAR(*Bond::tbillEquivalentYield(0.0914, 62), 0.0941515, 5e-8);
    // Over a full year the yield compounds at the half year: 2 * (sqrt(1 / 0.949306) - 1) =
    // 0.052707, where the simple formula for short bills would give 0.0534. The 366-day case
    // counts as one full year as well.
    EXPECT_NEAR(*Bond::tbillEquivalentYield(0.05, 365), 0.0527071, 5e-8);
    EXPECT_NEAR(*Bond::tbillEquivalentYield(0.05, 366), 0.0528573, 5e-8);
}

}  // namespace
}  // namespace FunctionsLookup
