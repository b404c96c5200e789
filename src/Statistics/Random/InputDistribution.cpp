/*
 * Describes, checks, evaluates and serialises the probability laws an input can follow. Nearly
 * every operation is a std::visit over the variant law_, with one lambda per law. Moments and
 * quantiles assume a law that validationError() accepts, since they do not check it again.
 * DistributionSampler copies a distribution and builds its lookup tables once in the constructor,
 * then answers discrete and empirical quantiles from them and passes the other laws on. The JSON
 * key names and the order of the laws must agree between to_json, inputDistributionFromJson and
 * the variant.
 */
#include "Statistics/Random/InputDistribution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Detail/HashDouble.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Order.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"

namespace Statistics {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Joins several lambdas into one overload set, from which std::visit picks by the type held. None
// of the lambdas is generic, so a law added to the variant without its own lambda fails to
// compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

bool finite(std::initializer_list<double> xs) {
    return std::all_of(xs.begin(), xs.end(), [](double x) { return std::isfinite(x); });
}
bool allFinite(const std::vector<double>& xs) {
    return std::all_of(xs.begin(), xs.end(), [](double x) { return std::isfinite(x); });
}

struct PertShape {
    double alpha, beta;
};
// Shapes of the beta law on [0, 1] that is stretched over [min, max]. Their sum is lambda + 2. For
// min 0, mode 2, max 10 and lambda 4 they are 1.8 and 4.2. Needs max > min, as the range is the
// divisor.
PertShape pertShape(const InputDistribution::Pert& d) {
    const double r = d.max - d.min;
    return {1 + d.lambda * (d.mode - d.min) / r, 1 + d.lambda * (d.max - d.mode) / r};
}

// Weights need not sum to 1, so their users divide by this total.
double discreteTotal(const InputDistribution::Discrete& d) {
    double s = 0;
    for (double p : d.probabilities) s += p;
    return s;
}

std::string g(double x) { return Report::formatG(x); }

}  // namespace

// Inverts the lognormal moment formulas: v is the variance of the logarithm, and half of it is
// taken off because the arithmetic mean is exp(mu + v / 2). Mean 100 and sd 100 give v = ln 2 ≈
// 0.693, mu ≈ 4.259 and sigma ≈ 0.833. A mean of zero or below leaves mu non-finite, which
// validationError() then reports.
InputDistribution InputDistribution::lognormalFromMoments(double mean, double sd) {
    const double v = std::log(sd * sd / (mean * mean) + 1);
    return Lognormal{std::log(mean) - 0.5 * v, std::sqrt(v)};
}

// Each lambda names R as its return type because std::visit needs one common type from all of
// them. An empty optional means the law is usable.
std::optional<std::string> InputDistribution::validationError() const {
    using R = std::optional<std::string>;
    return std::visit(
        Overloaded{
            [](const Constant& d) -> R { return finite({d.value}) ? R{} : R{"constant must be finite"}; },
            [](const Normal& d) -> R {
                return finite({d.mean, d.sd}) && d.sd >= 0 ? R{} : R{"normal needs sd ≥ 0"};
            },
            [](const Lognormal& d) -> R {
                return finite({d.mu, d.sigma}) && d.sigma >= 0 ? R{} : R{"lognormal needs sigma ≥ 0"};
            },
            [](const Uniform& d) -> R {
                // Equal ends are accepted here, whereas the triangular and PERT laws refuse them
                // because their quantiles divide by the range.
                return finite({d.min, d.max}) && d.max >= d.min ? R{} : R{"uniform needs min ≤ max"};
            },
            [](const Triangular& d) -> R {
                return finite({d.min, d.mode, d.max}) && d.min <= d.mode && d.mode <= d.max && d.min < d.max
                           ? R{}
                           : R{"needs min ≤ mode ≤ max and min < max"};
            },
            [](const Pert& d) -> R {
                if (!(finite({d.min, d.mode, d.max}) && d.min <= d.mode && d.mode <= d.max && d.min < d.max))
                    return "needs min ≤ mode ≤ max and min < max";
                // An infinite lambda makes both beta shapes infinite and every quantile NaN.
                if (!(d.lambda > 0 && std::isfinite(d.lambda))) return "PERT needs lambda > 0";
                return {};
            },
            [](const Discrete& d) -> R {
                if (d.values.empty() || d.values.size() != d.probabilities.size())
                    return "discrete needs as many probabilities as values";
                if (!allFinite(d.values)) return "discrete values must be finite";
                // Written as p >= 0 so that a NaN weight fails too, since comparisons with NaN are
                // false.
                const bool nonNegative = std::all_of(d.probabilities.begin(), d.probabilities.end(),
                                                     [](double p) { return p >= 0; });
                const double s = discreteTotal(d);
                if (!nonNegative || !(s > 0)) return "discrete probabilities must be ≥ 0 and not all zero";
                // Reached with an infinite weight, or with finite ones whose sum overflows, such
                // as two of 1e308. Dividing by an infinite total would turn finite weights into 0.
                if (!std::isfinite(s)) return "discrete probabilities must be finite";
                return {};
            },
            [](const Empirical& d) -> R {
                if (d.values.empty()) return "empirical needs at least one observation";
                if (!allFinite(d.values)) return "empirical observations must be finite";
                return {};
            },
        },
        law_);
}

// Closed forms for the parametric laws and weighted sums for the lists. The PERT mean is min plus
// the range times alpha / (alpha + beta): for 0, 2, 10 and lambda 4 it is (10 + 8 + 0) / 6 = 3.
double InputDistribution::mean() const {
    return std::visit(Overloaded{
                          [](const Constant& d) { return d.value; },
                          [](const Normal& d) { return d.mean; },
                          [](const Lognormal& d) { return std::exp(d.mu + 0.5 * d.sigma * d.sigma); },
                          [](const Uniform& d) { return (d.max + d.min) * 0.5; },
                          [](const Triangular& d) { return (d.max + d.min + d.mode) / 3; },
                          [](const Pert& d) { return (d.max + (d.lambda * d.mode + d.min)) / (d.lambda + 2); },
                          [](const Discrete& d) {
                              // Pairs values with weights up to the shorter list, so unequal
                              // lengths cannot read past an end. Values 1 and 3 with weights 1 and
                              // 3 give (1 + 9) / 4 = 2.5.
                              const std::size_t n = std::min(d.values.size(), d.probabilities.size());
                              double s = 0;
                              for (std::size_t i = 0; i < n; ++i) s += d.values[i] * d.probabilities[i];
                              return s / discreteTotal(d);
                          },
                          [](const Empirical& d) {
                              // An empty list gives 0 / 0, hence NaN.
                              double s = 0;
                              for (double x : d.values) s += x;
                              return s / static_cast<double>(d.values.size());
                          },
                      },
                      law_);
}

// The list laws need the mean first, so it is computed once and captured as m.
double InputDistribution::variance() const {
    const double m = mean();
    return std::visit(
        Overloaded{
            [](const Constant&) { return 0.0; },
            [](const Normal& d) { return d.sd * d.sd; },
            [](const Lognormal& d) {
                const double s2 = d.sigma * d.sigma;
                return std::exp(2 * d.mu + s2) * (std::exp(s2) - 1);
            },
            [](const Uniform& d) { return (d.max - d.min) * (d.max - d.min) / 12; },
            [](const Triangular& d) {
                return (d.mode * d.mode + (d.min * d.min + d.max * d.max) - d.max * d.min - d.min * d.mode -
                        d.max * d.mode) /
                       18;
            },
            [](const Pert& d) {
                // Variance of the beta law times the squared range. Shapes 1.8 and 4.2 on a range
                // of 10 give 100 · 7.56 / (36 · 7) = 3.
                const double r = d.max - d.min;
                const auto [a, b] = pertShape(d);
                return r * r * a * b / ((a + b) * (a + b) * (a + b + 1));
            },
            [m](const Discrete& d) {
                // Normalised by the total weight: values 1 and 3 with weights 1 and 3 have mean
                // 2.5 and variance (2.25 + 0.75) / 4 = 0.75.
                const std::size_t n = std::min(d.values.size(), d.probabilities.size());
                double s = 0;
                for (std::size_t i = 0; i < n; ++i) s += d.probabilities[i] * (d.values[i] - m) * (d.values[i] - m);
                return s / discreteTotal(d);
            },
            [m](const Empirical& d) {
                // Divides by n, not n - 1: the observations are the whole law here, not a sample
                // from a wider one.
                double s = 0;
                for (double x : d.values) s += (x - m) * (x - m);
                return s / static_cast<double>(d.values.size());
            },
        },
        law_);
}

// The list laws show only their number of values, so the label stays short however long the data
// are.
std::string InputDistribution::label() const {
    return std::visit(
        Overloaded{
            [](const Constant& d) { return "Constant(" + g(d.value) + ")"; },
            [](const Normal& d) { return "Normal(μ=" + g(d.mean) + ", σ=" + g(d.sd) + ")"; },
            [](const Lognormal& d) { return "Lognormal(μ=" + g(d.mu) + ", σ=" + g(d.sigma) + ")"; },
            [](const Uniform& d) { return "Uniform(" + g(d.min) + ", " + g(d.max) + ")"; },
            [](const Triangular& d) { return "Triangular(" + g(d.min) + ", " + g(d.mode) + ", " + g(d.max) + ")"; },
            [](const Pert& d) {
                return "PERT(" + g(d.min) + ", " + g(d.mode) + ", " + g(d.max) + "; λ=" + g(d.lambda) + ")";
            },
            [](const Discrete& d) { return "Discrete(" + std::to_string(d.values.size()) + " values)"; },
            [](const Empirical& d) { return "Empirical(n=" + std::to_string(d.values.size()) + ")"; },
        },
        law_);
}

// Inverse distribution function; sample() feeds it one uniform number. The lognormal case can take
// exp of the normal quantile because exp is increasing and so preserves order.
double InputDistribution::quantile(double p) const {
    return std::visit(
        Overloaded{
            [](const Constant& d) { return d.value; },
            [p](const Normal& d) { return NormalDistribution(d.mean, d.sd).quantile(p); },
            [p](const Lognormal& d) { return std::exp(NormalDistribution(d.mu, d.sigma).quantile(p)); },
            [p](const Uniform& d) { return d.min + p * (d.max - d.min); },
            [p](const Triangular& d) {
                // The distribution function reaches (mode - min) / range at the mode, and each
                // side inverts its own quadratic. For 0, 2, 10 the split is 0.2: p = 0.05 gives
                // sqrt(2 · 0.5) = 1, and p = 0.5 gives 10 - sqrt(8 · 5) ≈ 3.68. With the mode at
                // min the split is 0, so the second formula serves every p from 0 to 1.
                const double r = d.max - d.min;
                if (p < (d.mode - d.min) / r) return d.min + std::sqrt((d.mode - d.min) * (p * r));
                return d.max - std::sqrt((d.max - d.mode) * ((1 - p) * r));
            },
            [p](const Pert& d) {
                const auto [a, b] = pertShape(d);
                return d.min + (d.max - d.min) * BetaDistribution(a, b).quantile(p);
            },
            [p](const Discrete& d) {
                // Returns the first value, in listed order, whose running weight reaches p. Values
                // 10, 20, 30 with weights 1, 2, 1 accumulate to 0.25, 0.75, 1, so p = 0.5 gives
                // 20. For p above 0 a leading entry of zero weight is passed over.
                if (d.values.empty()) return nan;
                const double s = discreteTotal(d);
                const std::size_t n = std::min(d.values.size(), d.probabilities.size());
                double total = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    total += d.probabilities[i] / s;
                    if (total >= p) return d.values[i];
                }
                // Rounding can leave the running total just under 1, so a p very close to 1 may
                // match no entry and takes the last value.
                return d.values.back();
            },
            [p](const Empirical& d) {
                // Copies and sorts the observations on every call; DistributionSampler does this
                // once for repeated draws.
                std::vector<double> sorted = d.values;
                std::sort(sorted.begin(), sorted.end(), nanLast);
                return empiricalQuantile(sorted, p);
            },
        },
        law_);
}

// Picks an observation without interpolating, and relies on the caller for ascending order. With
// four values, p = 0.5 gives index ceil(2) - 1 = 1 and p = 0.51 gives ceil(2.04) - 1 = 2. At p = 0
// the index would be -1, which the clamp raises to 0.
double InputDistribution::empiricalQuantile(const std::vector<double>& sorted, double p) {
    if (sorted.empty() || !std::isfinite(p)) return nan;
    const double n = static_cast<double>(sorted.size());
    // Clamp in double before converting: n p may leave the integer range.
    const double k = std::clamp(std::ceil(n * p) - 1, 0.0, n - 1);
    return sorted[static_cast<std::size_t>(k)];
}

// Reads the law from distribution_, because the parameter has already been moved from. Laws other
// than these two leave the tables empty.
DistributionSampler::DistributionSampler(InputDistribution distribution) : distribution_(std::move(distribution)) {
    if (const auto* e = std::get_if<InputDistribution::Empirical>(&distribution_.law())) {
        sorted_ = e->values;
        std::sort(sorted_.begin(), sorted_.end(), nanLast);
    } else if (const auto* d = std::get_if<InputDistribution::Discrete>(&distribution_.law())) {
        // Adds p / s in the same order as InputDistribution::quantile(), so the running sums round
        // identically and both pick the same value for a given p.
        const double s = discreteTotal(*d);
        double total = 0;
        for (double p : d->probabilities) cumulative_.push_back(total += p / s);
        values_ = d->values;
    }
}

double DistributionSampler::quantile(double p) const {
    const auto& law = distribution_.law();
    if (std::holds_alternative<InputDistribution::Discrete>(law)) {
        if (values_.empty()) return nan;
        // Only the entries that have a value can be chosen (more weights than values is an invalid law).
        const std::size_t n = std::min(values_.size(), cumulative_.size());
        // Bisects for the first cumulative weight that reaches p, which requires the table not to
        // decrease and so the weights not to be negative. With 0.25, 0.75, 1 and p = 0.5, hi drops
        // to 1, then lo rises to 1, giving the second value. Starting hi at n - 1 rather than n
        // makes the last entry the answer when none reaches p, as in the linear scan.
        std::size_t lo = 0, hi = n == 0 ? 0 : n - 1;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (cumulative_[mid] >= p)
                hi = mid;
            else
                lo = mid + 1;
        }
        return n == 0 ? values_.back() : values_[lo];
    }
    if (std::holds_alternative<InputDistribution::Empirical>(law)) return InputDistribution::empiricalQuantile(sorted_, p);
    return distribution_.quantile(p);
}

namespace {

using J = nlohmann::ordered_json;

J numbers(const std::vector<double>& xs) {
    return JsonNumber::encodeNumbers(xs);
}
J n(double x) {
    return JsonNumber::encodeNumber(x);
}

}  // namespace

// nlohmann::json reads a braced list as an object only when each element is itself a pair starting
// with a string. The doubled braces around a single pair are therefore needed: with one level
// fewer, "_0" and its number would become an array.
void to_json(J& j, const InputDistribution& d) {
    j = std::visit(Overloaded{
                       [](const InputDistribution::Constant& c) { return J{{"constant", {{"_0", n(c.value)}}}}; },
                       [](const InputDistribution::Normal& c) {
                           return J{{"normal", {{"mean", n(c.mean)}, {"sd", n(c.sd)}}}};
                       },
                       [](const InputDistribution::Lognormal& c) {
                           return J{{"lognormal", {{"mu", n(c.mu)}, {"sigma", n(c.sigma)}}}};
                       },
                       [](const InputDistribution::Uniform& c) {
                           return J{{"uniform", {{"min", n(c.min)}, {"max", n(c.max)}}}};
                       },
                       [](const InputDistribution::Triangular& c) {
                           return J{{"triangular", {{"min", n(c.min)}, {"mode", n(c.mode)}, {"max", n(c.max)}}}};
                       },
                       [](const InputDistribution::Pert& c) {
                           return J{{"pert",
                                     {{"min", n(c.min)}, {"mode", n(c.mode)}, {"max", n(c.max)}, {"lambda", n(c.lambda)}}}};
                       },
                       [](const InputDistribution::Discrete& c) {
                           return J{{"discrete",
                                     {{"values", numbers(c.values)}, {"probabilities", numbers(c.probabilities)}}}};
                       },
                       [](const InputDistribution::Empirical& c) { return J{{"empirical", {{"_0", numbers(c.values)}}}}; },
                   },
                   d.law());
}

InputDistribution inputDistributionFromJson(const J& j) {
    using Platform::Json::member;
    Platform::Json::requireObject(j);
    // The position in this list is the case number in the switch below, so the list, the loop
    // bound and the switch must change together.
    static constexpr const char* names[] = {"constant", "normal",     "lognormal", "uniform",
                                            "triangular", "pert", "discrete", "empirical"};
    // Counts the matches instead of stopping at the first, so that an object naming two laws is
    // refused. found is used only when the count is exactly 1, and is then a valid index.
    int found = -1, count = 0;
    for (int k = 0; k < 8; ++k)
        if (j.contains(names[k])) found = k, ++count;
    if (count != 1) Platform::Json::fail("Invalid number of keys found, expected one.");
    const J& p = j.at(names[found]);
    Platform::Json::requireObject(p);
    auto num = [&](const char* key) { return JsonNumber::decodeNumber(member(p, key)); };
    auto list = [&](const char* key) { return JsonNumber::decodeNumbers(member(p, key)); };
    switch (found) {
    // Braced initialisers are evaluated left to right, so the keys are read in the order written,
    // which must match the field order of each law.
    case 0: return InputDistribution::Constant{num("_0")};
    case 1: return InputDistribution::Normal{num("mean"), num("sd")};
    case 2: return InputDistribution::Lognormal{num("mu"), num("sigma")};
    case 3: return InputDistribution::Uniform{num("min"), num("max")};
    case 4: return InputDistribution::Triangular{num("min"), num("mode"), num("max")};
    case 5: return InputDistribution::Pert{num("min"), num("mode"), num("max"), num("lambda")};
    case 6: return InputDistribution::Discrete{list("values"), list("probabilities")};
    default: return InputDistribution::Empirical{list("_0")};
    }
}

}  // namespace Statistics

// Starts from the index of the law, so that laws with equal parameters, such as Normal(0, 1) and
// Uniform(0, 1), start from different input. Each further value is mixed into the result so far,
// which makes the order of the parameters count. A field added to a law's equality can be left out
// here without breaking the hash contract, but a field that equality ignores must not be added.
std::size_t std::hash<Statistics::InputDistribution>::operator()(const Statistics::InputDistribution& d) const noexcept {
    using namespace Statistics;
    using Detail::hashDouble;
    using Detail::hashDoubles;
    std::size_t h = Platform::hashMix(std::size_t{0}, static_cast<std::uint64_t>(d.law().index()));
    return std::visit(Overloaded{
                          [h](const InputDistribution::Constant& c) { return hashDouble(h, c.value); },
                          [h](const InputDistribution::Normal& c) { return hashDouble(hashDouble(h, c.mean), c.sd); },
                          [h](const InputDistribution::Lognormal& c) { return hashDouble(hashDouble(h, c.mu), c.sigma); },
                          [h](const InputDistribution::Uniform& c) { return hashDouble(hashDouble(h, c.min), c.max); },
                          [h](const InputDistribution::Triangular& c) {
                              return hashDouble(hashDouble(hashDouble(h, c.min), c.mode), c.max);
                          },
                          [h](const InputDistribution::Pert& c) {
                              return hashDouble(hashDouble(hashDouble(hashDouble(h, c.min), c.mode), c.max), c.lambda);
                          },
                          [h](const InputDistribution::Discrete& c) {
                              return hashDoubles(hashDoubles(h, c.values), c.probabilities);
                          },
                          [h](const InputDistribution::Empirical& c) { return hashDoubles(h, c.values); },
                      },
                      d.law());
}
