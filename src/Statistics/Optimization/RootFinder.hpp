#pragma once

// Roots of a scalar function of one variable: Brent's bracketing method, the open secant iteration, and a
// geometric search that widens an interval around a guess until f changes sign. An error thrown by f
// reaches the caller unchanged; running out of iterations is a normal result with converged false.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace Statistics {

struct RootResult {
    double root = 0;
    double residual = 0;  // f(root) as last evaluated
    std::int64_t iterations = 0;
    std::int64_t functionEvaluations = 0;
    bool converged = false;
    std::string method;
    bool operator==(const RootResult&) const = default;
};

}  // namespace Statistics

namespace Statistics::RootFinder {

// Brent's method on [lower, upper] (either order). Throws StatError::invalidInput "function is not finite at
// the bracket ends", "root is not bracketed: f(a) and f(b) have the same sign", "function is not finite
// inside the bracket". Running out of iterations returns converged false.
RootResult brent(const std::function<double(double)>& f, double lower, double upper, double xtol,
                 std::int64_t maxIterations);
// Two-point secant iteration from x0 and x1; never throws on its own (a vanishing or non-finite difference,
// a non-finite iterate and the iteration limit give converged false).
RootResult secant(const std::function<double(double)>& f, double x0, double x1, double xtol, double ftol,
                  std::int64_t maxIterations);
// An interval around guess (half-width step, or max(0.01, 0.1·|guess|)) widened by growth until f changes
// sign, within [min, max]; nothing when no sign change is found.
std::optional<std::pair<double, double>> bracket(const std::function<double(double)>& f, double guess,
                                                 std::optional<double> step, double min, double max, double growth,
                                                 std::int64_t maxExpansions);

}  // namespace Statistics::RootFinder
