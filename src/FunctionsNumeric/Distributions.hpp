#pragma once

// Shared pieces of the distribution functions: the discrete probability helpers, and the argument readers of
// the functions registered with a cumulative flag (converted left to right, each domain check as soon as its
// arguments are known, the flag last).

#include <cmath>
#include <expected>
#include <span>

#include "DiduzCore/Model/Value.hpp"

namespace FunctionsNumeric {

namespace Discrete {

// Binomial P(X <= k) for n trials and success probability p (k and n whole numbers); in [0, 1].
double binomCdf(double k, double n, double p);

// Binomial P(X > k), computed directly as the upper tail (accurate where it is small); in [0, 1].
double binomSf(double k, double n, double p);

// Probability of exactly x successes in a sample of n drawn without replacement from a population of N
// holding K successes.
double hypergeomPmf(double x, double sample, double successes, double population);

}  // namespace Discrete

namespace DistArgs {

using DiduzCore::CellError;
using DiduzCore::Value;
using Num = std::expected<double, CellError>;

// Argument i as a number (blank past the end).
inline Num num(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return 0.0;
    return args[i].num();
}

// Argument i as a truth value (blank past the end).
inline std::expected<bool, CellError> flag(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return false;
    return args[i].truth();
}

// Degrees of freedom: floored, then within 1 ... 1e10.
inline Num degrees(double x) {
    const double d = std::floor(x);
    if (!(d >= 1 && d <= 1e10)) return std::unexpected(CellError::num);
    return d;
}

// A count: floored; counts of magnitude 9e15 or more (or not finite) cannot be counted exactly.
inline Num count(double x) {
    const double c = std::floor(x);
    if (!(std::fabs(c) < 9e15)) return std::unexpected(CellError::num);
    return c;
}

inline std::expected<Value, CellError> result(double r) {
    if (!std::isfinite(r)) return std::unexpected(CellError::num);
    return Value::num(r);
}

}  // namespace DistArgs

}  // namespace FunctionsNumeric

// Unwraps an expected into a new variable, returning its error from the enclosing function.
#define ZELK_TRY(var, expr)                                          \
    auto var##Result_ = (expr);                                      \
    if (!var##Result_) return std::unexpected(var##Result_.error()); \
    auto var = *var##Result_
