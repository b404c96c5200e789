#pragma once

// Depreciation: the kernels of the depreciation functions. Each gives no value when its inputs are out of
// range. The period-by-period loops call `poll` now and then, and schedules longer than ten million periods
// are refused as out of range.

#include <optional>

#include "FunctionsLookup/RootFinders.hpp"

namespace FunctionsLookup::Depreciation {

// Straight line: (cost - salvage) / life; none when life is 0.
std::optional<double> sln(double cost, double salvage, double life);
// Sum of years' digits for `period` (not made whole).
std::optional<double> syd(double cost, double salvage, double life, double period);
// Fixed declining balance with `month` months in the first year (rate rounded to three decimals).
std::optional<double> db(double cost, double salvage, double life, double period, double month,
                         const Poll& poll = {});
// Declining balance with a factor: from the first period's end, the fall of a geometrically declining book
// value over the period ending at `period` (whole or fractional); before it, the first period's amount. A
// cost at or below the salvage value depreciates by 0.
std::optional<double> ddb(double cost, double salvage, double life, double period, double factor);
// Declining balance between two possibly fractional periods, switching to straight line when larger unless
// `noSwitch`.
std::optional<double> vdb(double cost, double salvage, double life, double start, double end, double factor,
                          bool noSwitch, const Poll& poll = {});

}  // namespace FunctionsLookup::Depreciation
