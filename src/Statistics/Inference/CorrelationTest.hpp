#pragma once

// Tests of association of two paired series: Pearson (t, with a Fisher-z interval from n = 4), Spearman
// (the t approximation on ranks) and Kendall's tau-b (normal approximation with the tie-corrected variance).

#include <span>

#include "Statistics/Descriptive/Correlation.hpp"
#include "Statistics/Inference/HypothesisTest.hpp"

namespace Statistics::Inference {

// Checks in order: equal lengths ("the two series must have the same length"); clean() of "first series"
// and "second series" (minimum 3, no NaN or infinity); the level; a defined coefficient ("a series is
// constant: the correlation is undefined", or for Kendall "a series is constant: τ is undefined").
HypothesisTest correlationTest(std::span<const double> x, std::span<const double> y, CorrelationMethod method,
                               Alternative alternative, double level);

}  // namespace Statistics::Inference
