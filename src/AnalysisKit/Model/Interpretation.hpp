#pragma once

// Every hypothesis test reported in one shape: headline metrics, a table of all its quantities, the
// decision at the chosen level in words, and its assumptions and notes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Model/Report.hpp"
#include "Statistics/Inference/HypothesisTest.hpp"

namespace AnalysisKit {

namespace Interpret {
// "At α = 0.05, reject the null hypothesis (p = 0.0312 < α)." and its companions; reject only when p < α.
std::string decision(double p, double alpha, std::string_view locale);
// The decision, one space, "Null hypothesis: <null>."
std::string decision(double p, double alpha, std::string_view null, std::string_view locale);
std::string sidedness(Statistics::Alternative alternative);
}  // namespace Interpret

namespace TestBlocks {
std::vector<ResultBlock> blocks(const Statistics::HypothesisTest& test, double alpha,
                                std::optional<std::string> null, std::string_view locale);
ReportTable table(const Statistics::HypothesisTest& test, std::optional<std::string> title, std::string_view locale);
}  // namespace TestBlocks

}  // namespace AnalysisKit
