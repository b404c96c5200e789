// The what-if target search: the start test, Brent on a bracket, the secant fallback, discontinuities,
// bounds, models without finite values, errors of the model and cancellation.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "WhatIf/WhatIfSolver.hpp"

using namespace WhatIf;

TEST(WhatIfSolver, OutcomesOfTheSearch) {
    // The start already solves the equation, so a single evaluation ends the search without an
    // iteration.
    const auto at = WhatIfSolver::solve(2, 1e-9, 100, {}, {}, {}, [](double x) { return x - 2; });
    EXPECT_EQ(at.method, "initial value");
    EXPECT_EQ(at.evaluations, 1);
    EXPECT_EQ(at.iterations, 0);

    // The start gives -27, so the search must widen from 0 until it passes the root at 3 before
    // Brent's method can begin.
    const auto smooth = WhatIfSolver::solve(0, 1e-10, 100, {}, {}, {}, [](double x) { return x * x * x - 27; });
    EXPECT_TRUE(smooth.converged);
    EXPECT_EQ(smooth.method, "brent");
    EXPECT_NEAR(*smooth.root, 3, 1e-9);
    EXPECT_EQ(smooth.message, "Converged (Brent's method on a bracketing interval).");

    // x² + 1 has no zero, so no bracket can exist and the secant fallback runs.
    const auto none = WhatIfSolver::solve(1, 1e-9, 50, {}, {}, {}, [](double x) { return x * x + 1; });
    EXPECT_FALSE(none.converged);
    EXPECT_EQ(none.method, "secant");
    EXPECT_FALSE(none.bracket);
    EXPECT_EQ(none.message, "No sign change was found around the starting value. No solution found; the closest value tried is reported.");
    EXPECT_NEAR(none.residual, 1, 1e-3);  // the closest value tried is near 0, where x² + 1 is smallest
    // Exact equality is intended: root and residual must come from the same evaluation.
    EXPECT_EQ(none.residual, *none.root * *none.root + 1);

    // The sign changes at 3 but no zero exists there. Every residual has size 1, so no later point
    // beats the start and 0 is reported with -1.
    const auto jump = WhatIfSolver::solve(0, 1e-9, 100, {}, {}, {}, [](double x) { return x < 3 ? -1.0 : 1.0; });
    EXPECT_FALSE(jump.converged);
    EXPECT_EQ(jump.method, "brent");
    EXPECT_TRUE(jump.bracket);
    EXPECT_EQ(jump.message.rfind("The output jumps across the target near ", 0), 0u);
    EXPECT_EQ(*jump.root, 0);
    EXPECT_EQ(jump.residual, -1);

    // The root at 5 lies outside the bounds 0 to 1. The fallback still reports it, but not as
    // converged.
    const auto bounded = WhatIfSolver::solve(0.5, 1e-9, 100, 0.0, 1.0, {}, [](double x) { return x - 5; });
    EXPECT_FALSE(bounded.converged);
    EXPECT_EQ(bounded.method, "secant");
    EXPECT_NEAR(*bounded.root, 5, 1e-9);

    // NaN marks "not called yet", so only the first x is kept. The start -3 is below the lower
    // bound 1 and must be moved up to it.
    double first = NAN;
    WhatIfSolver::solve(-3, 1e-9, 10, 1.0, {}, {}, [&](double x) {
        if (std::isnan(first)) first = x;
        return x - 2;
    });
    EXPECT_EQ(first, 1);

    // Without one finite value there is no closest point, so the root stays empty.
    const auto never = WhatIfSolver::solve(0, 1e-9, 10, {}, {}, {}, [](double) { return NAN; });
    EXPECT_FALSE(never.root);
    EXPECT_TRUE(std::isnan(never.residual));
    // Bounds in reverse order must not throw; nothing is checked about the answer.
    EXPECT_NO_THROW(WhatIfSolver::solve(0, 1e-9, 10, 5.0, -5.0, {}, [](double x) { return x - 1; }));
}

TEST(WhatIfSolver, ErrorsAndCancellation) {
    // An exception from the model passes through with its own type and is not treated as a point
    // without a value.
    EXPECT_THROW(WhatIfSolver::solve(0, 1e-9, 10, {}, {}, {}, [](double) -> double { throw std::runtime_error("cell"); }),
                 std::runtime_error);
    Platform::TaskContext context;
    int calls = 0;
    EXPECT_THROW(WhatIfSolver::solve(0, 1e-12, 100, {}, {}, {},
                                     [&](double x) {
                                         // Cancelling inside the fifth evaluation must stop the
                                         // search before a sixth. The function has no root, so the
                                         // search cannot finish early by success.
                                         if (++calls == 5) context.token.cancel();
                                         return x * x + 1;
                                     },
                                     context),
                 Platform::Cancelled);
    EXPECT_EQ(calls, 5);
}
