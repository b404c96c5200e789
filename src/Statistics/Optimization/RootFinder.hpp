#pragma once

// Roots of a scalar function of one variable. Only Brent's method is here so far (the studentized range
// quantile inverts its distribution function with it); an error thrown by f reaches the caller unchanged.

#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace Statistics::RootFinder
