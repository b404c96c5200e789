/*
 * Runs the exact Gaussian filter for an ARMA process, with all covariances in units of σ². The
 * constructor turns the coefficients into a transition matrix and a noise covariance, which the
 * other methods only read. A filter run starts from the stationary covariance, found in closed
 * form, by a dense solve or by doubling depending on the state dimension, and then alternates an
 * update with each observation and a one-step prediction. Failures travel back as absent results.
 * A separate static helper maps unconstrained numbers to stationary AR coefficients.
 */
#include "Statistics/TimeSeries/ARMAKalman.hpp"

#include <algorithm>
#include <cmath>

#include "Statistics/Core/LinearAlgebra.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics::ARIMA {

ARMAKalman::ARMAKalman(std::vector<double> ar, std::vector<double> ma) : ar_(std::move(ar)), ma_(std::move(ma)) {
    // The noise vector holds a leading 1 followed by the q MA coefficients, hence q + 1 slots; p =
    // 1, q = 2 gives r = 3.
    r_ = std::max<std::int64_t>({static_cast<std::int64_t>(ar_.size()), static_cast<std::int64_t>(ma_.size()) + 1, 1});
    const auto r = static_cast<std::size_t>(r_);
    t_.assign(r * r, 0.0);
    // AR coefficients fill the first column and ones sit just above the diagonal. With ar = {0.5}
    // and ma = {0.4}, T is [0.5 1; 0 0], the noise vector is (1, 0.4) and Q is [1 0.4; 0.4 0.16].
    // transitionInto and propagateInto hard-code this shape, so it cannot change here alone.
    for (std::size_t i = 0; i < r; ++i) {
        if (i < ar_.size()) t_[i * r] = ar_[i];
        if (i + 1 < r) t_[i * r + i + 1] = 1;
    }
    std::vector<double> rv(r, 0.0);
    rv[0] = 1;
    for (std::size_t i = 0; i < ma_.size(); ++i) rv[i + 1] = ma_[i];
    q_.assign(r * r, 0.0);
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < r; ++j) q_[i * r + j] = rv[i] * rv[j];
}

std::optional<std::vector<double>> ARMAKalman::stationaryCovariance() const {
    if (r_ == 1) {
        const double a = ar_.empty() ? 0.0 : ar_[0];
        // Written as a negated comparison so that a NaN coefficient is rejected too. For a = 0.5
        // the variance is 1 / 0.75 ≈ 1.333.
        if (!(1 - a * a > 0)) return std::nullopt;
        return std::vector<double>{1 / (1 - a * a)};
    }
    auto p = r_ <= denseLimit ? denseCovariance() : doublingCovariance();
    if (!p) return std::nullopt;
    const auto r = static_cast<std::size_t>(r_);
    for (double v : *p)
        if (!std::isfinite(v)) return std::nullopt;
    // The linear equations can have a finite solution even when T is not stationary, so a variance
    // that is not positive also counts as failure.
    for (std::size_t j = 0; j < r; ++j)
        if (!((*p)[j * r + j] > 0)) return std::nullopt;
    return p;
}

// Treats P as a vector with entry (i, j) at i * r + j and solves (I − T ⊗ T) P = Q. At r = 8 that
// is 64 unknowns and a 64 by 64 matrix.
std::optional<std::vector<double>> ARMAKalman::denseCovariance() const {
    const std::int64_t r = r_, rr = r * r;
    Matrix m(rr, rr, 0.0);
    for (std::int64_t i = 0; i < r; ++i)
        for (std::int64_t j = 0; j < r; ++j)
            for (std::int64_t k = 0; k < r; ++k)
                for (std::int64_t l = 0; l < r; ++l)
                    m(i * r + j, k * r + l) = (i * r + j == k * r + l ? 1.0 : 0.0) -
                                              t_[static_cast<std::size_t>(i * r + k)] * t_[static_cast<std::size_t>(j * r + l)];
    try {
        return LinearAlgebra::solve(m, Matrix(rr, 1, q_)).data();
    } catch (const StatError&) {
        // A unit root makes the system singular; an error from the solver becomes an absent
        // result, so callers need no exception handling.
        return std::nullopt;
    }
}

std::optional<std::vector<double>> ARMAKalman::doublingCovariance() const {
    // P_{k+1} = P_k + A_k P_k A_kᵀ with A_{k+1} = A_k²: after k steps P holds Σ_{j < 2^k} T^j Q T^jᵀ.
    const auto r = static_cast<std::int64_t>(r_);
    Matrix a(r, r, t_), p(r, r, q_);
    for (int step = 0; step < 100; ++step) {
        const Matrix add = (a * p) * a.transposed();
        double change = 0, size = 0;
        for (std::size_t k = 0; k < add.data().size(); ++k) {
            change = std::max(change, std::fabs(add.data()[k]));
            size = std::max(size, std::fabs(p.data()[k] + add.data()[k]));
        }
        p = p + add;
        if (!std::isfinite(size) || size > 1e150) return std::nullopt;  // a non-stationary T only grows
        // Stops once the largest addition is below double rounding relative to the largest entry
        // of P.
        if (change <= 1e-17 * size) return p.data();
        // Squared only after this step's addition used it. In the scalar case T = 0.5, Q = 1, P
        // goes 1, 1.25, 1.328125 towards 1.3333.
        a = a * a;
    }
    return std::nullopt;
}

// Uses the companion shape to cost O(r) instead of a full matrix product. out must not overlap a,
// because a[0] is read again after out[0] is written.
void ARMAKalman::transitionInto(std::span<const double> a, std::span<double> out) const {
    const auto r = static_cast<std::size_t>(r_);
    for (std::size_t i = 0; i < r; ++i)
        out[i] = phi(static_cast<std::int64_t>(i)) * a[0] + (i + 1 < r ? a[i + 1] : 0.0);
}

// Computes T P Tᵀ + Q in O(r²): the first pass puts T P into work, the second applies Tᵀ from the
// right and adds Q. The three buffers must be distinct.
void ARMAKalman::propagateInto(std::span<const double> p, std::span<double> work,
                               std::span<double> out) const {
    const auto r = static_cast<std::size_t>(r_);
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < r; ++j)
            work[i * r + j] =
                phi(static_cast<std::int64_t>(i)) * p[j] + (i + 1 < r ? p[(i + 1) * r + j] : 0.0);
    for (std::size_t k = 0; k < r; ++k)
        for (std::size_t j = 0; j < r; ++j)
            out[k * r + j] = q_[k * r + j] + work[k * r] * phi(static_cast<std::int64_t>(j)) +
                             (j + 1 < r ? work[k * r + j + 1] : 0.0);
}

std::vector<double> ARMAKalman::transition(std::span<const double> a) const {
    std::vector<double> out(static_cast<std::size_t>(r_));
    transitionInto(a, out);
    return out;
}

std::vector<double> ARMAKalman::propagate(std::span<const double> p) const {
    const auto rr = static_cast<std::size_t>(r_ * r_);
    std::vector<double> work(rr), out(rr);
    propagateInto(p, work, out);
    return out;
}

// For ar = {0.5} and y = {2, 1}, the first step has f ≈ 1.333, v = 2 and gain 1, so the updated
// variance is 0 and the prediction is 1 with variance 1; the second innovation is then 0.
std::optional<ARMAKalman::Output> ARMAKalman::filter(std::span<const double> y) const {
    auto p0 = stationaryCovariance();
    if (!p0) return std::nullopt;
    const auto r = static_cast<std::size_t>(r_);
    // The state and its covariance alternate between two buffers each, so that no step allocates.
    std::vector<double> p = std::move(*p0), a(r, 0.0), k(r), nextA(r), nextP(r * r), work(r * r);
    Output out;
    out.residuals.reserve(y.size());
    out.variances.reserve(y.size());
    for (double yt : y) {
        const double f = p[0];
        // f is a divisor and goes into a logarithm below; the negated test also stops on NaN.
        if (!(f > 0) || !std::isfinite(f)) return std::nullopt;
        const double v = yt - a[0];
        out.residuals.push_back(v);
        out.variances.push_back(f);
        // The whole gain is taken before the update, which overwrites the column of p it is read
        // from.
        for (std::size_t j = 0; j < r; ++j) k[j] = p[j * r] / f;
        for (std::size_t j = 0; j < r; ++j) {
            a[j] += k[j] * v;
            for (std::size_t l = 0; l < r; ++l) p[j * r + l] -= k[j] * k[l] * f;
        }
        transitionInto(a, nextA);
        propagateInto(p, work, nextP);
        a.swap(nextA);
        p.swap(nextP);
        out.sumOfSquares += v * v / f;
        out.sumOfLogVariances += std::log(f);
    }
    // The loop ends with a prediction, so these describe the step after the last observation. For
    // empty y they are the zero state and the stationary covariance.
    out.finalState = std::move(a);
    out.finalCovariance = std::move(p);
    return out;
}

// Durbin–Levinson recursion: each pass extends an AR of order i by one partial autocorrelation c.
// Partial autocorrelations 0.5 and 0.2 give {0.5}, then {0.5 − 0.5 · 0.2, 0.2} = {0.4, 0.2}. Empty
// input gives an empty result.
std::vector<double> ARMAKalman::stationaryCoefficients(std::span<const double> u) {
    std::vector<double> phi;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const double c = std::tanh(u[i]);
        // A fresh vector is needed because each new coefficient reads two old ones, from opposite
        // ends of phi.
        std::vector<double> next(i + 1);
        for (std::size_t j = 0; j < i; ++j) next[j] = phi[j] - phi[i - 1 - j] * c;
        next[i] = c;
        phi = std::move(next);
    }
    return phi;
}

}  // namespace Statistics::ARIMA
