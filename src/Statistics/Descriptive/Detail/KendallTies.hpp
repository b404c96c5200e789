#pragma once

// Kendall's pair counts together with the tie groups that the counting sorts find anyway, for the Kendall
// test, whose variance needs the tie groups of both series: one sort instead of three.

#include <cstdint>
#include <span>
#include <vector>

#include "Statistics/Descriptive/Correlation.hpp"

namespace Statistics::Descriptive::Detail {

// kendallCounts of finite data (the caller has checked), with groupsX and groupsY set to the sizes of the
// tie groups of x and of y, as tieGroupSizes gives them (groups of two or more, ascending by value). Fewer
// than two pairs or unequal lengths give tau NaN, zero counts and no groups.
KendallCounts kendallCountsAndTies(std::span<const double> x, std::span<const double> y,
                                   std::vector<std::int64_t>& groupsX, std::vector<std::int64_t>& groupsY);

}  // namespace Statistics::Descriptive::Detail
