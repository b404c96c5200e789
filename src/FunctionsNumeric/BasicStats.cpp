// The descriptive statistics: median and modes, standard deviations and variances with their A variants,
// the A forms of average, maximum and minimum, deviations, means, skewness, kurtosis, trimmed mean,
// standardisation, the Fisher transformation, frequency counts and range probability.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "FunctionsNumeric/Collect.hpp"
#include "FunctionsNumeric/Matrix.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/StatsKernel.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric::NumericFunctions {

namespace {

using DiduzCore::ArrayValue;
using DiduzCore::CompensatedSum;
using DiduzCore::ParamKind;
using DiduzCore::Value;
using Support::Args;
using Support::fail;
using Support::number;
using Support::Result;
using Numbers = std::vector<double>;

constexpr auto stat = FunctionCategory::statistical;

// The flag is what separates VAR from VARA and the like: the same calculation then runs on a
// different list. An error is handed back in place of the list. An empty list is not an error
// here, so each caller has to handle it.
Eval<Numbers> gather(EvalContext& ctx, Args args, bool aVariant) {
    Collect::Options options;
    options.countLogicalsAndText = aVariant;
    return Collect::numbers(ctx, args, options);
}

// Registers a variadic function of the gathered numbers under each name.
template <class F>
void variadic(FunctionRegistry& r, std::initializer_list<std::string_view> names, bool aVariant,
              std::string_view summary, F body) {
    // Aliases such as STDEV and STDEV.S are registered one by one with the same body, so they
    // cannot drift apart.
    for (std::string_view name : names) {
        std::string signature =
            std::string(name) + (aVariant ? "(value1, [value2], …)" : "(number1, [number2], …)");
        r.raw(name, Arity(1, DiduzCore::variadic), stat, {ParamKind::any}, std::move(signature),
              std::string(summary), false, [body, aVariant](EvalContext& ctx, Args args) -> Result {
                  // body and aVariant are captured by copy because the registered function runs
                  // after this call has returned. An error from the arguments leaves before body
                  // runs, so body deals with numbers alone.
                  auto xs = gather(ctx, args, aVariant);
                  if (!xs) return fail(xs.error());
                  return body(*xs);
              });
    }
}

Result fromKernel(const Stats::Result& r) {
    if (!r) return fail(r.error());
    return number(*r);
}

// The deviation from the scaled squares, so that data whose squares underflow still have one.
Result variance(const Numbers& xs, double divisor, bool root) {
    // With deviations near 1e-170 the squares, near 1e-340, underflow to 0, and the root of the
    // plain variance would be 0 as well. The divisor must not be 0, which both callers check
    // through the size of the list.
    if (root) return number(Stats::rootDevsq(xs, divisor));
    return number(Stats::devsq(xs) / divisor);
}

Result sampleVariance(const Numbers& xs, bool root) {
    // One value would divide by 0, and for an empty list size() - 1 would wrap around to a huge
    // divisor. For 2, 4 and 9 the squared deviations from 5 add up to 26, so the sample variance
    // is 26 / 2 = 13.
    if (xs.size() < 2) return fail(CellError::div0);
    return variance(xs, static_cast<double>(xs.size() - 1), root);
}

Result populationVariance(const Numbers& xs, bool root) {
    // A single value is enough here and gives 0, as the divisor is the count itself.
    if (xs.empty()) return fail(CellError::div0);
    return variance(xs, static_cast<double>(xs.size()), root);
}

// exp(mean of ln x) with each x split into its binary exponent and a fraction in [0.5, 1): the exponents
// add exactly, and only their remainder modulo the count passes through the exponential, whose argument
// thus stays small (a large argument would magnify its own rounding).
Result geometricMean(const Numbers& xs) {
    if (xs.empty()) return fail(CellError::num);
    CompensatedSum logs;
    long long exponents = 0;
    for (double x : xs) {
        // Written as a negation so that NaN is refused together with zero and negative numbers.
        if (!(x > 0)) return fail(CellError::num);
        // frexp leaves the exponent unspecified for infinity, so an infinite value must not reach
        // it.
        if (!std::isfinite(x)) return number(x);
        int e = 0;
        const double m = std::frexp(x, &e);
        logs.add(std::log(m));
        // For 2 and 8 the fractions are both 0.5 and the exponents 2 and 4. The sum 6 over two
        // values gives whole = 3 and rest = 0, the mean of the logs gives back 0.5, and 0.5 * 2^3
        // = 4.
        exponents += e;
    }
    const auto n = static_cast<long long>(xs.size());
    long long whole = exponents / n;
    long long rest = exponents % n;
    // Integer division truncates toward zero, but rest must lie in 0 to n - 1. A sum of -3 over
    // two values gives whole -1 and rest -1, corrected to -2 and 1, and -2 * 2 + 1 is again -3.
    if (rest < 0) {
        rest += n;
        whole -= 1;
    }
    constexpr double ln2 = 0.6931471805599453;
    constexpr double ln2Low = 2.3190468138462996e-17;  // ln 2 - ln2
    const double r = static_cast<double>(rest);
    logs.add(r * ln2);
    // The fused multiply-add returns what rounding cut off r * ln2 in the line above. The next
    // line adds the part of ln 2 that the constant itself cannot hold.
    logs.add(std::fma(r, ln2, -r * ln2));
    logs.add(r * ln2Low);
    // whole is within the double exponent range: each exponent is, and whole is their floored mean
    return number(std::ldexp(std::exp(logs.value() / static_cast<double>(n)), static_cast<int>(whole)));
}

Result trimMean(EvalContext& ctx, Args args) {
    // The array is read before the percentage, so an error in the array wins when both are bad.
    auto xs = gather(ctx, args.subspan(0, 1), false);
    if (!xs) return fail(xs.error());
    auto percent = Array::val(args, 1).num();
    if (!percent) return fail(percent.error());
    const double pct = *percent;
    const std::size_t n = xs->size();
    // The negated range test also refuses NaN, which must not reach the conversion to an integer
    // below.
    if (n == 0 || !(pct >= 0 && pct < 1)) return fail(CellError::num);
    std::vector<double> sorted = Stats::sortedAscending(*xs);
    // pct < 1, so k < n / 2 + 1: the conversion is in range.
    const auto k = static_cast<std::size_t>(std::floor(pct * static_cast<double>(n) * 0.5 + 1e-12));
    // k values go from each end: 20 values at 0.2 lose 2 on each side and 16 are averaged. The
    // product is rounded down, after 1e-12 is added for products that land just under a whole
    // number. For an even n and a percentage a hair below 1 that addition can lift k to n / 2, and
    // nothing would be left to divide by.
    if (2 * k >= n) return fail(CellError::div0);
    std::span<const double> rest(sorted.data() + k, n - 2 * k);
    return number(Stats::sum(rest) / static_cast<double>(rest.size()));
}

// Counts the data per bin, where a bin takes the values up to and including its own limit that are
// above the next lower limit. Bins may come in any order, and the counts are returned in that
// order, followed by the count of values above the largest bin. Without bins, that last count
// holds all the data.
Result frequency(EvalContext& ctx, Args args) {
    auto data = gather(ctx, args.subspan(0, 1), false);
    if (!data) return fail(data.error());
    auto bins = gather(ctx, args.subspan(1, 1), false);
    if (!bins) return fail(bins.error());
    const std::size_t m = bins->size();
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts positions, not values, so that a count can be put back at its bin's original place.
    // Stability matters for equal bins: the first one listed stays in front and takes the counts,
    // and its duplicates stay at 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return (*bins)[a] < (*bins)[b]; });
    std::vector<double> sortedBins(m);
    for (std::size_t i = 0; i < m; ++i) sortedBins[i] = (*bins)[order[i]];
    std::vector<double> counts(m + 1, 0.0);
    for (double d : *data) {
        // Finds the first limit not below d. With bins 10 and 5 and data 1, 5, 7 and 12, the
        // sorted limits are 5 and 10; 1 and 5 go to the bin 5, 7 to the bin 10 and 12 past the
        // end, so the result is 1, 2, 1.
        const auto it = std::lower_bound(sortedBins.begin(), sortedBins.end(), d);
        if (it == sortedBins.end())
            counts[m] += 1;
        else
            counts[order[static_cast<std::size_t>(it - sortedBins.begin())]] += 1;
    }
    std::vector<Value> items;
    items.reserve(m + 1);
    for (double c : counts) items.push_back(Value::num(c));
    return DiduzCore::Operand::value(Value::array(ArrayValue::fromColumn(std::move(items))));
}

Result prob(EvalContext& ctx, Args args) {
    auto xs = ctx.array(args[0]);
    if (!xs) return fail(xs.error());
    auto ps = ctx.array(args[1]);
    if (!ps) return fail(ps.error());
    // Just the counts have to agree, so a row of values can be paired with a column of
    // probabilities.
    if (xs->count() != ps->count()) return fail(CellError::na);
    auto lower = Array::val(args, 2).num();
    if (!lower) return fail(lower.error());
    // Without an upper limit the range shrinks to one point, and the result is the probability of
    // exactly that value. A fourth argument that is present but left empty counts as absent too.
    double upper = *lower;
    if (args.size() > 3 && !args[3].isMissing()) {
        auto u = Array::val(args, 3).num();
        if (!u) return fail(u.error());
        upper = *u;
    }
    CompensatedSum total, inRange;
    const auto& xi = xs->items();
    const auto& pi = ps->items();
    for (std::size_t i = 0; i < xi.size(); ++i) {
        if (xi[i].isError()) return fail(xi[i].asError());
        if (pi[i].isError()) return fail(pi[i].asError());
        // A pair with text or a blank on either side is skipped before its probability is added,
        // so it does not count toward the total of 1 either.
        if (!xi[i].isNumber() || !pi[i].isNumber()) continue;
        const double p = pi[i].asNumber();
        if (!(p >= 0 && p <= 1)) return fail(CellError::num);
        total.add(p);
        const double x = xi[i].asNumber();
        if (*lower <= x && x <= upper) inRange.add(p);
    }
    // The total covers all numeric pairs, not just those in range, and needs a tolerance because
    // decimal fractions such as 0.1 are inexact in binary. For values 0 to 3 with 0.2, 0.3, 0.1
    // and 0.4, the limits 1 and 3 give 0.8.
    if (!(std::fabs(total.value() - 1) < 1e-9)) return fail(CellError::num);
    return number(inRange.value());
}

}  // namespace

// The bodies answer an empty list differently, and this is part of each function's behaviour:
// GEOMEAN, HARMEAN, AVEDEV and DEVSQ give the num error, AVERAGEA and the variances div0, MAXA and
// MINA plain 0.
void registerStatsBasic(FunctionRegistry& r) {
    variadic(r, {"MEDIAN"}, false, "Median of the given numbers.",
             [](const Numbers& xs) { return fromKernel(Stats::median(xs)); });
    variadic(r, {"MODE", "MODE.SNGL"}, false, "Most frequently occurring value.",
             [](const Numbers& xs) -> Result {
                 const auto m = Stats::modes(xs);
                 if (m.empty()) return fail(CellError::na);
                 // MODE takes the front of the same list that MODE.MULT returns in full, so the
                 // order set by Stats::modes decides which of several modes is shown.
                 return number(m.front());
             });
    variadic(r, {"MODE.MULT"}, false, "Vertical array of the most frequently occurring values.",
             [](const Numbers& xs) -> Result {
                 const auto m = Stats::modes(xs);
                 if (m.empty()) return fail(CellError::na);
                 // A single mode is returned as a plain number, not as an array of one element.
                 if (m.size() == 1) return number(m.front());
                 std::vector<Value> items;
                 for (double x : m) items.push_back(Value::num(x));
                 return DiduzCore::Operand::value(Value::array(ArrayValue::fromColumn(std::move(items))));
             });
    variadic(r, {"STDEV", "STDEV.S"}, false, "Standard deviation of a sample.",
             [](const Numbers& xs) { return sampleVariance(xs, true); });
    variadic(r, {"STDEVP", "STDEV.P"}, false, "Standard deviation of an entire population.",
             [](const Numbers& xs) { return populationVariance(xs, true); });
    variadic(r, {"VAR", "VAR.S"}, false, "Variance of a sample.",
             [](const Numbers& xs) { return sampleVariance(xs, false); });
    variadic(r, {"VARP", "VAR.P"}, false, "Variance of an entire population.",
             [](const Numbers& xs) { return populationVariance(xs, false); });
    variadic(r, {"STDEVA"}, true, "Standard deviation of a sample, counting text as 0 and logical values.",
             [](const Numbers& xs) { return sampleVariance(xs, true); });
    variadic(r, {"STDEVPA"}, true,
             "Standard deviation of a population, counting text as 0 and logical values.",
             [](const Numbers& xs) { return populationVariance(xs, true); });
    variadic(r, {"VARA"}, true, "Variance of a sample, counting text as 0 and logical values.",
             [](const Numbers& xs) { return sampleVariance(xs, false); });
    variadic(r, {"VARPA"}, true, "Variance of a population, counting text as 0 and logical values.",
             [](const Numbers& xs) { return populationVariance(xs, false); });
    variadic(r, {"AVERAGEA"}, true, "Average of its arguments, counting text as 0 and logical values.",
             [](const Numbers& xs) -> Result {
                 if (xs.empty()) return fail(CellError::div0);
                 return number(Stats::sum(xs) / static_cast<double>(xs.size()));
             });
    variadic(
        r, {"MAXA"}, true, "Largest value, counting text as 0 and logical values.",
        [](const Numbers& xs) { return number(xs.empty() ? 0.0 : *std::max_element(xs.begin(), xs.end())); });
    variadic(
        r, {"MINA"}, true, "Smallest value, counting text as 0 and logical values.",
        [](const Numbers& xs) { return number(xs.empty() ? 0.0 : *std::min_element(xs.begin(), xs.end())); });
    variadic(r, {"AVEDEV"}, false, "Average of the absolute deviations from the mean.",
             [](const Numbers& xs) -> Result {
                 if (xs.empty()) return fail(CellError::num);
                 const double n = static_cast<double>(xs.size());
                 const Stats::Deviations d = Stats::deviations(xs);
                 CompensatedSum s;
                 for (double x : d.dev) s.add(std::fabs(x));
                 // The deviations are held relative to a common scale, which is multiplied back in
                 // last, after the sum has been divided by the count.
                 return number(s.value() / n * d.scale);
             });
    variadic(r, {"DEVSQ"}, false, "Sum of squares of deviations from the mean.",
             [](const Numbers& xs) -> Result {
                 if (xs.empty()) return fail(CellError::num);
                 return number(Stats::devsq(xs));
             });
    variadic(r, {"GEOMEAN"}, false, "Geometric mean of positive numbers.", geometricMean);
    variadic(r, {"HARMEAN"}, false, "Harmonic mean of positive numbers.", [](const Numbers& xs) -> Result {
        if (xs.empty()) return fail(CellError::num);
        CompensatedSum s;
        for (double x : xs) {
            // Zero would make the reciprocal infinite, and negative numbers could cancel the sum
            // to 0. For 2 and 6 the sum is 1/2 + 1/6 = 2/3, and 2 / (2/3) = 3.
            if (!(x > 0)) return fail(CellError::num);
            s.add(1 / x);
        }
        return number(static_cast<double>(xs.size()) / s.value());
    });
    variadic(r, {"SKEW"}, false, "Skewness of a distribution (sample).",
             [](const Numbers& xs) { return fromKernel(Stats::skew(xs, false)); });
    variadic(r, {"SKEW.P"}, false, "Skewness of a distribution (population).",
             [](const Numbers& xs) { return fromKernel(Stats::skew(xs, true)); });
    variadic(r, {"KURT"}, false, "Kurtosis of a data set.",
             [](const Numbers& xs) { return fromKernel(Stats::kurt(xs)); });
    r.raw("TRIMMEAN", 2, stat, {ParamKind::any, ParamKind::scalar}, "TRIMMEAN(array, percent)",
          "Mean of the interior of a data set, excluding a fraction of the extreme values.", false, trimMean);
    numeric(r, "STANDARDIZE", 3, stat, "STANDARDIZE(x, mean, standard_dev)",
            "Normalized value of x for a mean and standard deviation.",
            [](std::span<const double> v) -> std::expected<double, CellError> {
                // Refuses a deviation of 0, which would divide by zero, as well as negative
                // numbers and NaN.
                if (!(v[2] > 0)) return std::unexpected(CellError::num);
                return (v[0] - v[1]) / v[2];
            });
    numeric(r, "FISHER", 1, stat, "FISHER(x)", "Fisher transformation.",
            [](std::span<const double> v) -> std::expected<double, CellError> {
                // atanh is infinite at -1 and 1 and undefined beyond them, so both ends are
                // excluded.
                if (!(std::fabs(v[0]) < 1)) return std::unexpected(CellError::num);
                return std::atanh(v[0]);
            });
    // tanh is defined for every real number, so there is no range to check.
    numeric(r, "FISHERINV", 1, stat, "FISHERINV(y)", "Inverse of the Fisher transformation.",
            [](std::span<const double> v) -> std::expected<double, CellError> { return std::tanh(v[0]); });
    r.raw("FREQUENCY", 2, stat, {ParamKind::any}, "FREQUENCY(data_array, bins_array)",
          "Frequency distribution as a vertical array (one more element than bins).", false, frequency);
    r.raw("PROB", Arity(3, 4), stat, {ParamKind::any, ParamKind::any, ParamKind::scalar, ParamKind::scalar},
          "PROB(x_range, prob_range, lower_limit, [upper_limit])",
          "Probability that values in a range are between two limits.", false, prob);
}

}  // namespace FunctionsNumeric::NumericFunctions
