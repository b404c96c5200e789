/*
 * Finds portfolios of least variance, either in closed form with weights of any sign or with
 * weights kept at zero or above by an active-set solver. The closed forms come from solving the
 * covariance matrix against a vector of ones, the returns or the excess returns. The long-only
 * functions hand solveNonNegativeQP a start that already meets the constraints. Each portfolio is
 * built by point, which derives its return, variance and volatility from the weights. Both
 * frontier functions begin at the minimum-variance return and raise the target in equal steps.
 */
#include "FinanceModels/Portfolio/MeanVariance.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "FinanceModels/Portfolio/PortfolioAnalytics.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/LinearAlgebra.hpp"
#include "Statistics/Core/Report.hpp"

namespace FinanceModels::MeanVariance {

using Statistics::StatError;

namespace {

// Bounds the work of both frontier functions, which solve a separate portfolio problem for nearly
// every point.
constexpr std::int64_t maxPoints = 10000;

// The other functions index weights, returns and matrix by mu.size(), so the shapes must agree
// before any of them runs. Only shapes are compared here, not the values in the matrix.
void check(const Returns& mu, const Matrix& cov) {
    const auto n = static_cast<std::int64_t>(mu.size());
    if (n < 2 || cov.rows() != n || cov.cols() != n)
        throw StatError::invalidInput("need ≥ 2 assets and a square covariance matrix of matching size");
}

FrontierPoint point(const std::vector<double>& w, const Returns& mu, const Matrix& cov) {
    double v = PortfolioAnalytics::portfolioVariance(w, cov);
    // Rounding can leave a variance just below zero, whose square root would be NaN. The negated
    // test sends a NaN variance to 0 as well.
    if (!(v >= 0)) v = 0;
    return {PortfolioAnalytics::portfolioReturn(w, mu), v, std::sqrt(v), w};
}

// With S the covariance matrix, holds S⁻¹1 and S⁻¹μ together with a = 1ᵀS⁻¹1, b = 1ᵀS⁻¹μ and c =
// μᵀS⁻¹μ. The closed-form weights are built from these alone.
struct Constants {
    std::vector<double> sInvOne, sInvMu;
    double a = 0, b = 0, c = 0;
};

Constants constants(const Returns& mu, const Matrix& cov) {
    check(mu, cov);
    Constants k;
    // Solving two linear systems gives the products with the inverse without forming the inverse
    // itself.
    k.sInvOne = Statistics::LinearAlgebra::solve(cov, std::vector<double>(mu.size(), 1.0));
    k.sInvMu = Statistics::LinearAlgebra::solve(cov, mu);
    for (std::size_t i = 0; i < mu.size(); ++i) k.a += k.sInvOne[i], k.b += k.sInvMu[i], k.c += mu[i] * k.sInvMu[i];
    return k;
}

std::vector<std::string> names(const std::optional<std::vector<std::string>>& given, std::size_t n) {
    // Given names are used as they are, whatever their number; the default ones count from 1.
    if (given) return *given;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("Asset " + std::to_string(i + 1));
    return out;
}

// min ½ xᵀQx subject to A x = b and x ≥ 0, by a primal active-set method from a feasible start.
std::vector<double> solveNonNegativeQP(const Matrix& q, const std::vector<std::vector<double>>& a, const std::vector<double>& b,
                                       std::vector<double> x) {
    const auto n = static_cast<std::size_t>(q.rows()), m = a.size();
    double s = 0;
    // Dividing the matrix by its largest diagonal entry brings it near the size of the constraint
    // rows, which keeps the linear system balanced. It does not move the minimum, only the
    // multipliers. The floor of 1e-300 avoids a division by zero.
    for (std::size_t i = 0; i < n; ++i) s = std::max(s, std::fabs(q(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i))));
    s = n == 0 ? 1.0 : std::max(1e-300, s);
    std::vector<bool> bound(n, false);
    // Weights that start at zero are held there until the release test below frees them.
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] <= 0) bound[i] = true, x[i] = 0;
    // Rounding could make the active set cycle, so the passes are limited: 4 assets allow 300.
    const std::size_t limit = 50 * n + 100;
    for (std::size_t iteration = 0; iteration < limit; ++iteration) {
        // Each pass solves the problem for the free assets with the equality constraints only. It
        // then either binds a weight that would turn negative, releases a bound one, or returns.
        std::vector<std::size_t> f;
        for (std::size_t i = 0; i < n; ++i)
            if (!bound[i]) f.push_back(i);
        if (f.size() < m) throw StatError::singular("degenerate portfolio problem (fewer free assets than constraints)");
        const std::size_t k = f.size();
        const auto dim = static_cast<std::int64_t>(k + m);
        // The optimality system has the scaled covariance of the free assets at the top left, the
        // constraint rows on both sides and zeros at the bottom right. Its solution lists k
        // weights followed by m multipliers.
        Matrix kkt(dim, dim, 0.0);
        std::vector<double> rhs(k + m, 0.0);
        for (std::size_t r = 0; r < k; ++r) {
            for (std::size_t c = 0; c < k; ++c)
                kkt(static_cast<std::int64_t>(r), static_cast<std::int64_t>(c)) =
                    q(static_cast<std::int64_t>(f[r]), static_cast<std::int64_t>(f[c])) / s;
            for (std::size_t l = 0; l < m; ++l) {
                kkt(static_cast<std::int64_t>(r), static_cast<std::int64_t>(k + l)) = a[l][f[r]];
                kkt(static_cast<std::int64_t>(k + l), static_cast<std::int64_t>(r)) = a[l][f[r]];
            }
        }
        // The first k entries stay zero because the objective has no linear term.
        for (std::size_t l = 0; l < m; ++l) rhs[k + l] = b[l];
        const std::vector<double> sol = Statistics::LinearAlgebra::solve(kkt, rhs);
        std::optional<std::size_t> blocking;
        double tMin = 0;
        for (std::size_t r = 0; r < k; ++r)
            if (sol[r] < -1e-12) {
                // The share of the step at which this weight reaches zero: going from 0.3 towards
                // −0.1 gives 0.3 / 0.4 = 0.75. The smallest share wins, so no other weight passes
                // zero first.
                const double t = x[f[r]] / (x[f[r]] - sol[r]);
                if (!blocking || t < tMin) tMin = t, blocking = r;
            }
        if (blocking) {
            // Both x and the solution meet A x = b, so each point between them does too and the
            // iterate stays feasible.
            for (std::size_t r = 0; r < k; ++r) x[f[r]] = (sol[r] - x[f[r]]) * tMin + x[f[r]];
            // Set to exactly zero, because the step may leave a rounding remainder.
            x[f[*blocking]] = 0;
            bound[f[*blocking]] = true;
            continue;
        }
        // Values between −1e-12 and 0 did not count as blocking and are cut to zero here.
        for (std::size_t r = 0; r < k; ++r) x[f[r]] = sol[r] > 0 ? sol[r] : 0.0;
        const std::vector<double> g = q * x;
        std::optional<std::size_t> release;
        double most = -1e-10;
        for (std::size_t i = 0; i < n; ++i) {
            if (!bound[i]) continue;
            // The multiplier of the bound x ≥ 0, with the gradient divided by s to match the
            // scaled system. A negative value means that raising this weight from zero would lower
            // the variance.
            double nu = g[i] / s;
            for (std::size_t l = 0; l < m; ++l) nu += sol[k + l] * a[l][i];
            if (nu < most) most = nu, release = i;
        }
        // With no clearly negative multiplier left, the weights meet the optimality conditions
        // within the tolerance.
        if (!release) return x;
        bound[*release] = false;
    }
    throw StatError::notConverged("long-only optimisation did not settle on an active set");
}

}  // namespace

FrontierPoint minimumVariancePortfolio(const Returns& mu, const Matrix& cov) {
    const Constants k = constants(mu, cov);
    std::vector<double> w(mu.size());
    // Dividing by a makes the weights sum to 1. For uncorrelated assets with variances 0.04 and
    // 0.08, S⁻¹1 is 25 and 12.5, a is 37.5 and the weights are 2/3 and 1/3.
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = k.sInvOne[i] / k.a;
    return point(w, mu, cov);
}

FrontierPoint efficientPortfolio(const Returns& mu, const Matrix& cov, double m) {
    const Constants k = constants(mu, cov);
    const double d = k.a * k.c - k.b * k.b;
    // d falls to zero when the returns are all equal, as no other target can then be reached. The
    // test is relative to a · c, so it does not depend on the scale of the inputs.
    if (!(d > std::fabs(k.a * k.c) * 1e-12))
        throw StatError::singular("all expected returns are equal: the frontier is a single point");
    std::vector<double> w(mu.size());
    // With variances 0.04 and 0.08 and returns 0.1 and 0.2, a = 37.5, b = 5, c = 0.75 and d =
    // 3.125; a target of 0.15 gives weights of 0.5 each.
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = (k.sInvOne[i] * (k.c - m * k.b) + k.sInvMu[i] * (k.a * m - k.b)) / d;
    return point(w, mu, cov);
}

FrontierPoint tangencyPortfolio(const Returns& mu, const Matrix& cov, double rf) {
    check(mu, cov);
    std::vector<double> e(mu.size());
    for (std::size_t i = 0; i < e.size(); ++i) e[i] = mu[i] - rf;
    std::vector<double> z = Statistics::LinearAlgebra::solve(cov, e);
    double s = 0;
    for (double v : z) s += v;
    // The sum equals b − rf · a, which is positive only when rf lies below the minimum-variance
    // return b / a. Dividing by a sum near zero would blow up the weights, and by a negative one
    // would flip their signs.
    if (!(s > 1e-14))
        throw StatError::invalidInput("no tangency portfolio: the risk-free rate is not below the minimum-variance return");
    for (double& v : z) v /= s;
    return point(z, mu, cov);
}

EfficientFrontier frontier(const Returns& mu, const Matrix& cov, std::int64_t count, std::optional<double> maxReturn,
                           const std::optional<std::vector<std::string>>& assetNames) {
    // Computed first because it also checks the shapes, so mu is not empty when its maximum is
    // taken.
    const FrontierPoint mv = minimumVariancePortfolio(mu, cov);
    const double top = maxReturn.value_or(*std::max_element(mu.begin(), mu.end()));
    if (!(count >= 2 && top > mv.expectedReturn))
        throw StatError::invalidInput("need at least 2 points and a maximum return above the minimum-variance return");
    if (count > maxPoints) throw StatError::invalidInput("a frontier has at most 10000 points");
    EfficientFrontier f;
    for (std::int64_t i = 0; i < count; ++i) {
        // The first target is the minimum-variance return and the last is top: from 0.04 to 0.12
        // with 5 points, the step is 0.02.
        const double target = mv.expectedReturn + (static_cast<double>(i) * (top - mv.expectedReturn)) / static_cast<double>(count - 1);
        f.points.push_back(efficientPortfolio(mu, cov, target));
    }
    f.longOnly = false;
    f.assetNames = names(assetNames, mu.size());
    f.minimumVariance = mv;
    return f;
}

FrontierPoint longOnlyMinimumVariance(const Returns& mu, const Matrix& cov) {
    check(mu, cov);
    const auto n = mu.size();
    // Equal weights are positive and sum to 1, so they are a feasible start with no asset bound.
    return point(solveNonNegativeQP(cov, {std::vector<double>(n, 1.0)}, {1.0}, std::vector<double>(n, 1.0 / static_cast<double>(n))),
                 mu, cov);
}

FrontierPoint longOnlyEfficientPortfolio(const Returns& mu, const Matrix& cov, double m) {
    check(mu, cov);
    const auto iHi = static_cast<std::size_t>(std::max_element(mu.begin(), mu.end()) - mu.begin());
    const auto iLo = static_cast<std::size_t>(std::min_element(mu.begin(), mu.end()) - mu.begin());
    const double hi = mu[iHi], lo = mu[iLo];
    if (!(hi - lo > 0)) throw StatError::singular("all expected returns are equal");
    // The margin accepts a target that misses the lowest or highest return only by rounding.
    if (m < lo - 1e-12 * std::fabs(lo) || m > hi + 1e-12 * std::fabs(hi))
        throw StatError::invalidInput(
            "a long-only portfolio cannot reach this return: it must lie between the lowest and highest asset returns");
    const double spread = hi - lo, tol = 1e-13 * spread;
    // Puts the whole weight on one asset, the one with the smallest own variance among those the
    // test accepts. The asset with the extreme return passes its own test, so best is set when it
    // is read.
    auto corner = [&](auto inCorner) {
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < mu.size(); ++k)
            if (inCorner(mu[k]) &&
                (!best || cov(static_cast<std::int64_t>(k), static_cast<std::int64_t>(k)) <
                              cov(static_cast<std::int64_t>(*best), static_cast<std::int64_t>(*best))))
                best = k;
        std::vector<double> w(mu.size(), 0.0);
        w[*best] = 1.0;
        return point(w, mu, cov);
    };
    // At either end the start below would leave one free asset for two constraints, which the
    // solver rejects as degenerate, so the ends are answered directly.
    if (m >= hi - tol) return corner([&](double r) { return r >= hi - tol; });
    if (m <= lo + tol) return corner([&](double r) { return r <= lo + tol; });
    std::vector<double> start(mu.size(), 0.0);
    // Mixing the highest and lowest asset meets both constraints: for returns 0.02 and 0.10 and a
    // target of 0.04, the weights are 0.75 and 0.25.
    start[iHi] = (m - lo) / spread;
    start[iLo] = 1 - start[iHi];
    return point(solveNonNegativeQP(cov, {std::vector<double>(mu.size(), 1.0), mu}, {1.0, m}, start), mu, cov);
}

EfficientFrontier longOnlyFrontier(const Returns& mu, const Matrix& cov, std::int64_t count,
                                   const std::optional<std::vector<std::string>>& assetNames) {
    const FrontierPoint mv = longOnlyMinimumVariance(mu, cov);
    const double hi = *std::max_element(mu.begin(), mu.end());
    if (!(count >= 2 && hi > mv.expectedReturn))
        throw StatError::invalidInput("need at least 2 points and an asset with a return above the minimum-variance return");
    if (count > maxPoints) throw StatError::invalidInput("a frontier has at most 10000 points");
    EfficientFrontier f;
    // The minimum-variance portfolio is already solved and serves as the first point, so the loop
    // starts at 1. Its last target is the highest asset return, which the corner case handles.
    f.points.push_back(mv);
    for (std::int64_t i = 1; i < count; ++i) {
        const double target = mv.expectedReturn + (static_cast<double>(i) * (hi - mv.expectedReturn)) / static_cast<double>(count - 1);
        f.points.push_back(longOnlyEfficientPortfolio(mu, cov, target));
    }
    f.longOnly = true;
    f.assetNames = names(assetNames, mu.size());
    f.minimumVariance = mv;
    return f;
}

}  // namespace FinanceModels::MeanVariance

namespace FinanceModels {

Statistics::Table EfficientFrontier::table() const {
    using namespace Statistics::Report;
    Statistics::Row header{text("Expected return"), text("Volatility")};
    // One column per name after the two figures, in the order of the weights in each row below.
    for (const auto& n : assetNames) header.push_back(text(n));
    Statistics::Table t{std::move(header)};
    for (const auto& p : points) {
        Statistics::Row r{num(p.expectedReturn), num(p.volatility)};
        for (double w : p.weights) r.push_back(num(w));
        t.push_back(std::move(r));
    }
    return t;
}

void to_json(nlohmann::ordered_json& j, const FrontierPoint& p) {
    using Statistics::JsonNumber::encodeNumber;
    j = nlohmann::ordered_json{{"expectedReturn", encodeNumber(p.expectedReturn)},
                               {"variance", encodeNumber(p.variance)},
                               {"volatility", encodeNumber(p.volatility)},
                               {"weights", Statistics::JsonNumber::encodeNumbers(p.weights)}};
}

void to_json(nlohmann::ordered_json& j, const EfficientFrontier& f) {
    // The points and the minimum-variance portfolio are written by the FrontierPoint overload
    // above.
    j = nlohmann::ordered_json{{"longOnly", f.longOnly}, {"assetNames", f.assetNames}, {"points", f.points},
                               {"minimumVariance", f.minimumVariance}};
}

}  // namespace FinanceModels
