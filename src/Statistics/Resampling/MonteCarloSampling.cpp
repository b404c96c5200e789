/*
 * Draws the input matrix of a Monte Carlo simulation, one column per input and one entry per
 * trial, and converts its settings to and from JSON. `sampleInputs` checks size and distributions,
 * seeds one generator and hands it to one of three fillers: `independent`, `copula` or
 * `imanConover`. Both correlated fillers work from the Cholesky factor that `normalFactor` derives
 * from the requested rank correlations. The generator is shared state, so the order in which the
 * fillers consume it decides which value lands in which cell; reordering loops changes the draws
 * for a given seed.
 */
#include "Statistics/Resampling/MonteCarloSampling.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/LinearAlgebra.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Core/StatError.hpp"
#include "Statistics/Core/Order.hpp"
#include "Statistics/Descriptive/Basic.hpp"

namespace Statistics {

std::string_view toString(MonteCarloCorrelation::Method m) {
    return m == MonteCarloCorrelation::Method::imanConover ? "imanConover" : "gaussianCopula";
}

std::optional<MonteCarloCorrelation::Method> monteCarloMethodFromString(std::string_view raw) {
    if (raw == "imanConover") return MonteCarloCorrelation::Method::imanConover;
    if (raw == "gaussianCopula") return MonteCarloCorrelation::Method::gaussianCopula;
    return std::nullopt;
}

void to_json(nlohmann::ordered_json& j, const MonteCarloInput& i) {
    j = nlohmann::ordered_json{{"name", i.name}, {"distribution", i.distribution}};
}

void from_json(const nlohmann::ordered_json& j, MonteCarloInput& i) {
    i.name = Platform::Json::getString(Platform::Json::member(j, "name"));
    i.distribution = inputDistributionFromJson(Platform::Json::member(j, "distribution"));
}

void to_json(nlohmann::ordered_json& j, const MonteCarloCorrelation& c) {
    j = nlohmann::ordered_json{{"matrix", c.matrix}, {"method", toString(c.method)}};
}

// Only the form is checked here, an array of arrays of numbers. That the matrix is square,
// symmetric and fits the number of inputs is decided in `normalFactor`, when the inputs are known.
void from_json(const nlohmann::ordered_json& j, MonteCarloCorrelation& c) {
    using namespace Platform::Json;
    const auto& m = member(j, "matrix");
    if (!m.is_array()) typeMismatch("Array", m);
    c.matrix.clear();
    for (const auto& row : m) {
        if (!row.is_array()) typeMismatch("Array", row);
        std::vector<double> r;
        for (const auto& v : row) r.push_back(getDouble(v));
        c.matrix.push_back(std::move(r));
    }
    const std::string raw = getString(member(j, "method"));
    const auto method = monteCarloMethodFromString(raw);
    if (!method) fail("Cannot initialize Method from invalid String value " + raw);
    c.method = *method;
}

}  // namespace Statistics

namespace Statistics::MonteCarlo {

namespace {

// The upper half is mirrored onto the lower tail, so scores at p and 1 − p come out as exact
// opposites: 0.25 gives about −0.674 and 0.75 gives about +0.674.
double probit(double p) {
    return p > 0.5 ? -SpecialFunctions::normalQuantileLower(1 - p) : SpecialFunctions::normalQuantileLower(p);
}

// Returns the lower triangular L with L·Lᵀ = P, where P holds the correlations that normal
// variables need in order to show the requested rank correlations.
Matrix normalFactor(const std::vector<std::vector<double>>& m, std::size_t k) {
    const std::string size = std::to_string(k);
    if (m.size() != k || std::any_of(m.begin(), m.end(), [&](const auto& r) { return r.size() != k; }))
        throw StatError::invalidInput("correlation matrix must be " + size + "×" + size);
    Matrix p = Matrix::identity(static_cast<std::int64_t>(k));
    for (std::size_t i = 0; i < k; ++i) {
        // The comparison is negated so that a NaN on the diagonal, which fails every comparison,
        // is refused too.
        if (!(std::fabs(m[i][i] - 1) < 1e-9)) throw StatError::invalidInput("correlation matrix needs a unit diagonal");
        for (std::size_t j = 0; j < i; ++j) {
            const double r = m[i][j];
            if (!(std::isfinite(r) && std::fabs(r) <= 1 && std::fabs(r - m[j][i]) < 1e-9))
                throw StatError::invalidInput("correlation matrix must be symmetric with entries in [−1, 1]");
            // For normal variables a rank correlation r corresponds to a Pearson correlation of
            // 2·sin(πr/6): 0.5 becomes about 0.5176, while 0 and ±1 stay put. Only the lower
            // triangle of the request is used; the upper one has merely been compared with it.
            const double rho = std::sin(r * 3.141592653589793 / 6) * 2;
            p(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)) = rho;
            p(static_cast<std::int64_t>(j), static_cast<std::int64_t>(i)) = rho;
        }
    }
    // Entries that are each valid can still contradict one another, which shows up only in the
    // factorisation. The error is reworded so that the caller reads about the correlation matrix.
    try {
        return LinearAlgebra::cholesky(p);
    } catch (const StatError&) {
        throw StatError::invalidInput("correlation matrix is not positive definite");
    }
}

using Columns = std::vector<std::vector<double>>;

void independent(Columns& out, const std::vector<DistributionSampler>& s, Xoshiro256StarStar& g,
                 const Platform::TaskContext& context) {
    // Without inputs there is no first column to ask for the number of trials.
    const std::size_t n = out.empty() ? 0 : out[0].size();
    for (std::size_t t = 0; t < n; ++t) {
        // Cancellation is polled at trials 0, 4096, 8192 and so on, which keeps its cost out of
        // the inner loop.
        if ((t & 4095) == 0) context.throwIfCancelled();
        for (std::size_t i = 0; i < s.size(); ++i) out[i][t] = s[i].sample(g);
    }
}

// Turns correlated normals into probabilities and those into values through each input's quantile
// function. It reads `out[0]`, so there must be at least one input; `sampleInputs` comes here only
// with two or more.
void copula(Columns& out, const std::vector<DistributionSampler>& s, const Matrix& l, Xoshiro256StarStar& g,
            const Platform::TaskContext& context) {
    const std::size_t k = s.size(), n = out[0].size();
    std::vector<double> z(k);
    for (std::size_t t = 0; t < n; ++t) {
        if ((t & 4095) == 0) context.throwIfCancelled();
        // All k normals of a trial are drawn before they are combined, because input i mixes the
        // normals 0 to i.
        for (auto& v : z) v = g.nextNormal();
        for (std::size_t i = 0; i < k; ++i) {
            const auto ii = static_cast<std::int64_t>(i);
            double x = l(ii, 0) * z[0] + 0.0;
            for (std::size_t j = 1; j <= i; ++j) x += l(ii, static_cast<std::int64_t>(j)) * z[j];
            // The normal distribution function written as erfc(−x/√2)/2, which keeps its digits
            // far into the lower tail: x = 0 gives 0.5 and x = −1.96 about 0.025.
            const double p = std::erfc(x / -1.4142135623730951) * 0.5;
            // Far out in the tails p rounds to exactly 0 or 1, where the quantile of an unbounded
            // distribution is infinite. The clamp keeps it strictly between them.
            out[i][t] = s[i].quantile(std::min(0.9999999999999999, std::max(5.551115123125783e-17, p)));
        }
    }
}

// Correlates the columns by reordering alone: each keeps exactly the values `independent` drew for
// it, so its distribution is untouched and only the pairing across trials changes.
void imanConover(Columns& out, const std::vector<DistributionSampler>& s, const Matrix& l, Xoshiro256StarStar& g,
                 const Platform::TaskContext& context) {
    independent(out, s, g, context);
    const std::size_t k = s.size(), n = out[0].size();
    // The score correlations below need more trials than inputs to be factored; two inputs need at
    // least four trials.
    if (n <= k + 1) throw StatError::insufficientData("Iman–Conover needs more trials than inputs");
    std::vector<double> scores(n);
    // Normal scores at m/(n + 1), which stays inside (0, 1). Three trials give the probabilities
    // 0.25, 0.5 and 0.75.
    for (std::size_t m = 1; m <= n; ++m) scores[m - 1] = probit(static_cast<double>(m) / static_cast<double>(n + 1));
    Columns c(k, scores);
    for (auto& col : c) g.shuffle(std::span<double>(col));
    Matrix corr = Matrix::identity(static_cast<std::int64_t>(k));
    for (std::size_t i = 1; i < k; ++i)
        for (std::size_t j = 0; j < i; ++j) {
            const double r = Descriptive::pearson(c[i], c[j]);
            corr(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)) = r;
            corr(static_cast<std::int64_t>(j), static_cast<std::int64_t>(i)) = r;
        }
    // The shuffled scores are correlated by chance, with matrix C = Q·Qᵀ. Multiplying by T = L·Q⁻¹
    // removes that and imposes the target, since T·C·Tᵀ = L·Lᵀ.
    const Matrix q = LinearAlgebra::cholesky(corr);
    const Matrix t = l * LinearAlgebra::inverse(q);
    std::vector<double> target(n);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < k; ++i) {
        context.throwIfCancelled();
        for (std::size_t tr = 0; tr < n; ++tr) {
            double v = 0.0;
            for (std::size_t m = 0; m < k; ++m) v += t(static_cast<std::int64_t>(i), static_cast<std::int64_t>(m)) * c[m][tr];
            target[tr] = v;
        }
        std::vector<double> d = out[i];
        std::sort(d.begin(), d.end(), nanLast);
        std::iota(order.begin(), order.end(), 0);
        // `order[r]` becomes the trial with the r-th smallest target. Equal targets fall back to
        // the trial index, so the result doesn't depend on how `std::sort` treats ties.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return target[a] < target[b] || (!(target[b] < target[a]) && a < b);
        });
        // The r-th smallest draw goes to the trial with the r-th smallest target: targets 0.3, −1,
        // 0.8 and sorted draws 10, 20, 30 give the column 20, 10, 30.
        for (std::size_t q2 = 0; q2 < n; ++q2) out[i][order[q2]] = d[q2];
    }
}

}  // namespace

void checkSize(std::int64_t trials, std::int64_t columns) {
    if (trials < 1) throw StatError::invalidInput("trials must be ≥ 1");
    if (trials > maxTrials) throw StatError::invalidInput("trials must be at most 10000000");
    // The product is taken in doubles, so a huge column count can't overflow an integer. At
    // 10,000,000 trials, 20 columns just pass and 21 are refused.
    if (static_cast<double>(trials) * static_cast<double>(columns) > maxCells)
        throw StatError::invalidInput("a simulation holds at most 200000000 values (trials × columns)");
}

std::vector<std::vector<double>> sampleInputs(const std::vector<MonteCarloInput>& inputs, std::int64_t trials,
                                              std::uint64_t seed, const std::optional<MonteCarloCorrelation>& correlation,
                                              const Platform::TaskContext& context, std::int64_t extraColumns) {
    checkSize(trials, static_cast<std::int64_t>(inputs.size()) + extraColumns);
    for (const auto& in : inputs)
        if (auto m = in.distribution.validationError()) throw StatError::invalidInput(in.name + ": " + *m);
    Xoshiro256StarStar g(seed);
    std::vector<DistributionSampler> samplers;
    for (const auto& in : inputs) samplers.emplace_back(in.distribution);
    const std::size_t k = inputs.size();
    // With fewer than two inputs there is nothing to correlate, and a given matrix is ignored
    // without being checked.
    if (k >= 2 && correlation) {
        // Factored before the columns are allocated, so an unusable matrix is refused before that
        // memory is taken.
        const Matrix l = normalFactor(correlation->matrix, k);
        Columns out(k, std::vector<double>(static_cast<std::size_t>(trials), 0.0));
        if (correlation->method == MonteCarloCorrelation::Method::gaussianCopula)
            copula(out, samplers, l, g, context);
        else
            imanConover(out, samplers, l, g, context);
        return out;
    }
    Columns out(k, std::vector<double>(static_cast<std::size_t>(trials), 0.0));
    independent(out, samplers, g, context);
    return out;
}

}  // namespace Statistics::MonteCarlo

std::size_t std::hash<Statistics::MonteCarloInput>::operator()(const Statistics::MonteCarloInput& i) const noexcept {
    return Platform::hashMix(std::hash<std::string>{}(i.name),
                             static_cast<std::uint64_t>(std::hash<Statistics::InputDistribution>{}(i.distribution)));
}
