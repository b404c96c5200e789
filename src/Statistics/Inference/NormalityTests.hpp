#pragma once

// Tests of normality: Jarque–Bera from the population skewness and excess kurtosis, and Shapiro–Wilk W by
// Royston's algorithm AS R94 (1995) for 3 to 5000 observations.

#include <span>

#include "Statistics/Inference/HypothesisTest.hpp"

namespace Statistics::Inference {

// clean("sample", 3); "the sample is constant".
HypothesisTest jarqueBera(std::span<const double> x);
// clean("sample", 3); "Royston's approximation is only valid up to n = 5000"; "the sample is constant".
HypothesisTest shapiroWilk(std::span<const double> x);

}  // namespace Statistics::Inference
