/*
 * Searches for an input at which a function reaches zero within a tolerance, trying cheap and
 * reliable means first. The start is clamped to the bounds and tested, then a sign change is
 * bracketed, with a second, much wider attempt if the first finds none. Brent's method works on
 * the bracket, and the secant method takes over when there is no bracket or Brent misses the
 * tolerance. Every evaluation runs through one Tracker, whose count and best point feed the
 * outcome.
 */
#include "WhatIf/WhatIfSolver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Text/NumberText.hpp"
#include "Statistics/Core/StatError.hpp"
#include "Statistics/Optimization/RootFinder.hpp"

namespace WhatIf::WhatIfSolver {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// Starts with a space because it is appended to a finished sentence.
const char* const noSolution = " No solution found; the closest value tried is reported.";

// Keeps references to the function and the context, so both must outlive it.
struct Tracker {
    const std::function<double(double)>& f;
    const Platform::TaskContext& context;
    std::int64_t count = 0;
    std::optional<std::pair<double, double>> best;

    double operator()(double x) {
        context.throwIfCancelled();
        ++count;
        const double y = f(x);
        // Non-finite results are never remembered, and on a tie the earlier point stays.
        if (std::isfinite(y) && (!best || std::fabs(y) < std::fabs(best->second))) best = std::pair{x, y};
        return y;
    }
};

// The search of 60 steps at factor 1.6 reaches about 10^11 times its first step (from 1 with the default
// step, about 4.7e11): a model whose answer lies further out, or that has none, continues from there by
// tenfold steps up to the largest finite doubles (or the bounds), about 300 more steps at most, before
// the search gives up.
std::optional<std::pair<double, double>> widerBracket(const std::function<double(double)>& g, double x0,
                                                      std::optional<double> step, double lo, double hi) {
    constexpr double largest = std::numeric_limits<double>::max();
    // With no step given, x0 = 50 starts at 5 and x0 = 0 at the floor of 0.01.
    const double first = step.value_or(std::max(0.01, 0.1 * std::fabs(x0)));
    const double reached = first * std::pow(1.6, 60);
    // The logarithm below needs a finite positive number; a zero or negative step ends here.
    if (!std::isfinite(reached) || !(reached > 0)) return std::nullopt;
    // Infinite bounds become the largest finite doubles, so the interval ends stay finite.
    const double min = std::max(lo, -largest), max = std::min(hi, largest);
    // Each end needs at most log10(largest / reached) steps; the two ends move in turn at worst.
    const auto expansions = static_cast<std::int64_t>(2 * std::ceil(std::log10(largest / reached)) + 4);
    return Statistics::RootFinder::bracket(g, x0, reached, min, max, 10, expansions);
}

}  // namespace

Outcome solve(double start, double tolerance, std::int64_t maxIterations, std::optional<double> lower,
              std::optional<double> upper, std::optional<double> step, const std::function<double(double)>& f,
              const Platform::TaskContext& context) {
    Tracker track{f, context, 0, std::nullopt};
    // The primitives receive this wrapper instead of f, so their calls are also counted and can be
    // cancelled.
    const std::function<double(double)> g = [&](double x) { return track(x); };
    const double lo = lower.value_or(-inf), hi = upper.value_or(inf);
    double x0 = start <= lo ? lo : start;
    if (hi < x0) x0 = hi;
    const double y0 = g(x0);
    Outcome out;
    if (std::isfinite(y0) && std::fabs(y0) <= tolerance) {
        out = {x0, y0, true, 0, track.count, "initial value", std::nullopt, "The starting value already meets the target."};
        return out;
    }
    std::string message;
    std::int64_t iterations = 0;
    out.bracket = Statistics::RootFinder::bracket(g, x0, step, lo, hi, 1.6, 60);
    if (!out.bracket) out.bracket = widerBracket(g, x0, step, lo, hi);
    if (!out.bracket) {
        message = "No sign change was found around the starting value.";
    } else {
        try {
            const auto r = Statistics::RootFinder::brent(g, out.bracket->first, out.bracket->second, 1e-14, maxIterations);
            // A bracket shows only a sign change, which a jump has too. If the output leaps from
            // -1 to 1, Brent closes in on the jump while the residual stays near 1, so the
            // residual decides.
            if (std::isfinite(r.residual) && std::fabs(r.residual) <= tolerance)
                return {r.root, r.residual, true, r.iterations, track.count, "brent", out.bracket,
                        "Converged (Brent's method on a bracketing interval)."};
            message = r.converged ? "The output jumps across the target near " + Platform::shortestDouble(r.root) +
                                        " without reaching it (discontinuity)."
                                  : "Brent's method did not converge within " + std::to_string(maxIterations) + " iterations.";
            // Kept so that the secant iterations are added to Brent's.
            iterations = r.iterations;
        } catch (const Statistics::StatError& e) {
            message = "Bracketing search failed: " + e.description() + ".";
        }
    }
    // One percent of the start, at least 0.0001: x0 = 50 gives 0.5.
    const double secantStep = step.value_or(std::max(1e-4, 0.01 * std::fabs(x0)));
    double x1 = x0 + secantStep;
    if (x1 < lo || x1 > hi) x1 = x0 - secantStep;
    const auto s = Statistics::RootFinder::secant(g, x0, x1, 1e-14, tolerance, maxIterations);
    iterations += s.iterations;
    // The secant call is not given the bounds, so a root outside them is rejected here.
    if (std::isfinite(s.residual) && std::fabs(s.residual) <= tolerance && lo <= s.root && s.root <= hi)
        return {s.root, s.residual, true, iterations, track.count, "secant", out.bracket, "Converged (secant method)."};
    // If no evaluation was finite, the root stays empty and the residual is NaN.
    out.root = track.best ? std::optional(track.best->first) : std::nullopt;
    out.residual = track.best ? track.best->second : std::numeric_limits<double>::quiet_NaN();
    out.converged = false;
    out.iterations = iterations;
    out.evaluations = track.count;
    // Names brent whenever a bracket was found, even though the secant method ran afterwards.
    out.method = out.bracket ? "brent" : "secant";
    out.message = message + noSolution;
    return out;
}

}  // namespace WhatIf::WhatIfSolver
