/*
 * Fits parameters by lowering a sum of squared residuals with damped normal-equation steps, then
 * reports the estimates with their uncertainty. One working point carries parameters, residuals,
 * sum of squares and derivatives; each attempt builds a second point that either replaces it or is
 * dropped while the damping rises. Derivatives come from the caller's Jacobian or from finite
 * differences, and residual calls pass through one counter. Each normal return goes through a
 * common closing step that derives the covariance from the Jacobian of the returned point. Curve
 * fitting wraps a model and its observations as residuals, and results convert to a table or JSON.
 */
#include "Statistics/Optimization/LeastSquares.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/LinearAlgebra.hpp"
#include "Statistics/Core/Report.hpp"

namespace Statistics::LeastSquares {

std::string_view toString(JacobianMethod m) { return m == JacobianMethod::forward ? "forward" : "central"; }

// Matches the exact names that toString writes; other text, the empty string included, gives
// nullopt.
std::optional<JacobianMethod> jacobianMethodFromString(std::string_view raw) {
    if (raw == "forward") return JacobianMethod::forward;
    if (raw == "central") return JacobianMethod::central;
    return std::nullopt;
}

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

double sumSquares(const std::vector<double>& r) {
    double s = 0;
    for (double v : r) s += v * v;
    return s;
}

double maxAbs(const std::vector<double>& g) {
    double m = 0;
    for (double v : g)
        if (std::fabs(v) > m) m = std::fabs(v);
    return m;
}

double norm(const std::vector<double>& v) { return std::sqrt(sumSquares(v)); }

// Holds references to the caller's functions, so it must not outlive the call that created it. m
// stays 0 until the first residual vector is known and must be set before jacobianAt, which checks
// sizes against it.
struct Problem {
    const Residuals& f;
    const std::optional<Jacobian>& jac;
    JacobianMethod method;
    std::size_t m = 0;
    std::int64_t evaluations = 0;

    // Counts before calling, so an evaluation that throws is still included. Finite-difference
    // calls are counted here too, calls of an analytic Jacobian are not.
    std::vector<double> eval(std::span<const double> theta) {
        ++evaluations;
        return f(theta);
    }

    // r must be the residuals at theta: forward differences use them as the base value. A Jacobian
    // then costs n evaluations, against 2n with central differences.
    Matrix jacobianAt(const std::vector<double>& theta, const std::vector<double>& r) {
        const auto n = static_cast<std::int64_t>(theta.size()), mm = static_cast<std::int64_t>(m);
        if (jac) {
            Matrix j = (*jac)(theta);
            if (j.rows() != mm || j.cols() != n)
                throw StatError::invalidInput("Jacobian must be " + std::to_string(m) + " × " + std::to_string(n));
            return j;
        }
        Matrix j(mm, n, 0.0);
        for (std::int64_t c = 0; c < n; ++c) {
            const double t = theta[static_cast<std::size_t>(c)];
            // The step scales with the parameter, and the floor keeps it non-zero at t = 0. For t
            // = 2 the forward step is about 2.98e-8 and the central one about 1.21e-5 on each
            // side.
            const double base = std::max(1e-8, std::fabs(t));
            std::vector<double> plus = theta, minus = theta;
            if (method == JacobianMethod::forward) {
                // The square root of the double epsilon balances truncation against rounding error
                // in a one-sided difference.
                plus[static_cast<std::size_t>(c)] = t + base * 1.4901161193847656e-8;
                const auto rp = eval(plus);
                if (rp.size() != m) throw StatError::invalidInput("residual count changed");
                // t + step is rounded when stored, so the divisor is the distance really moved,
                // not the one asked for.
                const double h = plus[static_cast<std::size_t>(c)] - t;
                for (std::int64_t i = 0; i < mm; ++i) j(i, c) = (rp[static_cast<std::size_t>(i)] - r[static_cast<std::size_t>(i)]) / h;
            } else {
                // The cube root of epsilon suits the central formula, whose truncation error falls
                // with h² instead of h.
                const double h = base * 6.055454452393344e-6;
                plus[static_cast<std::size_t>(c)] = t + h;
                minus[static_cast<std::size_t>(c)] = t - h;
                const auto rp = eval(plus);
                if (rp.size() != m) throw StatError::invalidInput("residual count changed");
                const auto rm = eval(minus);
                if (rm.size() != m) throw StatError::invalidInput("residual count changed");
                const double width = plus[static_cast<std::size_t>(c)] - minus[static_cast<std::size_t>(c)];
                for (std::int64_t i = 0; i < mm; ++i)
                    j(i, c) = (rp[static_cast<std::size_t>(i)] - rm[static_cast<std::size_t>(i)]) / width;
            }
        }
        return j;
    }
};

// theta, r and s come from one evaluation; j, a = JᵀJ and g = Jᵀr are added by linearise only for
// the start and accepted points, so a rejected trial costs no Jacobian. g is half the gradient of
// s.
struct Point {
    std::vector<double> theta, r;
    double s = 0;
    Matrix j, a;
    std::vector<double> g;
};

void linearise(Point& p, Problem& prob) {
    p.j = prob.jacobianAt(p.theta, p.r);
    p.a = p.j.gram();
    p.g = p.j.transposed() * p.r;
}

// cov = σ² V diag(1/s²) Vᵀ from the SVD of J: the condition of J, not of JᵀJ, governs its accuracy.
std::optional<Matrix> covarianceFromJacobian(const Matrix& j, double variance) {
    try {
        const auto svd = LinearAlgebra::svd(j);
        const auto n = j.cols();
        if (static_cast<std::int64_t>(svd.s.size()) < n) return std::nullopt;
        const double largest = svd.s.front();
        // Takes the first singular value as the largest and the last as the smallest, so their
        // descending order matters. The negated comparisons also reject NaN. With a largest value
        // of 100 the limit is 1e-11, and a smallest of 1e-12 is refused.
        if (!(largest > 0) || !(svd.s.back() >= 1e-13 * largest)) return std::nullopt;
        Matrix c(n, n, 0.0);
        for (std::int64_t a = 0; a < n; ++a)
            for (std::int64_t b = 0; b < n; ++b) {
                double sum = 0;
                for (std::int64_t k = 0; k < n; ++k) {
                    const double sk = svd.s[static_cast<std::size_t>(k)];
                    sum += svd.vt(k, a) * svd.vt(k, b) / (sk * sk);
                }
                c(a, b) = sum * variance;
            }
        // Squaring a tiny singular value can underflow to 0 and the products can overflow, so the
        // finished matrix is checked as a whole.
        for (double v : c.data())
            if (!std::isfinite(v)) return std::nullopt;
        return c;
    } catch (const StatError&) {
        // A failed decomposition costs only the uncertainty figures; the fitted parameters are
        // still returned.
        return std::nullopt;
    }
}

// Takes the point by value and moves its vectors out at the end, so sizes, covariance and gradient
// norm have to be read before that.
LeastSquaresResult finish(Point p, std::int64_t k, std::int64_t evaluations, bool converged, std::string termination) {
    LeastSquaresResult out;
    const auto m = static_cast<std::int64_t>(p.r.size()), n = static_cast<std::int64_t>(p.theta.size());
    out.degreesOfFreedom = m - n;
    // With m <= n nothing is left to estimate the noise: the variance is NaN, and covariance and
    // standard errors stay empty. For 10 residuals, 3 parameters and s = 14 it is 14 / 7 = 2.
    out.residualVariance = m > n ? p.s / static_cast<double>(m - n) : nan;
    if (m > n) {
        out.covariance = covarianceFromJacobian(p.j, out.residualVariance);
        if (out.covariance) {
            std::vector<double> se;
            for (std::int64_t i = 0; i < n; ++i) se.push_back(std::sqrt(std::max((*out.covariance)(i, i), 0.0)));
            out.standardErrors = std::move(se);
        }
    }
    out.gradientNorm = maxAbs(p.g);
    out.parameters = std::move(p.theta);
    out.residuals = std::move(p.r);
    out.sumOfSquares = p.s;
    out.iterations = k;
    out.functionEvaluations = evaluations;
    out.converged = converged;
    out.termination = std::move(termination);
    return out;
}

}  // namespace

// Each pass solves (A + mu·D)·delta = −g and tries theta + delta. A large mu gives short steps
// near scaled steepest descent, a small one approaches Gauss–Newton. Exceptions from the residual
// function escape at the start and during differencing, but at a trial point they only reject the
// step.
LeastSquaresResult levenbergMarquardt(const Residuals& residuals, std::vector<double> start,
                                      const std::optional<Jacobian>& jacobian, const Options& o) {
    if (start.empty()) throw StatError::invalidInput("at least one parameter is required");
    Problem prob{residuals, jacobian, o.jacobian};
    Point p;
    p.theta = std::move(start);
    p.r = prob.eval(p.theta);
    if (p.r.empty() || !std::all_of(p.r.begin(), p.r.end(), [](double v) { return std::isfinite(v); }))
        throw StatError::invalidInput("residuals are not finite at the starting point");
    prob.m = p.r.size();
    p.s = sumSquares(p.r);
    linearise(p, prob);
    if (o.gradientTolerance >= maxAbs(p.g)) return finish(std::move(p), 0, prob.evaluations, true, "gradient");

    const auto n = static_cast<std::int64_t>(p.theta.size());
    double largest = -inf;
    // Carries a NaN through by hand, because std::max would drop it when its comparison comes out
    // false. mu then becomes NaN as well.
    for (std::int64_t j = 0; j < n; ++j) largest = std::isnan(p.a(j, j)) || std::isnan(largest) ? nan : std::max(largest, p.a(j, j));
    double mu = o.initialDamping * (std::isnan(largest) ? nan : std::max(1e-12, largest));
    double nu = 2;
    std::int64_t k = 0;
    while (true) {
        if (k >= o.maxIterations) return finish(std::move(p), k, prob.evaluations, false, "max iterations");
        ++k;
        std::vector<double> d(static_cast<std::size_t>(n));
        Matrix b = p.a;
        for (std::int64_t j = 0; j < n; ++j) {
            // Damping in proportion to the diagonal makes the step less dependent on parameter
            // units. The floor covers a parameter the residuals do not react to: its row in JᵀJ is
            // all zero and would leave b singular.
            d[static_cast<std::size_t>(j)] = std::max(1e-12, p.a(j, j));
            b(j, j) = p.a(j, j) + mu * d[static_cast<std::size_t>(j)];
        }
        std::vector<double> minusG(p.g.size());
        for (std::size_t j = 0; j < p.g.size(); ++j) minusG[j] = -p.g[j];
        std::vector<double> delta;
        bool ok = true;
        // A singular system or a non-finite step is treated as a rejected attempt and falls
        // through to the stronger damping below.
        try {
            delta = LinearAlgebra::solve(b, minusG);
            ok = std::all_of(delta.begin(), delta.end(), [](double v) { return std::isfinite(v); });
        } catch (const StatError&) {
            ok = false;
        }
        if (ok) {
            // With |theta| = 10 and a tolerance of 1e-12, a step of about 1e-11 or less stops the
            // run. The trial is not evaluated, so p is returned unchanged.
            if ((norm(p.theta) + o.stepTolerance) * o.stepTolerance >= norm(delta))
                return finish(std::move(p), k, prob.evaluations, true, "step");
            Point t;
            t.theta = p.theta;
            for (std::size_t j = 0; j < delta.size(); ++j) t.theta[j] += delta[j];
            // A trial may leave the model's domain. An exception, a changed residual count or a
            // non-finite residual leads to s = inf, which the acceptance test refuses.
            try {
                t.r = prob.eval(t.theta);
            } catch (...) {
                t.r.clear();
            }
            const bool usable = t.r.size() == prob.m &&
                                std::all_of(t.r.begin(), t.r.end(), [](double v) { return std::isfinite(v); });
            t.s = usable ? sumSquares(t.r) : inf;
            double predicted = 0;
            // Decrease of the sum of squares promised by the linearised residuals: putting the
            // solved equation into −2gᵀδ − δᵀAδ leaves this form. rho is therefore 1, up to
            // rounding, when the residuals are linear.
            for (std::size_t j = 0; j < delta.size(); ++j) predicted += (d[j] * mu * delta[j] - p.g[j]) * delta[j];
            const double rho = (p.s - t.s) / predicted;
            if (predicted > 0 && rho > 0 && std::isfinite(t.s)) {
                // Has to precede both exits below, since finish reads the Jacobian and gradient of
                // t.
                linearise(t, prob);
                if (o.gradientTolerance >= maxAbs(t.g)) return finish(std::move(t), k, prob.evaluations, true, "gradient");
                if (p.s - t.s <= o.reductionTolerance * p.s)
                    return finish(std::move(t), k, prob.evaluations, true, "reduction");
                // rho = 1 cuts mu to a third, rho = 0.5 leaves it unchanged, and rho = 0.1
                // multiplies it by 1.512.
                const double cube = std::pow(2 * rho - 1, 3);
                mu *= std::isnan(cube) ? 1.0 / 3 : std::max(1.0 / 3, 1 - cube);
                nu = 2;
                p = std::move(t);
                continue;
            }
        }
        // Stops before repeated rejections push mu to infinity, under the same label as the
        // iteration limit although k may be lower. A NaN mu ends here too.
        if (!std::isfinite(mu * nu)) return finish(std::move(p), k, prob.evaluations, false, "max iterations");
        // nu doubles as well, so three rejections in a row multiply mu by 2, 4 and 8, 64-fold
        // together. An accepted step resets nu.
        mu *= nu;
        nu *= 2;
    }
}

LeastSquaresResult curveFit(const std::function<double(double, std::span<const double>)>& model,
                            const std::vector<double>& x, const std::vector<double>& y, std::vector<double> start,
                            const std::optional<std::vector<double>>& weights, const Options& options) {
    if (x.empty() || x.size() != y.size()) throw StatError::invalidInput("x and y must have the same non-zero length");
    if (weights && weights->size() != x.size()) throw StatError::invalidInput("one weight per observation is required");
    auto r = [&](std::span<const double> theta) {
        std::vector<double> out(x.size());
        // The weight acts before squaring: with weight 0.5 a miss of 4 becomes 2 and adds 4 to the
        // sum instead of 16. To weight by known variances, pass 1/σ, not 1/σ².
        for (std::size_t i = 0; i < x.size(); ++i) out[i] = (model(x[i], theta) - y[i]) * (weights ? (*weights)[i] : 1.0);
        return out;
    };
    return levenbergMarquardt(r, std::move(start), std::nullopt, options);
}

}  // namespace Statistics::LeastSquares

namespace Statistics {

Table LeastSquaresResult::table() const {
    using Report::row;
    Table t;
    t.push_back(row("Method", "Levenberg–Marquardt least squares"));
    t.push_back(row("Converged", (converged ? "yes (" : "no (") + termination + ")"));
    t.push_back(row("Iterations", iterations));
    t.push_back(row("Sum of squares", sumOfSquares));
    t.push_back(row("Residual variance", residualVariance));
    t.push_back(row("Degrees of freedom", degreesOfFreedom));
    t.push_back({Report::text("Parameter"), Report::text("Estimate"), Report::text("Std. error")});
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // The parameter's row appears even without an error estimate. The index check also covers
        // a result filled by hand with too few standard errors.
        const std::optional<double> se =
            standardErrors && i < standardErrors->size() ? std::optional((*standardErrors)[i]) : std::nullopt;
        t.push_back({Report::text("b" + std::to_string(i + 1)), Report::num(parameters[i]), Report::num(se)});
    }
    return Report::rectangular(std::move(t));
}

// Floating-point fields go through JsonNumber because residualVariance can be NaN, which JSON has
// no literal for. An absent covariance or error list leaves out its key.
void to_json(nlohmann::ordered_json& j, const LeastSquaresResult& r) {
    using JsonNumber::encodeNumber;
    j = nlohmann::ordered_json::object();
    j["parameters"] = JsonNumber::encodeNumbers(r.parameters);
    j["residuals"] = JsonNumber::encodeNumbers(r.residuals);
    j["sumOfSquares"] = encodeNumber(r.sumOfSquares);
    j["degreesOfFreedom"] = r.degreesOfFreedom;
    j["residualVariance"] = encodeNumber(r.residualVariance);
    if (r.covariance) j["covariance"] = *r.covariance;
    if (r.standardErrors) j["standardErrors"] = JsonNumber::encodeNumbers(*r.standardErrors);
    j["gradientNorm"] = encodeNumber(r.gradientNorm);
    j["iterations"] = r.iterations;
    j["functionEvaluations"] = r.functionEvaluations;
    j["converged"] = r.converged;
    j["termination"] = r.termination;
}

void from_json(const nlohmann::ordered_json& j, LeastSquaresResult& r) {
    using namespace Platform::Json;
    r.parameters = JsonNumber::decodeNumbers(member(j, "parameters"));
    r.residuals = JsonNumber::decodeNumbers(member(j, "residuals"));
    r.sumOfSquares = JsonNumber::decodeNumber(member(j, "sumOfSquares"));
    r.degreesOfFreedom = getInteger(member(j, "degreesOfFreedom"));
    r.residualVariance = JsonNumber::decodeNumber(member(j, "residualVariance"));
    const auto* c = optionalMember(j, "covariance");
    r.covariance = c ? std::optional(c->get<Matrix>()) : std::nullopt;
    const auto* se = optionalMember(j, "standardErrors");
    r.standardErrors = se ? std::optional(JsonNumber::decodeNumbers(*se)) : std::nullopt;
    r.gradientNorm = JsonNumber::decodeNumber(member(j, "gradientNorm"));
    r.iterations = getInteger(member(j, "iterations"));
    r.functionEvaluations = getInteger(member(j, "functionEvaluations"));
    r.converged = getBool(member(j, "converged"));
    r.termination = getString(member(j, "termination"));
    const auto n = static_cast<std::int64_t>(r.parameters.size());
    // Runs last because n comes from the decoded parameters: a 2 x 2 covariance beside three
    // parameters is refused.
    if (r.covariance.has_value() != r.standardErrors.has_value() ||
        (r.covariance && (r.covariance->rows() != n || r.covariance->cols() != n)) ||
        (r.standardErrors && static_cast<std::int64_t>(r.standardErrors->size()) != n))
        fail("A least-squares result holds an n x n covariance and n standard errors, or neither.");
}

}  // namespace Statistics
