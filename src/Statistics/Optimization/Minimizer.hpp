#pragma once

// Minimisation of a real function without derivatives: Brent's parabolic and golden-section minimiser and
// plain golden-section search on an interval, and the Nelder–Mead simplex method with box bounds (enforced
// by clamping) and restarts from the best point. Reaching an iteration or evaluation limit is not an error:
// the result then has converged false and still holds the best point found. An error thrown by the
// objective ends the operation unchanged. The objective runs on the caller's thread, in a fixed order.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Statistics {

struct MinimizeResult {
    std::vector<double> x;
    double value = 0;
    std::int64_t iterations = 0;
    std::int64_t functionEvaluations = 0;
    bool converged = false;
    std::string method;  // "brent", "golden-section" or "nelder-mead"
    bool operator==(const MinimizeResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const MinimizeResult& r);
void from_json(const nlohmann::ordered_json& j, MinimizeResult& r);

}  // namespace Statistics

namespace Statistics::Minimizer {

struct NelderMeadOptions {
    double xtol = 1e-8;
    double ftol = 1e-8;
    std::optional<std::int64_t> maxIterations;   // absent: 200 per variable
    std::optional<std::int64_t> maxEvaluations;  // absent: 400 per variable
    double initialStep = 0.05;
    std::int64_t restarts = 4;
    bool operator==(const NelderMeadOptions&) const = default;
};

using Bounds = std::vector<std::pair<double, double>>;

// The minimum on [lower, upper] (either order). Throws only what f throws.
MinimizeResult brent(const std::function<double(double)>& f, double lower, double upper, double xtol,
                     std::int64_t maxIterations);
MinimizeResult goldenSection(const std::function<double(double)>& f, double lower, double upper, double xtol,
                             std::int64_t maxIterations);
// A NaN objective value counts as +infinity. Throws StatError::invalidInput "Nelder–Mead needs at least one
// variable" and "one bound per variable is required" before the objective is called.
MinimizeResult nelderMead(const std::function<double(std::span<const double>)>& f, std::vector<double> start,
                          const std::optional<Bounds>& bounds, const NelderMeadOptions& options = {});

}  // namespace Statistics::Minimizer

template <>
struct std::hash<Statistics::MinimizeResult> {
    std::size_t operator()(const Statistics::MinimizeResult& r) const noexcept;
};
template <>
struct std::hash<Statistics::Minimizer::NelderMeadOptions> {
    std::size_t operator()(const Statistics::Minimizer::NelderMeadOptions& o) const noexcept;
};
