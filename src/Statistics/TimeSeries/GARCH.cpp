/*
 * Runs the recursion σ²ₜ = ω + α·ε²ₜ₋₁ + β·σ²ₜ₋₁ over a return series and builds the likelihood,
 * the estimation and the variance forecasts on it. The optimiser calls recurse for trial points
 * without storing variances; fit then calls it once more with the final parameters to fill them.
 * Every call within one fit starts from the same backcast, which keeps the likelihoods comparable.
 * The methods of GARCHFit work from its stored fields alone, so they serve a decoded fit as well
 * as a fresh one.
 */
#include "Statistics/TimeSeries/GARCH.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Optimization/Minimizer.hpp"
#include "Statistics/TimeSeries/ForecastInterval.hpp"

namespace Statistics::GARCH {

std::string_view toString(MeanModel m) { return m == MeanModel::zero ? "zero" : "constant"; }

// Accepts exactly the strings that toString writes, which keeps the JSON form reversible.
std::optional<MeanModel> meanModelFromString(std::string_view raw) {
    if (raw == "zero") return MeanModel::zero;
    if (raw == "constant") return MeanModel::constant;
    return std::nullopt;
}

namespace {

constexpr double negInf = -std::numeric_limits<double>::infinity();

// The log-likelihood, filling the variances when asked; −∞ once a variance is not positive and finite.
double recurse(std::span<const double> r, const Parameters& p, double start, std::vector<double>* variances) {
    // The start value stands for both the variance and the squared shock before the first return,
    // so the first variance is ω + (α + β)·start. With ω = 0.1, α = 0.1, β = 0.8 and start = 1 it
    // is 1.0; a first return of 2 with μ = 0 then gives 0.1 + 0.1·4 + 0.8·1 = 1.3 for the second.
    double sigma2 = start, eps2 = start, ll = 0;
    for (double x : r) {
        sigma2 = p.omega + p.alpha * eps2 + p.beta * sigma2;
        // Written as a negation so that NaN fails too, and placed before the logarithm and the
        // division that need a positive variance.
        if (!(sigma2 > 0) || !std::isfinite(sigma2)) return negInf;
        const double e = x - p.mu;
        // Gaussian log density of one return, −½(ln 2π + ln σ² + e²/σ²).
        ll += -0.5 * (std::log(sigma2) + 1.8378770664093453 + e * e / sigma2);
        // Updated only after the variance has been used, so that each variance depends on earlier
        // returns alone.
        eps2 = e * e;
        if (variances) variances->push_back(sigma2);
    }
    return ll;
}

}  // namespace

double backcast(std::span<const double> r, MeanModel mean) {
    if (r.empty()) return std::numeric_limits<double>::quiet_NaN();
    const double c = mean == MeanModel::constant ? Descriptive::mean(r) : 0.0;
    // A weighted mean of squared deviations over at most the first 75 returns, the weight falling
    // by 0.94 per step, so the earliest count most. Dividing by the summed weights keeps short
    // series on the same scale: squared deviations 4 and 1 give (4 + 0.94) / 1.94 ≈ 2.55.
    const std::size_t l = std::min<std::size_t>(r.size(), 75);
    double num = 0, den = 0, w = 1;
    for (std::size_t t = 0; t < l; ++t, w *= 0.94) num += w * (r[t] - c) * (r[t] - c), den += w;
    return num / den;
}

// The mean model only decides how the backcast is centred; p.mu is subtracted from the returns as
// given, even for the zero model.
double logLikelihood(std::span<const double> r, const Parameters& p, MeanModel mean) {
    return recurse(r, p, backcast(r, mean), nullptr);
}

GARCHFit fit(std::span<const double> r, MeanModel mean, const std::optional<Parameters>& fixed,
             const Platform::TaskContext& context) {
    for (double x : r)
        if (!std::isfinite(x)) throw StatError::invalidInput("returns contain non-finite values");
    if (r.size() < 20) throw StatError::insufficientData("GARCH(1,1) needs at least 20 observations");
    const double start = backcast(r, mean);
    const auto n = static_cast<double>(r.size());
    // Deviations are taken about the sample mean for both mean models. This variance is also the
    // unit in which the search measures ω, so it must be positive.
    const double s2 = Descriptive::sumSquaredDeviations(r) / n;
    if (!(s2 > 0)) throw StatError::invalidInput("returns are constant");
    GARCHFit f;
    f.meanModel = mean;
    f.backcast = start;
    f.n = static_cast<std::int64_t>(r.size());
    if (fixed) {
        // The negated test also rejects NaN. Nothing here requires α + β < 1, so a fit at given
        // parameters may have no unconditional variance.
        if (!(fixed->omega > 0 && fixed->alpha >= 0 && fixed->beta >= 0))
            throw StatError::invalidInput("GARCH needs ω > 0, α ≥ 0, β ≥ 0");
        f.parameters = *fixed;
        if (mean == MeanModel::zero) f.parameters.mu = 0;
        f.estimated = false;
        f.converged = true;
    } else {
        const double xbar = Descriptive::mean(r), s = std::sqrt(s2);
        const bool constant = mean == MeanModel::constant;
        // The search variables are free of the data's scale: ω as a multiple of the sample
        // variance, μ as an offset from the sample mean in standard deviations. One set of bounds
        // and starts therefore suits returns of any size. With variance 4 and mean 1, t[0] = 0.05
        // means ω = 0.2 and t[3] = 0.01 means μ = 1.02.
        auto unpack = [&](std::span<const double> t) {
            return Parameters{constant ? xbar + s * t[3] : 0.0, s2 * t[0], t[1], t[2]};
        };
        auto objective = [&](std::span<const double> t) {
            context.throwIfCancelled();
            // Keeps the search inside the stationary region. The penalty is large but finite, so
            // points outside can still be compared with the others.
            if (t[1] + t[2] >= 0.99999) return 1e300;
            const double ll = recurse(r, unpack(t), start, nullptr);
            return std::isfinite(ll) ? -ll : 1e300;
        };
        // The order ω, α, β, then μ must match unpack and x0. The fourth entry exists only for a
        // constant mean, and unpack reads t[3] only then.
        Minimizer::Bounds bounds{{1e-8, 10}, {0, 1}, {0, 1}};
        if (constant) bounds.push_back({-5, 5});
        Minimizer::NelderMeadOptions o;
        o.xtol = 1e-10;
        o.ftol = 1e-11;
        o.maxIterations = 6000;
        o.maxEvaluations = 12000;
        o.restarts = 8;
        constexpr double starts[6][2] = {{0.05, 0.90}, {0.10, 0.80}, {0.20, 0.60}, {0.05, 0.50}, {0.02, 0.96}, {0.30, 0.30}};
        std::optional<MinimizeResult> best;
        for (int k = 0; k < 6; ++k) {
            context.report(k / 6.0, "Maximising the GARCH likelihood");
            // With ω at (1 − α − β) times the sample variance, each start implies an unconditional
            // variance equal to the sample's. The first pair, 0.05 and 0.90, gives a multiple of
            // 0.05.
            std::vector<double> x0{1 - starts[k][0] - starts[k][1], starts[k][0], starts[k][1]};
            if (constant) x0.push_back(0.01);
            MinimizeResult m = Minimizer::nelderMead(objective, x0, bounds, o);
            if (!best || m.value < best->value) best = std::move(m);
        }
        // The threshold lies just below the 1e300 penalty, so this catches the case where no start
        // reached a usable likelihood.
        if (!(best->value < 1e299)) throw StatError::notConverged("GARCH likelihood could not be maximised");
        f.parameters = unpack(best->x);
        f.estimated = true;
        f.converged = best->converged;
    }
    // Estimated and given parameters meet here; for given ones this is the first evaluation, so an
    // overflowing variance shows up only now.
    f.logLikelihood = recurse(r, f.parameters, start, &f.conditionalVariance);
    if (!std::isfinite(f.logLikelihood) || f.conditionalVariance.size() != r.size())
        throw StatError::invalidInput("conditional variance became non-positive");
    for (std::size_t t = 0; t < r.size(); ++t) {
        f.residuals.push_back(r[t] - f.parameters.mu);
        f.standardizedResiduals.push_back(f.residuals.back() / std::sqrt(f.conditionalVariance[t]));
    }
    // Counts ω, α and β, plus μ for a constant mean, whether they were estimated or given.
    const double p = mean == MeanModel::zero ? 3 : 4;
    f.aic = -2 * f.logLikelihood + 2 * p;
    f.bic = -2 * f.logLikelihood + p * std::log(n);
    context.report(1.0, "Maximising the GARCH likelihood");
    return f;
}

}  // namespace Statistics::GARCH

namespace Statistics {

std::optional<double> GARCHFit::unconditionalVariance() const {
    // At a persistence of 1 or more the formula would divide by zero or turn negative. With ω =
    // 0.1 and persistence 0.9 the result is 1.
    if (!(persistence() < 1)) return std::nullopt;
    return parameters.omega / (1 - persistence());
}

std::optional<double> GARCHFit::halfLife() const {
    const double p = persistence();
    // Only between 0 and 1 is the logarithm finite and negative, giving a positive half-life:
    // persistence 0.9 gives about 6.6 periods.
    if (!(p > 0 && p < 1)) return std::nullopt;
    return -0.6931471805599453 / std::log(p);
}

std::vector<double> GARCHFit::conditionalVolatility() const {
    std::vector<double> v;
    for (double s : conditionalVariance) v.push_back(std::sqrt(s));
    return v;
}

std::vector<double> GARCHFit::forecastVariance(std::int64_t h) const {
    if (h > maxForecastHorizon) throw StatError::invalidInput("horizon must be at most 10000");
    std::vector<double> out;
    if (h <= 0 || conditionalVariance.empty() || residuals.empty()) return out;
    // The first step uses the last observed residual. Later shocks are unknown and their expected
    // square is the forecast variance itself, so α and β merge into the persistence. With ω = 0.1,
    // α = 0.1, β = 0.8, last residual 2 and last variance 1, the forecasts run 1.3, 1.27 and on
    // towards 1.
    double f = parameters.omega + parameters.alpha * residuals.back() * residuals.back() +
               parameters.beta * conditionalVariance.back();
    for (std::int64_t j = 0; j < h; ++j) {
        out.push_back(f);
        f = parameters.omega + persistence() * f;
    }
    return out;
}

Table GARCHFit::table() const {
    using Report::row;
    Table t;
    t.push_back(row("Model", "GARCH(1,1), Gaussian maximum likelihood, " + std::string(GARCH::toString(meanModel)) + " mean"));
    t.push_back(row("Observations", n));
    if (meanModel == GARCH::MeanModel::constant) t.push_back(row("mu", parameters.mu));
    t.push_back(row("omega", parameters.omega));
    t.push_back(row("alpha", parameters.alpha));
    t.push_back(row("beta", parameters.beta));
    t.push_back(row("Persistence (alpha + beta)", persistence()));
    t.push_back({Report::text("Unconditional variance"), Report::num(unconditionalVariance())});
    t.push_back({Report::text("Half-life (periods)"), Report::num(halfLife())});
    t.push_back(row("Log-likelihood", logLikelihood));
    t.push_back(row("AIC", aic));
    t.push_back(row("BIC", bic));
    return t;
}

void to_json(nlohmann::ordered_json& j, const GARCHFit& f) {
    using JsonNumber::encodeNumber;
    using JsonNumber::encodeNumbers;
    j = nlohmann::ordered_json::object();
    j["meanModel"] = GARCH::toString(f.meanModel);
    j["parameters"] = {{"mu", encodeNumber(f.parameters.mu)},
                       {"omega", encodeNumber(f.parameters.omega)},
                       {"alpha", encodeNumber(f.parameters.alpha)},
                       {"beta", encodeNumber(f.parameters.beta)}};
    j["logLikelihood"] = encodeNumber(f.logLikelihood);
    j["aic"] = encodeNumber(f.aic);
    j["bic"] = encodeNumber(f.bic);
    j["n"] = f.n;
    j["backcast"] = encodeNumber(f.backcast);
    j["conditionalVariance"] = encodeNumbers(f.conditionalVariance);
    j["residuals"] = encodeNumbers(f.residuals);
    j["standardizedResiduals"] = encodeNumbers(f.standardizedResiduals);
    j["estimated"] = f.estimated;
    j["converged"] = f.converged;
}

void from_json(const nlohmann::ordered_json& j, GARCHFit& f) {
    using namespace Platform::Json;
    using JsonNumber::decodeNumber;
    const std::string raw = getString(member(j, "meanModel"));
    const auto m = GARCH::meanModelFromString(raw);
    if (!m) fail("Cannot initialize MeanModel from invalid String value " + raw);
    f.meanModel = *m;
    const auto& p = member(j, "parameters");
    // Filled by position, so the order must follow the declaration of Parameters: mu, omega,
    // alpha, beta.
    f.parameters = {decodeNumber(member(p, "mu")), decodeNumber(member(p, "omega")), decodeNumber(member(p, "alpha")),
                    decodeNumber(member(p, "beta"))};
    f.logLikelihood = decodeNumber(member(j, "logLikelihood"));
    f.aic = decodeNumber(member(j, "aic"));
    f.bic = decodeNumber(member(j, "bic"));
    f.n = getInteger(member(j, "n"), 0);
    f.backcast = decodeNumber(member(j, "backcast"));
    f.conditionalVariance = JsonNumber::decodeNumbers(member(j, "conditionalVariance"));
    f.residuals = JsonNumber::decodeNumbers(member(j, "residuals"));
    f.standardizedResiduals = JsonNumber::decodeNumbers(member(j, "standardizedResiduals"));
    f.estimated = getBool(member(j, "estimated"));
    f.converged = getBool(member(j, "converged"));
    const auto n = static_cast<std::size_t>(f.n);
    if (f.conditionalVariance.size() != n || f.residuals.size() != n || f.standardizedResiduals.size() != n)
        fail("A GARCH fit holds one variance and residual per return.");
}

}  // namespace Statistics
