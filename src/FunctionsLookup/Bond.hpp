#pragma once

// Bond: pure pricing functions for securities. Bonds with periodic coupons (price, yield, durations, accrued
// interest), securities paying interest at maturity, and the bond-equivalent yield of a Treasury bill. Rates
// and yields are annual fractions; prices and redemption values are per 100 of face value. The functions
// report no errors: a non-finite result or an absent value is mapped to #NUM! by the worksheet functions,
// which also guarantee a frequency of 1, 2 or 4.

#include <cstdint>
#include <optional>

#include "FunctionsLookup/DayCount.hpp"
#include "FunctionsLookup/RootFinders.hpp"

namespace FunctionsLookup::Bond {

using DayCount::Basis;

// Clean price per 100.
double price(const CivilDate& settlement, const CivilDate& maturity, double rate, double yield,
             double redemption, std::int64_t frequency, Basis basis);
// Annual yield for a clean price; none when no yield is found.
std::optional<double> yield(const CivilDate& settlement, const CivilDate& maturity, double rate, double price,
                            double redemption, std::int64_t frequency, Basis basis, const Poll& poll = {});
// Macaulay duration in years; NaN when no coupon remains.
double duration(const CivilDate& settlement, const CivilDate& maturity, double coupon, double yield,
                std::int64_t frequency, Basis basis);
// Macaulay duration divided by (1 + yield / frequency).
double modifiedDuration(const CivilDate& settlement, const CivilDate& maturity, double coupon, double yield,
                        std::int64_t frequency, Basis basis);
// Accrued interest of a periodic-coupon security, from the issue date (fromIssue) or from the first interest
// date when that lies before the settlement.
double accruedInterest(const CivilDate& issue, const CivilDate& firstInterest, const CivilDate& settlement,
                       double rate, double par, std::int64_t frequency, Basis basis, bool fromIssue);
// Accrued interest of a security paying at maturity.
double accruedInterestAtMaturity(const CivilDate& issue, const CivilDate& settlement, double rate, double par,
                                 Basis basis);
// Price per 100 of a security paying interest at maturity.
double priceAtMaturity(const CivilDate& settlement, const CivilDate& maturity, const CivilDate& issue,
                       double rate, double yield, Basis basis);
// Annual yield of a security paying interest at maturity.
double yieldAtMaturity(const CivilDate& settlement, const CivilDate& maturity, const CivilDate& issue,
                       double rate, double price, Basis basis);
// Bond-equivalent yield of a Treasury bill with `days` days to maturity; none when it has no real solution.
std::optional<double> tbillEquivalentYield(double discount, double days);

}  // namespace FunctionsLookup::Bond
