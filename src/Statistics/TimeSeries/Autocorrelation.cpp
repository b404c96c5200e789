/*
 * Works on series in time order. Differencing subtracts the value a fixed lag earlier, and the
 * leading values kept from each pass let the integrate functions rebuild the series in reverse.
 * For correlograms, acf and pacf both reduce the data to autocorrelations of a mean-centred
 * series; pacf then runs them through the Durbin–Levinson recursion. Each adds standard errors,
 * and a shared step turns these into confidence bands, so values, standard errors and n must be
 * set before it. Results become a table or JSON, with one entry per lag in every list.
 */
#include "Statistics/TimeSeries/Autocorrelation.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Descriptive/Basic.hpp"

namespace Statistics::TimeSeries {

namespace {

// The result is `lag` values shorter than x, and empty when x has no value that far back. The
// callers screen out lags below 1.
std::vector<double> differenceOnce(const std::vector<double>& x, std::size_t lag) {
    std::vector<double> y;
    if (lag >= x.size()) return y;
    for (std::size_t k = lag; k < x.size(); ++k) y.push_back(x[k] - x[k - lag]);
    return y;
}

// The negated test also refuses NaN, which fails both comparisons.
void checkConfidence(double c) {
    if (!(c > 0 && c < 1)) throw StatError::invalidInput("confidence must be in (0, 1)");
}

// Splits the excluded probability over two tails: 0.95 leaves 0.025 above, so z is about 1.96.
double zFor(double confidence) { return SpecialFunctions::normalQuantileUpper((1 - confidence) / 2); }

// Needs values, standardErrors of the same length, and n already filled in; it appends, so it must
// run once per result.
void bands(AutocorrelationResult& r, double z) {
    for (std::size_t k = 0; k < r.values.size(); ++k) {
        r.lower.push_back(r.values[k] - z * r.standardErrors[k]);
        r.upper.push_back(r.values[k] + z * r.standardErrors[k]);
        r.lags.push_back(static_cast<std::int64_t>(k));
    }
    r.whiteNoiseBound = z / std::sqrt(static_cast<double>(r.n));
}

std::vector<double> correlations(std::span<const double> x, std::int64_t lags) {
    // Correlations do not depend on the scale: data far from 1 are taken scaled near it, so that the
    // products of 1e-308 deviations do not vanish (nor those of 1e300 overflow).
    const std::optional<std::vector<double>> scaled = Scaling::rescaled(x);
    const std::vector<double> g = autocovariance(scaled ? std::span<const double>(*scaled) : x, lags);
    // g[0] is the variance that everything is divided by. Zero or NaN is refused here, before it
    // can spread into the correlations.
    if (!(g[0] > 0)) throw StatError::invalidInput("series is constant");
    std::vector<double> r;
    for (double v : g) r.push_back(v / g[0]);
    return r;
}

}  // namespace

// Every pass costs `lag` values, and the loop stops once none are left. With lag 1 and order 2,
// {1, 4, 9, 16} becomes {3, 5, 7} and then {2, 2}.
std::vector<double> difference(std::span<const double> x, std::int64_t lag, std::int64_t order) {
    std::vector<double> cur(x.begin(), x.end());
    if (lag < 1) return cur;
    for (std::int64_t o = 0; o < order && !cur.empty(); ++o) cur = differenceOnce(cur, static_cast<std::size_t>(lag));
    return cur;
}

// Keeps the first `lag` values of the series as it stood before each pass, which differencing
// loses. For {1, 4, 9, 16} with lag 1 and order 2 the heads are {1} and {3}. A series that runs
// out gives shorter heads, which integrate then rejects.
std::vector<std::vector<double>> differenceHeads(std::span<const double> x, std::int64_t lag, std::int64_t order) {
    std::vector<std::vector<double>> heads;
    if (order <= 0 || lag < 1) return heads;
    std::vector<double> cur(x.begin(), x.end());
    for (std::int64_t o = 0; o < order; ++o) {
        const std::size_t take = std::min(static_cast<std::size_t>(lag), cur.size());
        heads.emplace_back(cur.begin(), cur.begin() + static_cast<std::ptrdiff_t>(take));
        cur = differenceOnce(cur, static_cast<std::size_t>(lag));
    }
    return heads;
}

std::vector<double> integrate(std::span<const double> d, std::span<const double> initial, std::int64_t lag) {
    if (lag < 1 || static_cast<std::int64_t>(initial.size()) != lag)
        throw StatError::invalidInput("integrate needs exactly `lag` initial values");
    std::vector<double> out(initial.begin(), initial.end());
    // out starts with `lag` values, so out[i] is always the value `lag` places before the one
    // being appended. Differences {3, 5, 7} after {1} give {1, 4, 9, 16}.
    for (std::size_t i = 0; i < d.size(); ++i) out.push_back(d[i] + out[i]);
    return out;
}

std::vector<double> integrate(std::span<const double> d, const std::vector<std::vector<double>>& heads, std::int64_t lag) {
    std::vector<double> cur(d.begin(), d.end());
    // The last difference taken is undone first, hence the reverse walk: {2, 2} with heads {1} and
    // {3} becomes {3, 5, 7}, then {1, 4, 9, 16}.
    for (auto it = heads.rbegin(); it != heads.rend(); ++it) cur = integrate(cur, *it, lag);
    return cur;
}

std::vector<double> autocovariance(std::span<const double> x, std::int64_t maxLag) {
    std::vector<double> g;
    if (x.empty()) return g;
    const auto n = static_cast<std::int64_t>(x.size());
    const double mean = Descriptive::mean(x);
    std::vector<double> c(x.size());
    for (std::size_t t = 0; t < x.size(); ++t) c[t] = x[t] - mean;
    const std::int64_t l = std::clamp<std::int64_t>(maxLag, 0, n - 1);
    for (std::int64_t k = 0; k <= l; ++k) {
        double s = 0;
        for (std::int64_t t = 0; t < n - k; ++t) s += c[static_cast<std::size_t>(t)] * c[static_cast<std::size_t>(t + k)];
        // Divides by n at every lag, not by the n - k products summed. This keeps the sequence
        // positive semidefinite, so no correlation exceeds 1 in size beyond rounding.
        g.push_back(s / static_cast<double>(n));
    }
    return g;
}

// Takes 10·log10(n) cut to an integer, at most n - 1 and at least 1: n = 50 gives 16, while n = 5
// gives 4 rather than 6. Raising n to 2 keeps the logarithm's argument positive.
std::int64_t defaultLags(std::int64_t n) {
    const auto tenLog = static_cast<std::int64_t>(10 * std::log10(static_cast<double>(std::max<std::int64_t>(n, 2))));
    return std::max<std::int64_t>(1, std::min(n - 1, tenLog));
}

AutocorrelationResult acf(std::span<const double> x, std::optional<std::int64_t> maxLag, double confidence) {
    const auto n = static_cast<std::int64_t>(x.size());
    if (n < 2) throw StatError::insufficientData("ACF needs at least 2 observations");
    checkConfidence(confidence);
    const std::int64_t requested = maxLag.value_or(defaultLags(n));
    if (requested < 0) throw StatError::invalidInput("maxLag must be ≥ 0");
    // Same upper limit as in autocovariance, so values holds l + 1 entries and the loop below
    // stays within it.
    const std::int64_t l = std::min(requested, n - 1);
    AutocorrelationResult r;
    r.kind = "ACF";
    r.n = n;
    r.confidence = confidence;
    r.values = correlations(x, l);
    double sum = 0;
    r.standardErrors.push_back(0);
    for (std::int64_t k = 1; k <= l; ++k) {
        // The error at lag k uses only the squared correlations of lags 1 to k - 1, so sum grows
        // after the push. With n = 100 and r1 = 0.5, lag 1 gets 0.1 and lag 2 gets sqrt(1.5 /
        // 100), about 0.122.
        r.standardErrors.push_back(std::sqrt((1 + 2 * sum) / static_cast<double>(n)));
        sum += r.values[static_cast<std::size_t>(k)] * r.values[static_cast<std::size_t>(k)];
    }
    bands(r, zFor(confidence));
    return r;
}

AutocorrelationResult pacf(std::span<const double> x, std::optional<std::int64_t> maxLag, double confidence) {
    const auto n = static_cast<std::int64_t>(x.size());
    if (n < 3) throw StatError::insufficientData("PACF needs at least 3 observations");
    checkConfidence(confidence);
    std::int64_t l = std::min(maxLag.value_or(defaultLags(n)), n - 2);
    // Anything below 2, negative requests included, becomes one lag; acf throws on a negative
    // request instead.
    if (l < 2) l = 1;
    AutocorrelationResult r;
    r.kind = "PACF";
    r.n = n;
    r.confidence = confidence;
    r.values = durbinLevinson(correlations(x, l)).pacf;
    r.standardErrors.assign(r.values.size(), 1 / std::sqrt(static_cast<double>(n)));
    // Lag 0 is 1 by definition, so its band has no width.
    r.standardErrors[0] = 0;
    bands(r, zFor(confidence));
    return r;
}

// Expects r[0] to be 1. Step i extends the autoregression of order i - 1 to order i, and its new
// last coefficient is the partial autocorrelation. For r = {1, 0.5, 0.4}, step 1 gives 0.5 and v =
// 0.75; step 2 gives (0.4 - 0.25) / 0.75 = 0.2 and ar = {0.4, 0.2}.
DurbinLevinson durbinLevinson(std::span<const double> r) {
    DurbinLevinson out{{1.0}, {}};
    if (r.size() < 2) return out;
    double v = 1;
    for (std::size_t i = 1; i < r.size(); ++i) {
        double c = r[i];
        for (std::size_t j = 0; j + 1 < i; ++j) c -= out.ar[j] * r[i - 1 - j];
        // v is the share of variance still unexplained. Once it is used up the quotient has no
        // meaning, and the NaN carries on into all later lags.
        c = v > 0 ? c / v : std::numeric_limits<double>::quiet_NaN();
        // A separate vector is needed because each new coefficient reads the old ones from both
        // ends.
        std::vector<double> next(i);
        for (std::size_t j = 0; j + 1 < i; ++j) next[j] = out.ar[j] - out.ar[i - 2 - j] * c;
        next[i - 1] = c;
        out.pacf.push_back(c);
        v *= 1 - c * c;
        out.ar = std::move(next);
    }
    return out;
}

}  // namespace Statistics::TimeSeries

namespace Statistics {

Table AutocorrelationResult::table() const {
    const double pct = std::round(confidence * 100);
    // Converting NaN or infinity to an integer is undefined, so such a confidence is shown as NaN.
    const std::string p = std::isfinite(pct) ? std::to_string(static_cast<std::int64_t>(pct)) : "NaN";
    Table t;
    t.push_back({Report::text("Lag"), Report::text(kind), Report::text("Std. error"), Report::text("Lower"),
                 Report::text("Upper"), Report::text("±" + p + "% white-noise bound")});
    for (std::size_t k = 0; k < lags.size() && k < values.size(); ++k)
        t.push_back({Report::integer(lags[k]), Report::num(values[k]), Report::num(standardErrors[k]),
                     Report::num(lower[k]), Report::num(upper[k]), Report::num(whiteNoiseBound)});
    return t;
}

void to_json(nlohmann::ordered_json& j, const AutocorrelationResult& r) {
    using JsonNumber::encodeNumbers;
    j = nlohmann::ordered_json{{"kind", r.kind},
                               {"lags", r.lags},
                               {"values", encodeNumbers(r.values)},
                               {"standardErrors", encodeNumbers(r.standardErrors)},
                               {"lower", encodeNumbers(r.lower)},
                               {"upper", encodeNumbers(r.upper)},
                               {"whiteNoiseBound", JsonNumber::encodeNumber(r.whiteNoiseBound)},
                               {"confidence", JsonNumber::encodeNumber(r.confidence)},
                               {"n", r.n}};
}

void from_json(const nlohmann::ordered_json& j, AutocorrelationResult& r) {
    using namespace Platform::Json;
    r.kind = getString(member(j, "kind"));
    const auto& lags = member(j, "lags");
    if (!lags.is_array()) typeMismatch("Array", lags);
    r.lags.clear();
    for (const auto& l : lags) r.lags.push_back(getInteger(l));
    r.values = JsonNumber::decodeNumbers(member(j, "values"));
    r.standardErrors = JsonNumber::decodeNumbers(member(j, "standardErrors"));
    r.lower = JsonNumber::decodeNumbers(member(j, "lower"));
    r.upper = JsonNumber::decodeNumbers(member(j, "upper"));
    r.whiteNoiseBound = JsonNumber::decodeNumber(member(j, "whiteNoiseBound"));
    r.confidence = JsonNumber::decodeNumber(member(j, "confidence"));
    r.n = getInteger(member(j, "n"), 0);
    // table() indexes the other series by the positions of lags and values, so lists of unequal
    // length must not get through. r has already been overwritten when this fails.
    const auto k = r.lags.size();
    if (r.values.size() != k || r.standardErrors.size() != k || r.lower.size() != k || r.upper.size() != k)
        fail("An autocorrelation result holds one value per lag in every series.");
}

}  // namespace Statistics
