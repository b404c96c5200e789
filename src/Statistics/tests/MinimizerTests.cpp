// Minimisers: known minima, the exact counting rules the time-series fits rely on, bounds and restarts.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Statistics/Core/StatError.hpp"
#include "Statistics/Optimization/Minimizer.hpp"

using namespace Statistics;
using Minimizer::NelderMeadOptions;

namespace {
// The smallest value is 0 at (1, 1), at the end of a curved valley along x[1] = x[0]². It reads
// two coordinates without checking, so each start passed with it needs two.
double rosenbrock(std::span<const double> x) {
    return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
}
}  // namespace

TEST(Minimizer, OneDimensionalMinima) {
    struct Case {
        double (*f)(double);
        double lo, hi, want;
    };
    // The cases cover a parabola, a cosine with its minimum at π, a kink at 0.3 with no derivative
    // there, and a straight line whose minimum is the lower end itself.
    const Case cases[] = {
        {[](double x) { return (x - 2) * (x - 2) + 1; }, 0, 5, 2},
        {[](double x) { return std::cos(x); }, 2, 5, M_PI},
        {[](double x) { return std::fabs(x - 0.3); }, -1, 1, 0.3},
        {[](double x) { return x; }, 1, 3, 1},  // minimum at an end
    };
    for (const Case& c : cases) {
        const auto b = Minimizer::brent(c.f, c.lo, c.hi, 1e-10, 200);
        EXPECT_TRUE(b.converged);
        // The answer is held to 1e-7 although the search asks for 1e-10: near a smooth minimum the
        // values differ by the square of the distance, so doubles cannot place x much closer than
        // about 1e-8.
        EXPECT_NEAR(b.x[0], c.want, 1e-7);
        EXPECT_EQ(b.method, "brent");
        // Swapped ends must give an equal result in full, counts included, so the bracket has to
        // be put in order before the first evaluation.
        const auto reversed = Minimizer::brent(c.f, c.hi, c.lo, 1e-10, 200);
        EXPECT_EQ(reversed, b);
        const auto g = Minimizer::goldenSection(c.f, c.lo, c.hi, 1e-10, 200);
        EXPECT_TRUE(g.converged);
        EXPECT_NEAR(g.x[0], c.want, 1e-7);
        // Golden section starts with two interior points and then reuses one of them in each step,
        // which costs one new evaluation per iteration.
        EXPECT_EQ(g.functionEvaluations, g.iterations + 2);
    }
}

TEST(Minimizer, OneDimensionalCounts) {
    auto f = [](double x) { return x * x; };
    // With no iterations allowed, two evaluations are still made and the result is marked as not
    // converged.
    const auto zero = Minimizer::brent(f, -1, 2, 1e-12, 0);
    EXPECT_EQ(zero.iterations, 0);
    EXPECT_EQ(zero.functionEvaluations, 2);
    EXPECT_FALSE(zero.converged);
    // A bracket of zero width is one point: it is evaluated once, giving 1.5² = 2.25, and counts
    // as converged even with a tolerance of 0.
    const auto point = Minimizer::brent(f, 1.5, 1.5, 0, 10);
    EXPECT_EQ(point, (MinimizeResult{{1.5}, 2.25, 1, 1, true, "brent"}));
    const auto g0 = Minimizer::goldenSection(f, -1, 2, 1e-12, 0);
    EXPECT_EQ(g0.iterations, 0);
    EXPECT_EQ(g0.functionEvaluations, 2);
    EXPECT_FALSE(g0.converged);
    // A NaN trial is never better.
    const auto nanRight = Minimizer::brent([](double x) { return x > 1 ? std::nan("") : (x - 0.5) * (x - 0.5); }, 0,
                                           2, 1e-9, 100);
    // Half of the bracket [0, 2] yields NaN, so the search has to keep the finite side to arrive
    // at 0.5.
    EXPECT_NEAR(nanRight.x[0], 0.5, 1e-6);
}

TEST(Minimizer, NelderMeadFindsTheRosenbrockMinimum) {
    const auto r = Minimizer::nelderMead(rosenbrock, {-1.2, 1}, std::nullopt);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.x[0], 1, 1e-4);
    EXPECT_NEAR(r.x[1], 1, 1e-4);
    EXPECT_LT(r.value, 1e-8);
    EXPECT_EQ(r.method, "nelder-mead");
}

TEST(Minimizer, NelderMeadInitialSimplexBoundsAndNaN) {
    std::vector<std::vector<double>> seen;
    NelderMeadOptions o;
    // Without iterations or restarts only the starting simplex is evaluated, so the recorder sees
    // just its vertices, in order.
    o.maxIterations = 0;
    o.restarts = 0;
    auto record = [&](std::span<const double> x) {
        seen.emplace_back(x.begin(), x.end());
        return x[0] + x[1];
    };
    const auto r = Minimizer::nelderMead(record, {0, 2}, std::nullopt, o);
    // The start comes first, then one vertex per variable. A non-zero coordinate grows by 5 % (2
    // becomes 2.1); a zero one would not move that way and gets 0.00025 instead.
    EXPECT_EQ(seen, (std::vector<std::vector<double>>{{0, 2}, {0.00025, 2}, {0, 2.1}}));
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.functionEvaluations, 3);
    EXPECT_FALSE(r.converged);
    // The best vertex is returned even when nothing was iterated: 2 beats 2.00025 and 2.1.
    EXPECT_EQ(r.x, (std::vector<double>{0, 2}));

    seen.clear();
    Minimizer::nelderMead(record, {1, 7}, Minimizer::Bounds{{0, 1}, {-5, 5}}, o);
    // The start {1, 7} is first pulled into the bounds as {1, 5}. A 5 % step up would leave them
    // (1.05 and 5.25), so the steps go down, to 0.95 and 4.75.
    EXPECT_EQ(seen, (std::vector<std::vector<double>>{{1, 5}, {0.95, 5}, {1, 4.75}}));

    // Every evaluated point lies in the bounds, and so does the answer.
    bool inside = true;
    // The box leaves out (1, 1). Inside it x[0]² is at least 4 and x[1] at most 0.5, so both terms
    // are smallest at the corner (2, 0.5), where the answer must settle.
    const Minimizer::Bounds box{{2, 3}, {-1, 0.5}};
    const auto b = Minimizer::nelderMead(
        [&](std::span<const double> x) {
            inside = inside && x[0] >= 2 && x[0] <= 3 && x[1] >= -1 && x[1] <= 0.5;
            return rosenbrock(x);
        },
        {10, 10}, box);
    EXPECT_TRUE(inside);
    EXPECT_NEAR(b.x[0], 2, 1e-6);
    EXPECT_NEAR(b.x[1], 0.5, 1e-6);

    const auto n = Minimizer::nelderMead(
        [](std::span<const double> x) { return x[0] > 0.5 ? std::nan("") : (x[0] - 0.2) * (x[0] - 0.2); }, {0.4},
        std::nullopt);
    // The function is NaN above 0.5, and the answer has to stay with the finite minimum at 0.2.
    EXPECT_NEAR(n.x[0], 0.2, 1e-5);
}

TEST(Minimizer, NelderMeadRestartsAndErrors) {
    NelderMeadOptions o;
    o.restarts = 0;
    o.maxIterations = 0;
    auto f = [](std::span<const double> x) { return (x[0] - 3) * (x[0] - 3); };
    const auto once = Minimizer::nelderMead(f, {1}, std::nullopt, o);
    // No iteration is allowed, so the extra evaluations can come only from the restarts. The best
    // value so far must survive them, hence the check that it is no worse.
    o.restarts = 3;
    const auto again = Minimizer::nelderMead(f, {1}, std::nullopt, o);
    EXPECT_GT(again.functionEvaluations, once.functionEvaluations);
    EXPECT_LE(again.value, once.value);

    NelderMeadOptions tight;
    // The starting simplex 1 and 1.05 has values 4 and 3.8025. Its spreads, 0.05 in x and 0.1975
    // in value, are already within 10 and 100, so it converges before the first iteration, after
    // two evaluations.
    tight.xtol = 10, tight.ftol = 100, tight.restarts = 0;
    const auto at = Minimizer::nelderMead(f, {1}, std::nullopt, tight);
    EXPECT_EQ(at.iterations, 0);
    EXPECT_EQ(at.functionEvaluations, 2);
    EXPECT_TRUE(at.converged);

    struct Case {
        std::vector<double> start;
        std::optional<Minimizer::Bounds> bounds;
        const char* message;
    };
    // The first case breaks both rules, with no variables and one bound, so its message also fixes
    // that the empty start is tested first.
    const Case cases[] = {
        {{}, Minimizer::Bounds{{0, 1}}, "Nelder–Mead needs at least one variable"},
        {{1, 2}, Minimizer::Bounds{{0, 1}}, "one bound per variable is required"},
    };
    for (const Case& c : cases) {
        int calls = 0;
        try {
            // The objective counts its calls, so that the check below can show that bad input is
            // refused before any evaluation.
            Minimizer::nelderMead([&](std::span<const double>) { return double(++calls); }, c.start, c.bounds);
            ADD_FAILURE();
        } catch (const StatError& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.kind(), StatError::Kind::invalidInput);
        }
        EXPECT_EQ(calls, 0);
    }
    // An exception thrown by the objective must reach the caller with its own type, not turned
    // into a StatError.
    EXPECT_THROW(Minimizer::nelderMead([](std::span<const double>) -> double { throw std::runtime_error("x"); }, {1},
                                       std::nullopt),
                 std::runtime_error);
}
