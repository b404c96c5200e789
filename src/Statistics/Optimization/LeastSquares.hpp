#pragma once

// Nonlinear least squares by a damped Gauss–Newton (Levenberg–Marquardt) iteration, on any residual
// function with an analytic or finite-difference Jacobian, and a curve fit of observation pairs. Exhausted
// attempts end the run normally with converged false. The covariance of the estimates comes from the
// singular values of the final Jacobian (never from inverting JᵀJ, which squares the condition number), and
// is left out when the smallest singular value is below 1e-13 of the largest.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct LeastSquaresResult : TableReport {
    std::vector<double> parameters;
    std::vector<double> residuals;
    double sumOfSquares = 0;
    std::int64_t degreesOfFreedom = 0;
    double residualVariance = 0;
    std::optional<Matrix> covariance;
    std::optional<std::vector<double>> standardErrors;
    double gradientNorm = 0;
    std::int64_t iterations = 0;
    std::int64_t functionEvaluations = 0;
    bool converged = false;
    std::string termination;  // "gradient", "step", "reduction" or "max iterations"

    Table table() const override;
    bool operator==(const LeastSquaresResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const LeastSquaresResult& r);
// Also checks the shapes: a covariance is n x n, standard errors n long, present together.
void from_json(const nlohmann::ordered_json& j, LeastSquaresResult& r);

}  // namespace Statistics

namespace Statistics::LeastSquares {

enum class JacobianMethod : std::uint8_t { forward, central };
std::string_view toString(JacobianMethod m);
std::optional<JacobianMethod> jacobianMethodFromString(std::string_view raw);

struct Options {
    std::int64_t maxIterations = 500;
    double gradientTolerance = 1e-10;
    double stepTolerance = 1e-12;
    double reductionTolerance = 1e-14;
    JacobianMethod jacobian = JacobianMethod::central;
    double initialDamping = 0.001;
    bool operator==(const Options&) const = default;
};

using Residuals = std::function<std::vector<double>(std::span<const double>)>;
using Jacobian = std::function<Matrix(std::span<const double>)>;

// Throws invalidInput "at least one parameter is required", "residuals are not finite at the starting
// point", "Jacobian must be M × N", "residual count changed"; errors of the callables pass through.
LeastSquaresResult levenbergMarquardt(const Residuals& residuals, std::vector<double> start,
                                      const std::optional<Jacobian>& jacobian, const Options& options = {});
// Residual i is (model(x[i], θ) − y[i]) · w[i]. Throws "x and y must have the same non-zero length" and
// "one weight per observation is required".
LeastSquaresResult curveFit(const std::function<double(double, std::span<const double>)>& model,
                            const std::vector<double>& x, const std::vector<double>& y, std::vector<double> start,
                            const std::optional<std::vector<double>>& weights, const Options& options = {});

}  // namespace Statistics::LeastSquares
