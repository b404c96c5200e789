#pragma once

// RootFinder: the one-variable solvers behind the iterative financial functions (RATE, IRR, XIRR and bond
// yields): a guarded Newton iteration, Brent's bracketing method, and a rate search that scans a fixed grid
// of candidate rates for sign changes and refines each bracket with Brent's method.
//
// The solvers are pure and bounded: every loop has a fixed iteration limit. They report failure as an absent
// result and never raise a cell error; the function being solved may throw (an evaluation's interruption
// poll), which passes through unchanged.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/RootFinding.hpp"

namespace FunctionsLookup {

// A cancellation poll called from long computations; it stops them by throwing. Empty: never stops.
using Poll = std::function<void()>;

namespace RootFinder {

inline bool finite(double x) {
    return std::isfinite(x);
}

// Newton's method from `guess`, staying strictly above `lowerBound`. `f` gives (value, slope) at x.
template <class F>
std::optional<double> newton(double guess, double lowerBound, int maxIterations, double tolerance, F&& f) {
    if (!(guess > lowerBound)) return std::nullopt;
    if (maxIterations <= 0) return std::nullopt;
    double x = guess;
    for (int i = 0; i < maxIterations; ++i) {
        const std::pair<double, double> vs = f(x);
        const double value = vs.first;
        const double slope = vs.second;
        if (!finite(value) || !finite(slope)) return std::nullopt;
        if (value == 0) return x;
        if (slope == 0) return std::nullopt;
        const double next = x - value / slope;
        if (!(next > lowerBound) || !finite(next)) return std::nullopt;
        if (std::fabs(next - x) <= tolerance * std::max(1.0, std::fabs(next))) {
            const std::pair<double, double> last = f(next);
            if (finite(last.first)) return next;
            return std::nullopt;
        }
        x = next;
    }
    return std::nullopt;
}

// Brent's method on [lower, upper] (see Platform/RootFinding.hpp): absent on non-finite or same-sign end
// values and on a non-finite value at an iterate.
using Platform::RootFinding::brent;

// The 269 candidate rates of the rate search, in increasing order (built afresh on each call).
std::vector<double> rateGrid();

// Scans the rate grid for sign changes and exact zeros of f, refines every bracket with Brent's method
// (tolerance 1e-15, 300 iterations) and returns the root nearest the guess (the lowest on a tie or when the
// distances cannot be compared). None when the grid shows no sign change and no zero.
template <class F>
std::optional<double> bracketedRate(double guess, F&& f) {
    const std::vector<double> grid = rateGrid();
    std::vector<double> values;
    values.reserve(grid.size());
    for (double x : grid) values.push_back(f(x));
    std::vector<double> roots;
    for (std::size_t i = 0; i + 1 < grid.size(); ++i) {
        const double f0 = values[i];
        const double f1 = values[i + 1];
        if (!finite(f0) || !finite(f1)) continue;
        if (f0 == 0) {
            roots.push_back(grid[i]);
        } else if (f1 == 0) {
            // recorded as the left point of the next pair
        } else if ((f0 < 0) != (f1 < 0)) {
            if (auto r = brent(grid[i], grid[i + 1], 1e-15, 300, f)) roots.push_back(*r);
        }
    }
    if (!values.empty() && values.back() == 0) roots.push_back(grid.back());
    if (roots.empty()) return std::nullopt;
    double best = roots.front();
    double bestDistance = std::fabs(best - guess);
    for (std::size_t i = 1; i < roots.size(); ++i) {
        const double distance = std::fabs(roots[i] - guess);
        if (distance < bestDistance) {
            best = roots[i];
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace RootFinder

// Wraps a function so that it calls `poll` once every `every` evaluations (no-op when poll is empty).
template <class F>
auto polling(const Poll& poll, F&& f, int every = 16) {
    return [&poll, f = std::forward<F>(f), every, n = 0](auto x) mutable {
        if (poll && ++n >= every) {
            n = 0;
            poll();
        }
        return f(x);
    };
}

}  // namespace FunctionsLookup
