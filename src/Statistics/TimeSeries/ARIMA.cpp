/*
 * Fits ARIMA models by maximum likelihood and forecasts from them. `fit` differences the series,
 * searches unconstrained coordinates with the Nelder–Mead simplex from several starts, refines the
 * best point with `polish`, and hands the resulting parameters to `evaluate`, which builds the
 * whole `ARIMAFit`; `standardErrors` then adds the uncertainties. Given parameters skip the search
 * and go straight to `evaluate`. Likelihoods come from running the `ARMAKalman` filter over the
 * centred, differenced series. `ARIMAFit::forecast` continues from the filter's final state and
 * the last levels that `evaluate` stored, so those fields must match the parameters.
 */
#include "Statistics/TimeSeries/ARIMA.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "Statistics/Core/LinearAlgebra.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Optimization/Minimizer.hpp"
#include "Statistics/TimeSeries/ARMAKalman.hpp"
#include "Statistics/TimeSeries/Autocorrelation.hpp"

namespace Statistics::ARIMA {

namespace {

// The objective's value where no likelihood can be computed. Being finite, it still compares
// normally and ranks behind usable points.
constexpr double biggest = std::numeric_limits<double>::max();
constexpr double twoPi = 6.283185307179586;

std::vector<double> centred(std::span<const double> w, double mu) {
    std::vector<double> z(w.begin(), w.end());
    for (double& v : z) v -= mu;
    return z;
}

// Newton's method on a smooth objective from a point the simplex found, with the gradient and Hessian by
// central differences: the simplex stops within its tolerances of the optimum (an MA coefficient 2e-5
// short on a 200-point series), and a few Newton steps, each taken only when it lowers the objective,
// close that gap to the rounding of the objective itself. A Hessian that is not positive definite is
// damped towards its diagonal until it is; without a lowering step the point stays as it was.
void polish(const std::function<double(std::span<const double>)>& f, MinimizeResult& best) {
    const std::size_t k = best.x.size();
    if (k == 0 || !std::isfinite(best.value)) return;
    std::vector<double> x = best.x;
    double fx = best.value;
    // The objective with two coordinates moved. A single shift is expressed by passing 0 as the
    // second offset; `x` is captured by reference, so the offsets apply to the current point.
    auto at = [&](std::size_t i, double di, std::size_t j, double dj) {
        std::vector<double> y = x;
        y[i] += di;
        y[j] += dj;
        ++best.functionEvaluations;
        return f(y);
    };
    for (int iteration = 0; iteration < 30; ++iteration) {
        std::vector<double> h(k), g(k);
        Matrix hess(static_cast<std::int64_t>(k), static_cast<std::int64_t>(k), 0.0);
        // The step grows with the coordinate but never falls below 1e-4, so a coordinate at 0 can
        // still be differenced: x = 0.1 uses 1e-4 and x = 5 uses 5e-4.
        for (std::size_t i = 0; i < k; ++i) h[i] = 1e-4 * std::max(1.0, std::fabs(x[i]));
        std::vector<double> up(k), down(k);
        for (std::size_t i = 0; i < k; ++i) {
            up[i] = at(i, h[i], i, 0);
            down[i] = at(i, -h[i], i, 0);
            g[i] = (up[i] - down[i]) / (2 * h[i]);
            // The second difference reuses the two values of the gradient and the known centre, so
            // the diagonal costs no further evaluations.
            hess(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i)) = (up[i] - 2 * fx + down[i]) / (h[i] * h[i]);
        }
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = 0; j < i; ++j) {
                // The mixed derivative from the four corners around the point, computed once for
                // each pair and mirrored to keep the Hessian symmetric.
                const double v = (at(i, h[i], j, h[j]) - at(i, h[i], j, -h[j]) - at(i, -h[i], j, h[j]) +
                                  at(i, -h[i], j, -h[j])) /
                                 (4 * h[i] * h[j]);
                hess(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)) = v;
                hess(static_cast<std::int64_t>(j), static_cast<std::int64_t>(i)) = v;
            }
        // A neighbour where the objective gave `biggest` can make these quotients overflow, and no
        // Newton step can be formed from infinite entries.
        bool finite = std::all_of(g.begin(), g.end(), [](double v) { return std::isfinite(v); });
        for (std::size_t i = 0; i < k && finite; ++i)
            for (std::size_t j = 0; j < k; ++j)
                finite = finite && std::isfinite(hess(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)));
        if (!finite) return;
        std::optional<std::vector<double>> step;
        // Tries the plain Hessian first, then damping of 1e-6, 1e-5 and so on up to about 1e6,
        // until a step is found.
        for (double damping = 0; damping <= 1e6 && !step; damping = damping == 0 ? 1e-6 : damping * 10) {
            Matrix a = hess;
            for (std::size_t i = 0; i < k; ++i) {
                const auto d = static_cast<std::int64_t>(i);
                // Damping is proportional to each diagonal entry, so it respects the scale of the
                // coordinate; the floor lets an entry of zero grow as well.
                a(d, d) += damping * std::max(std::fabs(hess(d, d)), 1e-12);
            }
            // The factor is discarded, since the factorisation serves as the test of positive
            // definiteness. Only with a positive definite matrix is the solution of a·step = −g
            // sure to point downhill.
            try {
                (void)LinearAlgebra::cholesky(a);
                std::vector<double> minus(k);
                for (std::size_t i = 0; i < k; ++i) minus[i] = -g[i];
                step = LinearAlgebra::solve(a, minus);
            } catch (const StatError&) {  // not positive definite: damp further
            }
        }
        if (!step) return;
        double t = 1, next = fx;
        std::vector<double> y(k);
        // Starts with the full Newton step and halves it until the objective falls, down to a
        // factor of about 2e-12.
        for (int halving = 0; halving < 40; ++halving, t *= 0.5) {
            for (std::size_t i = 0; i < k; ++i) y[i] = x[i] + t * (*step)[i];
            ++best.functionEvaluations;
            next = f(y);
            if (next < fx) break;
        }
        if (!(next < fx)) break;
        const double gain = fx - next;
        x = y;
        fx = next;
        ++best.iterations;
        // A gain this small relative to the objective is at the level of its rounding, so further
        // steps would only follow noise.
        if (gain <= 1e-14 * std::max(1.0, std::fabs(fx))) break;
    }
    best.x = std::move(x);
    best.value = fx;
}

// Only the upper limits are tested. `fit` refuses negative orders itself, and in `evaluate` they
// already fail the comparison with the parameter counts.
void checkOrderBounds(const Order& o) {
    if (o.p > maxOrder || o.q > maxOrder) throw StatError::invalidInput("ARIMA orders are limited to p, q ≤ 30");
}

// Filters the series once with the given parameters and derives everything else from that run. It
// doesn't estimate, so the standard errors are left empty for `fit` to fill.
ARIMAFit evaluate(std::span<const double> y, const Order& order, const Parameters& prm) {
    if (static_cast<std::int64_t>(prm.ar.size()) != order.p || static_cast<std::int64_t>(prm.ma.size()) != order.q)
        throw StatError::invalidInput("parameter counts do not match the order");
    if (order.d < 0 || order.d > 3) throw StatError::invalidInput("0 ≤ d ≤ 3 required");
    if (!(prm.sigma2 > 0)) throw StatError::invalidInput("sigma2 must be positive");
    checkOrderBounds(order);
    // Differencing costs d observations, so `w[t]` belongs to `y[d + t]`.
    const std::vector<double> w = TimeSeries::difference(y, 1, order.d);
    const auto n = static_cast<double>(w.size());
    if (w.size() < 2) throw StatError::insufficientData("too few observations after differencing");
    const double mu = prm.mean.value_or(0);
    const auto out = ARMAKalman(prm.ar, prm.ma).filter(centred(w, mu));
    if (!out) throw StatError::invalidInput("the AR part is not stationary");
    ARIMAFit f;
    f.order = order;
    f.parameters = prm;
    // The Gaussian log-likelihood from one-step prediction errors. The filter works in units of
    // sigma2, which is why its sum of squares is divided by sigma2 here and its variances are
    // multiplied by it below.
    f.logLikelihood = -0.5 * n * std::log(twoPi * prm.sigma2) - 0.5 * out->sumOfLogVariances -
                      0.5 * out->sumOfSquares / prm.sigma2;
    // Estimates are stored as mean, AR, MA, sigma2. `standardErrors` uses the same order, and
    // `zStatistics` pairs the two lists by index, so they must change together.
    if (prm.mean) {
        f.parameterNames.push_back(order.d == 0 ? "mean" : "drift");
        f.estimates.push_back(*prm.mean);
    }
    for (std::size_t i = 0; i < prm.ar.size(); ++i) f.parameterNames.push_back("ar.L" + std::to_string(i + 1)), f.estimates.push_back(prm.ar[i]);
    for (std::size_t i = 0; i < prm.ma.size(); ++i) f.parameterNames.push_back("ma.L" + std::to_string(i + 1)), f.estimates.push_back(prm.ma[i]);
    f.parameterNames.push_back("sigma2");
    f.estimates.push_back(prm.sigma2);
    // The count includes sigma2: an ARMA(1,1) with a mean has k = 4.
    const auto k = static_cast<double>(f.estimates.size());
    f.aic = -2 * f.logLikelihood + 2 * k;
    f.bic = -2 * f.logLikelihood + k * std::log(n);
    f.standardErrors.assign(f.estimates.size(), std::nullopt);
    f.residuals = out->residuals;
    for (std::size_t t = 0; t < w.size(); ++t) {
        f.standardizedResiduals.push_back(out->residuals[t] / std::sqrt(prm.sigma2 * out->variances[t]));
        // Given the earlier levels, the prediction error of a difference is also that of the
        // level, so subtracting it from the original observation gives the fitted value without
        // integrating.
        f.fitted.push_back(y[static_cast<std::size_t>(order.d) + t] - out->residuals[t]);
    }
    f.finalState = out->finalState;
    f.finalCovariance = out->finalCovariance;
    // Keeps the last value of the series and of each lower difference, which `forecast` needs to
    // undo the differencing. For 1, 3, 6 and d = 2 these are 6 and 3.
    std::vector<double> cur(y.begin(), y.end());
    for (std::int64_t i = 0; i < order.d; ++i) {
        f.lastLevels.push_back(cur.empty() ? 0.0 : cur.back());
        cur = TimeSeries::difference(cur, 1, 1);
    }
    f.nobs = static_cast<std::int64_t>(w.size());
    return f;
}

struct Split {
    double mu;
    std::vector<double> ar, ma;
    double sigma2;
};

// Inverts the negative Hessian of the full log-likelihood, taken by central differences at the
// estimates, and returns the square roots of its diagonal. An entry stays empty where no positive
// variance results.
std::vector<std::optional<double>> standardErrors(const std::vector<double>& w, const Parameters& prm) {
    std::vector<double> beta;
    if (prm.mean) beta.push_back(*prm.mean);
    beta.insert(beta.end(), prm.ar.begin(), prm.ar.end());
    beta.insert(beta.end(), prm.ma.begin(), prm.ma.end());
    beta.push_back(prm.sigma2);
    const std::size_t k = beta.size(), p = prm.ar.size(), q = prm.ma.size(), o = prm.mean ? 1 : 0;
    const double m = static_cast<double>(w.size());
    // The log-likelihood as a function of one flat vector ordered as the estimates are. A shifted
    // point that can't be evaluated gives NaN, which makes the Hessian unusable and leaves all
    // errors empty.
    auto ell = [&](const std::vector<double>& b) {
        const double s2 = b.back();
        if (!(s2 > 0)) return std::numeric_limits<double>::quiet_NaN();
        const auto out = ARMAKalman(std::vector<double>(b.begin() + o, b.begin() + o + p),
                                    std::vector<double>(b.begin() + o + p, b.begin() + o + p + q))
                             .filter(centred(w, o ? b[0] : 0.0));
        if (!out) return std::numeric_limits<double>::quiet_NaN();
        return -0.5 * m * std::log(twoPi * s2) - 0.5 * out->sumOfLogVariances - 0.5 * out->sumOfSquares / s2;
    };
    // Steps follow the scale of each parameter: 1e-4 for the coefficients, a fraction of the
    // spread for the mean and of its own size for sigma2, which therefore stays positive when
    // shifted. A spread of 2 with a mean of 50 gives the mean a step of 2e-4.
    std::vector<double> h(k, 1e-4);
    if (prm.mean) {
        const double sd = std::sqrt(Descriptive::sumSquaredDeviations(w) / m);
        h[0] = 1e-4 * std::max(sd, 0.01 * std::fabs(*prm.mean));
    }
    h[k - 1] = 1e-4 * prm.sigma2;
    auto shifted = [&](std::size_t i, double si, std::size_t j, double sj) {
        std::vector<double> b = beta;
        b[i] += si * h[i];
        b[j] += sj * h[j];
        return ell(b);
    };
    const double l0 = ell(beta);
    Matrix hess(static_cast<std::int64_t>(k), static_cast<std::int64_t>(k), 0.0);
    for (std::size_t i = 0; i < k; ++i) {
        std::vector<double> up = beta, down = beta;
        up[i] += h[i], down[i] -= h[i];
        // The signs are those of a second difference reversed, so this is the negative second
        // derivative, positive at a maximum. The mixed terms below are reversed in the same way.
        hess(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i)) = (2 * l0 - ell(up) - ell(down)) / (h[i] * h[i]);
        for (std::size_t j = 0; j < i; ++j) {
            const double v = (-shifted(i, 1, j, 1) + shifted(i, 1, j, -1) + shifted(i, -1, j, 1) - shifted(i, -1, j, -1)) /
                             (4 * h[i] * h[j]);
            hess(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)) = v;
            hess(static_cast<std::int64_t>(j), static_cast<std::int64_t>(i)) = v;
        }
    }
    std::vector<std::optional<double>> se(k);
    for (double v : hess.data())
        if (!std::isfinite(v)) return se;
    // A matrix that can't be inverted leaves `se` empty, since nothing has been stored yet.
    try {
        const Matrix inv = LinearAlgebra::inverse(hess);
        for (std::size_t i = 0; i < k; ++i) {
            const double v = inv(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i));
            // Where the surface isn't a proper maximum, a variance can come out negative; that
            // parameter gets no standard error.
            if (v > 0) se[i] = std::sqrt(v);
        }
    } catch (const StatError&) {
    }
    return se;
}

}  // namespace

double logLikelihood(std::span<const double> y, const Order& order, const Parameters& parameters) {
    return evaluate(y, order, parameters).logLikelihood;
}

ARIMAFit fit(std::span<const double> y, const Order& order, std::optional<bool> includeMean,
             const std::optional<Parameters>& fixed, const Platform::TaskContext& context) {
    // Given parameters are evaluated as they stand. `includeMean` plays no part then: the mean is
    // used if the parameters hold one.
    if (fixed) return evaluate(y, order, *fixed);
    if (order.p < 0 || order.q < 0 || order.d < 0 || order.d > 3)
        throw StatError::invalidInput("ARIMA order must have p, q ≥ 0 and 0 ≤ d ≤ 3");
    checkOrderBounds(order);
    for (double v : y)
        if (!std::isfinite(v)) throw StatError::invalidInput("series contains non-finite values");
    // The likelihood sums squared innovations: a series whose squares leave the range of doubles is refused
    // rather than fitted to an infinite or vanishing variance.
    if (!Scaling::squaresFit(Scaling::exponent(y))) throw StatError::invalidInput(Scaling::outOfRangeMessage);
    const std::vector<double> w = TimeSeries::difference(y, 1, order.d);
    const auto m = static_cast<std::int64_t>(w.size());
    // Unless the caller decides, a mean is estimated only for an undifferenced series.
    const bool withMean = includeMean.value_or(order.d == 0);
    const std::int64_t k0 = order.p + order.q + (withMean ? 1 : 0);
    // The requirement applies to the length after differencing and grows with the model:
    // ARIMA(2,0,2) with a mean has k0 = 5 and needs 2 + 2·6 = 14 values, while small models need
    // 10.
    if (m < std::max<std::int64_t>(10, std::max(order.p, order.q) + 2 * (k0 + 1)))
        throw StatError::insufficientData("too few observations for ARIMA(" + std::to_string(order.p) + "," +
                                          std::to_string(order.d) + "," + std::to_string(order.q) + ")");
    const double wbar = Descriptive::mean(w);
    // The spread is the unit in which the search moves the mean, so that this coordinate is
    // comparable in size with the others. The floor keeps the unit above zero for a constant
    // series.
    const double s = std::max(1e-300, std::sqrt(Descriptive::sumSquaredDeviations(w) / static_cast<double>(m)));
    const auto o = static_cast<std::size_t>(withMean ? 1 : 0), p = static_cast<std::size_t>(order.p),
               q = static_cast<std::size_t>(order.q);
    // Translates search coordinates into model parameters: first the mean as an offset from the
    // sample mean in units of `s`, if there is one, then p values for the AR part and q for the MA
    // part.
    auto unpack = [&](std::span<const double> x) {
        Split sp{withMean ? wbar + s * x[0] : 0.0, ARMAKalman::stationaryCoefficients(x.subspan(o, p)),
                 ARMAKalman::stationaryCoefficients(x.subspan(o + p, q)), 0};
        // The MA polynomial is written with plus signs where the AR one has minus signs, so the
        // mapping shared by both needs its result negated here.
        for (double& v : sp.ma) v = -v;
        return sp;
    };
    // The negative log-likelihood without its constant, and with sigma2 eliminated: for given
    // coefficients the best variance is the sum of squares over m, so the search has one dimension
    // less. Cancellation is checked at each evaluation.
    auto objective = [&](std::span<const double> x) {
        context.throwIfCancelled();
        const Split sp = unpack(x);
        const auto out = ARMAKalman(sp.ar, sp.ma).filter(centred(w, sp.mu));
        // A zero sum of squares would give a logarithm of minus infinity and pass for a perfect
        // fit.
        if (!out || !(out->sumOfSquares > 0)) return biggest;
        const double f = 0.5 * static_cast<double>(m) * std::log(out->sumOfSquares / static_cast<double>(m)) +
                         0.5 * out->sumOfLogVariances;
        return std::isfinite(f) ? f : biggest;
    };
    // With no coefficients and no mean there is nothing to search, and this empty point goes
    // directly to `unpack`.
    MinimizeResult best{{}, 0, 0, 0, true, "nelder-mead"};
    if (k0 > 0) {
        Minimizer::NelderMeadOptions opt;
        opt.xtol = 1e-9;
        opt.ftol = 1e-11;
        opt.maxIterations = 3000 * k0;
        opt.maxEvaluations = 6000 * k0;
        opt.restarts = 6;
        // The likelihood can have several local optima, so the simplex starts from all 0.1, all
        // −0.3 and alternating ±0.5, and the lowest result is kept.
        for (int start = 0; start < 3; ++start) {
            context.report(start / 3.0, "Maximising the ARIMA likelihood");
            std::vector<double> x0(static_cast<std::size_t>(k0));
            for (std::size_t i = 0; i < x0.size(); ++i) x0[i] = start == 0 ? 0.1 : start == 1 ? -0.3 : (i % 2 == 0 ? 0.5 : -0.5);
            // The mean starts at the sample mean in all three runs.
            if (withMean) x0[0] = 0;
            MinimizeResult r = Minimizer::nelderMead(objective, x0, std::nullopt, opt);
            // The first run is taken unconditionally, because the initial `best.value` of 0 isn't
            // a real objective value and could be lower than all the results.
            if (start == 0 || r.value < best.value) best = std::move(r);
        }
        polish(objective, best);
    }
    const Split sp = unpack(best.x);
    // The search eliminated sigma2, so the filter runs once more at the optimum to recover it from
    // the sum of squares.
    const auto out = ARMAKalman(sp.ar, sp.ma).filter(centred(w, sp.mu));
    if (!out) throw StatError::notConverged("ARIMA likelihood could not be evaluated");
    Parameters prm{sp.ar, sp.ma, withMean ? std::optional(sp.mu) : std::nullopt, out->sumOfSquares / static_cast<double>(m)};
    ARIMAFit f = evaluate(y, order, prm);
    f.standardErrors = standardErrors(w, prm);
    f.estimated = true;
    // This is the simplex's verdict; `polish` moves the point but leaves the flag alone.
    f.converged = best.converged;
    context.report(1.0, "Maximising the ARIMA likelihood");
    return f;
}

}  // namespace Statistics::ARIMA

namespace Statistics {

// An estimate without a standard error gets no statistic, which holds for all of them when the
// parameters were given rather than estimated.
std::vector<std::optional<double>> ARIMAFit::zStatistics() const {
    std::vector<std::optional<double>> z;
    for (std::size_t i = 0; i < estimates.size(); ++i)
        z.push_back(i < standardErrors.size() && standardErrors[i] ? std::optional(estimates[i] / *standardErrors[i])
                                                                   : std::nullopt);
    return z;
}

std::vector<std::optional<double>> ARIMAFit::pValues() const {
    std::vector<std::optional<double>> out;
    // The two-sided normal tail probability is erfc(|z|/√2); z = 1.96 gives about 0.05.
    for (const auto& z : zStatistics()) out.push_back(z ? std::optional(std::erfc(std::fabs(*z) / std::sqrt(2.0))) : std::nullopt);
    return out;
}

ForecastInterval ARIMAFit::forecast(std::int64_t h, double confidence) const {
    if (h < 1) throw StatError::invalidInput("horizon must be ≥ 1");
    if (h > maxForecastHorizon) throw StatError::invalidInput("horizon must be at most 10000");
    if (!(confidence > 0 && confidence < 1)) throw StatError::invalidInput("confidence must be in (0, 1)");
    const ARIMA::ARMAKalman model(parameters.ar, parameters.ma);
    const std::int64_t r = model.stateDimension(), d = static_cast<std::int64_t>(lastLevels.size()), dim = r + d;
    // The stored state is reshaped by index below, so its size must agree with the model rebuilt
    // from the parameters.
    if (static_cast<std::int64_t>(finalState.size()) != r || static_cast<std::int64_t>(finalCovariance.size()) != r * r)
        throw StatError::invalidInput("the fitted state does not match the model order");
    const double mu = parameters.mean.value_or(0);
    // The error of the d-times integrated forecast is the d-fold running sum of the differenced errors; its
    // variance is propagated with the state instead of forming the h × h covariance of the errors.
    Matrix g(dim, dim, 0.0), noise(dim, dim, 0.0), cov(dim, dim, 0.0);
    const auto& t = model.transitionMatrix();
    const auto& qn = model.stateNoiseCovariance();
    for (std::int64_t i = 0; i < r; ++i)
        for (std::int64_t j = 0; j < r; ++j) {
            g(i, j) = t[static_cast<std::size_t>(i * r + j)];
            noise(i, j) = qn[static_cast<std::size_t>(i * r + j)];
            cov(i, j) = finalCovariance[static_cast<std::size_t>(i * r + j)];
        }
    // Appends d running sums to the state. Sum c adds the current ARMA value and the sums 0 to c,
    // so each one accumulates the one before and the last is on the scale of the original series.
    for (std::int64_t c = 0; c < d; ++c) {
        g(r + c, 0) = 1;
        for (std::int64_t e = 0; e <= c; ++e) g(r + c, r + e) = 1;
    }
    const Matrix gt = g.transposed();
    ForecastInterval f;
    f.confidence = confidence;
    // Half of the remaining probability lies in each tail: a confidence of 0.95 gives 0.025 and a
    // z of about 1.96. The intervals reflect the innovations and the state, not the uncertainty of
    // the estimated parameters.
    const double z = SpecialFunctions::normalQuantileUpper((1 - confidence) / 2);
    std::vector<double> a = finalState;
    std::vector<double> sums(static_cast<std::size_t>(d), 0.0);  // running sums of the means, one per level
    for (std::int64_t k = 0; k < h; ++k) {
        double mean = a[0] + mu;
        // Undoes the differencing from the innermost level outwards. With d = 1, a last level of
        // 10 and forecast differences of 2 and 3, the means are 12 and 15.
        for (std::int64_t c = d - 1; c >= 0; --c) {
            sums[static_cast<std::size_t>(c)] += mean;
            mean = lastLevels[static_cast<std::size_t>(c)] + sums[static_cast<std::size_t>(c)];
        }
        const Matrix next = g * cov * gt;
        // `cov` already describes the state of the step being forecast, so without differencing
        // its first entry is the variance. The running sums take in this step's value only through
        // the transition, so with differencing the variance is read from `next`.
        const double var = d == 0 ? cov(0, 0) : next(dim - 1, dim - 1);
        cov = next + noise;
        a = model.transition(a);
        // The propagated variance is in units of sigma2. Rounding can leave it slightly negative,
        // which is raised to 0, while a NaN is passed on to the result.
        const double se = std::sqrt(parameters.sigma2 * (std::isnan(var) ? var : std::max(var, 0.0)));
        f.horizon.push_back(k + 1);
        f.mean.push_back(mean);
        f.standardError.push_back(se);
        f.lower.push_back(mean - z * se);
        f.upper.push_back(mean + z * se);
    }
    return f;
}

}  // namespace Statistics
