#pragma once

// Rank tests with large-sample normal (or chi-square) approximations and tie corrections: Mann–Whitney U,
// Wilcoxon signed-rank and Kruskal–Wallis H. No exact distributions are computed.

#include <optional>
#include <span>
#include <vector>

#include "Statistics/Inference/HypothesisTest.hpp"

namespace Statistics::Inference {

// clean("first sample", 1), clean("second sample", 1); "all observations are tied: the test is undefined".
HypothesisTest mannWhitneyU(std::span<const double> x, std::span<const double> y, Alternative alternative,
                            bool continuityCorrection);
// clean("sample", 1); with a second sample: "paired samples must have the same length", clean("second
// sample", 1); "all differences are zero"; "too few distinct differences".
HypothesisTest wilcoxonSignedRank(std::span<const double> x, std::optional<std::span<const double>> y,
                                  Alternative alternative, bool continuityCorrection);
// "need at least two groups"; clean("group i", 1); "all observations are tied: the test is undefined".
HypothesisTest kruskalWallis(const std::vector<std::vector<double>>& groups);

// Σ (t³ - t) over the tie groups, each term formed in double (exact below 2^53, so any tie group of up to
// about 208,000 values is exact and larger ones lose only rounding, never overflow).
double tieTerm(std::span<const double> x);

}  // namespace Statistics::Inference
