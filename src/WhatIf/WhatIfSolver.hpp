#pragma once

// A one-dimensional target search for models whose every evaluation is expensive (a write, a recalculation
// and a read): the starting value is tested first, then an interval is widened geometrically from it until
// the output changes sign (60 steps at factor 1.6, then tenfold steps up to the limits of a double), Brent's method runs on that bracket, and the secant method is the fallback. Every
// evaluation is counted, the closest finite evaluation is remembered for a failed search, and the outcome
// is explained in a sentence. The context's token is polled before every evaluation.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Dispatch/Cancellation.hpp"

namespace WhatIf::WhatIfSolver {

struct Outcome {
    std::optional<double> root;
    double residual = 0;
    bool converged = false;
    std::int64_t iterations = 0;
    std::int64_t evaluations = 0;
    std::string method;  // "initial value", "brent" or "secant"
    std::optional<std::pair<double, double>> bracket;
    std::string message;
    bool operator==(const Outcome&) const = default;
};

// Throws what f throws, unexpected errors of the primitives, and Platform::Cancelled.
Outcome solve(double start, double tolerance, std::int64_t maxIterations, std::optional<double> lower,
              std::optional<double> upper, std::optional<double> step, const std::function<double(double)>& f,
              const Platform::TaskContext& context = {});

}  // namespace WhatIf::WhatIfSolver
