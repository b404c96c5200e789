// Nonlinear least squares: fits against scipy.optimize.curve_fit (fixture models.json), the counting and
// stopping rules, the refusals, and standard errors that stay honest for an ill-conditioned Jacobian.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ErrorMessage.hpp"
#include "Platform/Json.hpp"
#include "Reference.hpp"
#include "Statistics/Core/LinearAlgebra.hpp"
#include "Statistics/Optimization/LeastSquares.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using StatisticsTests::near;

namespace {
double decay(double t, std::span<const double> p) { return p[0] * std::exp(-p[1] * t) + p[2]; }

}  // namespace

TEST(LeastSquares, CurveFitMatchesScipy) {
    int seen = 0;
    for (const auto& c : StatisticsTests::loadCases("models.json")) {
        if (c["function"] != "curveFit") continue;
        ++seen;
        const auto x = StatisticsTests::numbers(c["x"]), y = StatisticsTests::numbers(c["y"]);
        const std::optional<std::vector<double>> w =
            c["weights"].is_null() ? std::nullopt : std::optional(StatisticsTests::numbers(c["weights"]));
        const auto r = LeastSquares::curveFit(decay, x, y, {1, 1, 0}, w);
        EXPECT_TRUE(r.converged) << r.termination;
        const auto want = StatisticsTests::numbers(c["parameters"]);
        const auto se = StatisticsTests::numbers(c["standardErrors"]);
        ASSERT_TRUE(r.standardErrors);
        for (int j = 0; j < 3; ++j) {
            EXPECT_TRUE(near(r.parameters[j], want[j], 1e-7)) << j;
            EXPECT_TRUE(near((*r.standardErrors)[j], se[j], 1e-5)) << j;
        }
        if (w) {
            for (std::size_t i = 0; i < x.size(); ++i)
                EXPECT_DOUBLE_EQ(r.residuals[i], (decay(x[i], r.parameters) - y[i]) * (*w)[i]);
        }
        nlohmann::ordered_json j = r;
        EXPECT_EQ(j.get<LeastSquaresResult>(), r);
    }
    EXPECT_EQ(seen, 2);
}

TEST(LeastSquares, StoppingRulesAndCounts) {
    const std::vector<double> x{0, 1, 2, 3}, y{1, 3, 5, 7};
    auto line = [](double t, std::span<const double> p) { return p[0] + p[1] * t; };
    const auto exact = LeastSquares::curveFit(line, x, y, {1, 2}, std::nullopt);
    EXPECT_TRUE(exact.converged);
    EXPECT_EQ(exact.termination, "gradient");
    EXPECT_EQ(exact.iterations, 0);
    EXPECT_EQ(exact.functionEvaluations, 1 + 4);

    LeastSquares::Options none;
    none.maxIterations = 0;
    const auto stuck = LeastSquares::curveFit(line, x, y, {0, 0}, std::nullopt, none);
    EXPECT_FALSE(stuck.converged);
    EXPECT_EQ(stuck.termination, "max iterations");
    EXPECT_EQ(stuck.parameters, (std::vector<double>{0, 0}));
    EXPECT_EQ(stuck.table()[1][1], DiduzCore::Value::text("no (max iterations)"));

    const auto square = LeastSquares::curveFit(
        [](double t, std::span<const double> p) { return p[0] + p[1] * t + p[2] * t * t; }, {0, 1, 2}, {1, 2, 5},
        {0, 0, 0}, std::nullopt);
    EXPECT_EQ(square.degreesOfFreedom, 0);
    EXPECT_TRUE(std::isnan(square.residualVariance));
    EXPECT_FALSE(square.covariance);
    const Table t = square.table();
    EXPECT_EQ(t[4][1], DiduzCore::Value::error(DiduzCore::CellError::na));
    EXPECT_EQ(t[7][2], DiduzCore::Value::blank());
    EXPECT_EQ(t.size(), 10u);

    // A trial point whose residual count changes only fails the attempt; inside the Jacobian it is an error.
    int calls = 0;
    auto shifting = [&](std::span<const double> p) {
        ++calls;
        std::vector<double> r{p[0] - 1, p[0] - 2, p[0] + 1};
        if (calls == 2) r.push_back(0);
        return r;
    };
    EXPECT_EQ(messageOf([&] { LeastSquares::levenbergMarquardt(shifting, {0.5}, std::nullopt); }), "residual count changed");
    int later = 0;
    auto trialOnly = [&](std::span<const double> p) {
        ++later;
        std::vector<double> r{p[0] - 1, p[0] - 2, p[0] + 1.5};
        if (later == 4) r.push_back(0);  // the first trial point
        return r;
    };
    const auto survived = LeastSquares::levenbergMarquardt(trialOnly, {5}, std::nullopt);
    EXPECT_TRUE(survived.converged);
    EXPECT_NEAR(survived.parameters[0], 0.5, 1e-8);
}

TEST(LeastSquares, RefusalsAndJacobianShape) {
    auto r = [](std::span<const double> p) { return std::vector<double>{p[0], p[1], p[0] + p[1]}; };
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    const Case cases[] = {
        {[&] { LeastSquares::levenbergMarquardt(r, {}, std::nullopt); }, "at least one parameter is required"},
        {[&] {
             LeastSquares::levenbergMarquardt([](std::span<const double>) { return std::vector<double>{std::nan("")}; },
                                              {1}, std::nullopt);
         },
         "residuals are not finite at the starting point"},
        {[&] {
             LeastSquares::levenbergMarquardt(r, {1, 2}, LeastSquares::Jacobian([](std::span<const double>) {
                                                  return Matrix(2, 3, 0.0);
                                              }));
         },
         "Jacobian must be 3 × 2"},
        {[] { LeastSquares::curveFit(decay, {}, {}, {1, 1, 1}, std::nullopt); }, "x and y must have the same non-zero length"},
        {[] { LeastSquares::curveFit(decay, {1, 2}, {1}, {1, 1, 1}, std::nullopt); },
         "x and y must have the same non-zero length"},
        {[] { LeastSquares::curveFit(decay, {1, 2}, {1, 2}, {1, 1, 1}, std::vector<double>{1}); },
         "one weight per observation is required"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);
    EXPECT_EQ(LeastSquares::jacobianMethodFromString("forward"), LeastSquares::JacobianMethod::forward);
    EXPECT_FALSE(LeastSquares::jacobianMethodFromString("backward"));
}

TEST(LeastSquares, StandardErrorsFromTheJacobianItself) {
    // Two slopes that enter almost only through their sum, with an exact Jacobian: y = a t + b t (1 + c t) + d.
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> y{1.1, 2.9, 5.2, 7.1, 8.8, 11.2, 12.9, 15.3};
    auto fitWith = [&](double c) {
        auto r = [&, c](std::span<const double> p) {
            std::vector<double> out;
            for (std::size_t i = 0; i < t.size(); ++i) out.push_back(p[0] * t[i] + p[1] * t[i] * (1 + c * t[i]) + p[2] - y[i]);
            return out;
        };
        LeastSquares::Jacobian jac = [&, c](std::span<const double>) {
            Matrix j(static_cast<std::int64_t>(t.size()), 3, 1.0);
            for (std::size_t i = 0; i < t.size(); ++i) {
                j(static_cast<std::int64_t>(i), 0) = t[i];
                j(static_cast<std::int64_t>(i), 1) = t[i] * (1 + c * t[i]);
            }
            return j;
        };
        return LeastSquares::levenbergMarquardt(r, {1, 1, 0}, jac);
    };
    // cond(J) about 1e8: JᵀJ is near 1e16, whose inverse would be noise; the singular values still give
    // standard errors that agree with the closed form of this linear model to about cond · eps.
    const double c = 1e-7;
    const auto r = fitWith(c);
    ASSERT_TRUE(r.standardErrors);
    // Closed form: with u = t, v = t² (b's extra sensitivity c t²) the pair (a + b, c b) is an ordinary
    // quadratic fit, so se(b) = se(quadratic coefficient) / c.
    double n = 0, st = 0, st2 = 0, st3 = 0, st4 = 0;
    for (double v : t) n += 1, st += v, st2 += v * v, st3 += v * v * v, st4 += v * v * v * v;
    const Matrix xtx(3, 3, {n, st, st2, st, st2, st3, st2, st3, st4});
    const Matrix inv = LinearAlgebra::inverse(xtx);
    const double seB = std::sqrt(r.residualVariance * inv(2, 2)) / c;
    EXPECT_TRUE(near((*r.standardErrors)[1], seB, 1e-4)) << (*r.standardErrors)[1] << " vs " << seB;

    // Beyond 1e13 the estimates are not identified in double precision: no standard errors at all.
    const auto hopeless = fitWith(1e-15);
    EXPECT_FALSE(hopeless.covariance);
    EXPECT_FALSE(hopeless.standardErrors);
}
