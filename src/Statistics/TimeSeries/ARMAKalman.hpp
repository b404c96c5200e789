#pragma once

// A zero-mean ARMA(p, q) process in state-space form (state dimension r = max(p, q + 1), companion
// transition, no observation noise) and its Kalman filter: innovations, their variances (in units of σ²),
// the two sums of the exact Gaussian likelihood and the predicted state after the last observation. Nothing
// throws: a non-stationary AR part or a non-positive innovation variance gives an absent result.
//
// The stationary covariance solves P = T P Tᵀ + R Rᵀ. Up to r = 8 by the dense Kronecker system (r²
// equations); above, where that costs r⁶, by the doubling iteration P ← P + A P Aᵀ, A ← A², O(r³) per step
// and quadratically convergent for a stationary T (agreeing with the dense solve to about 1e-12).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Statistics::ARIMA {

class ARMAKalman {
  public:
    struct Output {
        std::vector<double> residuals;
        std::vector<double> variances;
        std::vector<double> finalState;
        std::vector<double> finalCovariance;
        double sumOfSquares = 0;
        double sumOfLogVariances = 0;
    };

    static constexpr std::int64_t denseLimit = 8;

    ARMAKalman(std::vector<double> ar, std::vector<double> ma);

    const std::vector<double>& ar() const noexcept { return ar_; }
    const std::vector<double>& ma() const noexcept { return ma_; }
    std::int64_t stateDimension() const noexcept { return r_; }
    const std::vector<double>& transitionMatrix() const noexcept { return t_; }
    const std::vector<double>& stateNoiseCovariance() const noexcept { return q_; }

    std::optional<std::vector<double>> stationaryCovariance() const;
    std::optional<Output> filter(std::span<const double> y) const;
    std::vector<double> transition(std::span<const double> a) const;
    std::vector<double> propagate(std::span<const double> p) const;

    // tanh of each value as partial autocorrelations, turned into the coefficients of a stationary AR.
    static std::vector<double> stationaryCoefficients(std::span<const double> u);

  private:
    // transition and propagate into the caller's buffers (r values; r² for work and out).
    void transitionInto(std::span<const double> a, std::span<double> out) const;
    void propagateInto(std::span<const double> p, std::span<double> work, std::span<double> out) const;
    std::optional<std::vector<double>> denseCovariance() const;
    std::optional<std::vector<double>> doublingCovariance() const;
    double phi(std::int64_t i) const { return i < static_cast<std::int64_t>(ar_.size()) ? ar_[static_cast<std::size_t>(i)] : 0.0; }

    std::vector<double> ar_, ma_;
    std::int64_t r_ = 1;
    std::vector<double> t_, q_;
};

}  // namespace Statistics::ARIMA
