#pragma once

// Tests of equal variances: the two-sample F test (with an interval for the ratio), Levene's test and its
// Brown–Forsythe variant, and Bartlett's test.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Inference/HypothesisTest.hpp"

namespace Statistics {

enum class LeveneCenter : std::uint8_t { mean, median };
inline constexpr std::array<LeveneCenter, 2> allLeveneCenters = {LeveneCenter::mean, LeveneCenter::median};
std::string_view toString(LeveneCenter c);
std::optional<LeveneCenter> leveneCenterFromString(std::string_view raw);
void to_json(nlohmann::ordered_json& j, LeveneCenter c);
void from_json(const nlohmann::ordered_json& j, LeveneCenter& c);

}  // namespace Statistics

namespace Statistics::Inference {

// clean("first sample", 2), clean("second sample", 2); level; "a sample is constant: the variance ratio is
// undefined".
HypothesisTest varianceFTest(std::span<const double> x, std::span<const double> y, Alternative alternative,
                             double level);
// "need at least two groups"; clean("group i", 1); "need more observations than groups"; "no variation in
// the absolute deviations".
HypothesisTest leveneTest(const std::vector<std::vector<double>>& groups, LeveneCenter center);
// "need at least two groups"; clean("group i", 2); "a group is constant".
HypothesisTest bartlettTest(const std::vector<std::vector<double>>& groups);

}  // namespace Statistics::Inference
