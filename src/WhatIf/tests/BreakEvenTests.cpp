// Break-even search: grid scans with Brent refinement, grid points that meet the target, jumps, non-numeric
// outputs, moving target cells, the search without a range, the checks and the report table.

#include <cmath>

#include <gtest/gtest.h>

#include "TestSupport/Book.hpp"
#include "WhatIf/BreakEven.hpp"

using namespace WhatIf;
using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// Sheet position first, then zero-based row and column.
const ModelCell A1{0, {0, 0}};
const ModelCell B1{0, {0, 1}};
const ModelCell C1{0, {0, 2}};

// B1 = A1² − 4 (or the given formula of A1).
TestSupport::Book model(const char* formula = "A1*A1-4") {
    TestSupport::Book b;
    // With the default formula the model starts at B1 = -3, away from break-even.
    b.number("A1", 1);
    b.formula("B1", formula);
    b.recalc();
    return b;
}

using Range = std::pair<double, double>;

}  // namespace

TEST(BreakEven, ScansRefineSignChangesAndReportGridPointsOnce) {
    auto b = model();
    // Four steps put the grid at -5, -2.5, 0, 2.5 and 5 with outputs 21, 2.25, -4, 2.25 and 21, so
    // the sign changes on both sides of 0 and each root needs refining.
    const auto two = BreakEven::find(*b.engine, A1, B1, 0.0, Range{-5, 5}, 4, 1e-9, WhatIfIsolation::clone);
    ASSERT_EQ(two.points.size(), 2u);
    EXPECT_NEAR(two.points[0].input, -2, 1e-9);
    EXPECT_NEAR(two.points[1].input, 2, 1e-9);
    EXPECT_EQ(two.message, "2 break-even points found.");

    // The grid 0, 2, 4 hits the root exactly. The point at 2 borders two intervals but must be
    // reported once.
    const auto exact = BreakEven::find(*b.engine, A1, B1, 0.0, Range{0, 4}, 2, 1e-9, WhatIfIsolation::inPlace);
    ASSERT_EQ(exact.points, (std::vector<BreakEvenPoint>{{2, 0, 0}}));
    EXPECT_EQ(exact.evaluations, 3 + 1);  // the grid and one confirmation: no Brent run
    EXPECT_EQ(exact.message, "1 break-even point found.");
    // The inPlace run must leave the changing cell with its original 1.
    EXPECT_EQ(b.value("A1"), Value::num(1));

    // A range without width puts all grid points on the same input, which still counts as one
    // break-even point.
    const auto degenerate = BreakEven::find(*b.engine, A1, B1, 0.0, Range{2, 2}, 5, 1e-9, WhatIfIsolation::clone);
    EXPECT_EQ(degenerate.points.size(), 1u);
}

TEST(BreakEven, JumpsAndTextMeetNothing) {
    // The output changes sign at 1.5 but is never 0, so narrowing the interval must not yield a
    // point.
    auto jump = model("IF(A1<1.5,-1,1)");
    const auto none = BreakEven::find(*jump.engine, A1, B1, 0.0, Range{0, 4}, 4, 1e-9, WhatIfIsolation::clone);
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.message, "No break-even point in the search range.");
    // Without points the table has three rows and the message stands in the last one.
    const auto t = none.table();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2][0], Value::text("No break-even point in the search range."));

    // Text at A1 = 1 blocks the crossing in [0, 1] and [1, 2]; the root at 3 in [2, 4] is still found.
    auto text = model("IF(A1=1,\"x\",A1-3)");
    // The grid outputs are -3, text, -1, 0 and 1. The root 3 is itself a grid point, hence the
    // exact comparison.
    const auto r = BreakEven::find(*text.engine, A1, B1, 0.0, Range{0, 4}, 4, 1e-9, WhatIfIsolation::clone);
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.points[0].input, 3);
}

// At tolerance 1e-6 the fixed target 1000 accepts a miss of 0.0009 but not 0.002, while 0.5 still
// accepts 0.0000009, so the scale does not drop below 1. The target cell holding 7 refuses a miss
// of 0.000002, which a tolerance scaled by 7 would accept.
TEST(BreakEven, TolerancesScaleWithFixedTargetsOnly) {
    auto b = model("A1");
    const struct {
        BreakEvenTarget target;
        double x;
        bool meets;
    } cases[] = {
        {1000.0, 1000.0009, true}, {1000.0, 1000.002, false}, {0.5, 0.5000009, true}, {0.5, 0.500002, false},
        {C1, 7.0000009, true},     {C1, 7.000002, false},
    };
    b.number("C1", 7);
    b.recalc();
    for (const auto& c : cases) {
        // B1 repeats A1 and the range is the single input x, so the miss is exactly x minus the
        // target.
        const auto r = BreakEven::find(*b.engine, A1, B1, c.target, Range{c.x, c.x}, 1, 1e-6, WhatIfIsolation::clone);
        EXPECT_EQ(r.found(), c.meets) << c.x;
    }
}

// C1 reads 4 at the starting A1 = 1. A target read just once would therefore give 2 instead of 3.
TEST(BreakEven, TargetCellsAreReadAtEveryEvaluation) {
    auto b = model("A1*2");
    b.formula("C1", "A1+3");  // A1*2 = A1+3 at A1 = 3
    b.recalc();
    const auto r = BreakEven::find(*b.engine, A1, B1, C1, Range{0, 10}, 3, 1e-9, WhatIfIsolation::clone);
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_NEAR(r.points[0].input, 3, 1e-9);
}

TEST(BreakEven, WithoutARangeTheSolverRunsFromTheCurrentValue) {
    auto b = model("A1*2");
    b.number("A1", 4);
    b.recalc();
    // A1 = 4 already gives the target 8, so two evaluations are enough.
    const auto at = BreakEven::find(*b.engine, A1, B1, 8.0, std::nullopt, 1, 1e-9, WhatIfIsolation::clone);
    ASSERT_EQ(at.points.size(), 1u);
    EXPECT_EQ(at.evaluations, 2);
    EXPECT_EQ(at.message, "1 break-even point found.");
    // The start misses the target 3 by 5, so here the solver really has to search for 1.5.
    const auto solved = BreakEven::find(*b.engine, A1, B1, 3.0, std::nullopt, 1, 1e-9, WhatIfIsolation::clone);
    ASSERT_TRUE(solved.found());
    EXPECT_NEAR(solved.points[0].input, 1.5, 1e-9);
}

TEST(BreakEven, Refusals) {
    auto b = model();
    // Gives the last case a changing cell that holds a formula.
    b.formula("C1", "A1");
    b.recalc();
    // The first case also has zero steps, yet expects the cell error, which fixes the order of the
    // checks. The second shows that steps are checked even without a range.
    const struct {
        ModelCell changing;
        std::int64_t steps;
        std::optional<Range> range;
        const char* description;
    } cases[] = {
        {ModelCell{2, {0, 0}}, 0, std::nullopt, "Invalid cell: #REF!A1"},
        {A1, 0, std::nullopt, "Invalid options: steps must be \u2265 1"},
        {A1, BreakEven::maxSteps + 1, Range{0, 1}, "Invalid options: steps must be \u2264 1000000"},
        {A1, 2, Range{0, INFINITY}, "Invalid options: the search range must be finite with its lower bound first"},
        {C1, 1, std::nullopt, "Invalid cell: Sheet1!C1 contains a formula; the changing cell must hold a value"},
    };
    for (const auto& c : cases) {
        try {
            BreakEven::find(*b.engine, c.changing, B1, 0.0, c.range, c.steps, 1e-9, WhatIfIsolation::clone);
            // Reached only when nothing was thrown; the description tells which case slipped
            // through.
            ADD_FAILURE() << c.description;
        } catch (const WhatIfError& e) {
            EXPECT_EQ(e.description(), c.description);
        }
    }
}

TEST(BreakEven, TheTableShowsNonFiniteNumbersAsErrors) {
    BreakEvenResult r;
    // Built by hand to put NaN and infinity in one row: NaN must appear as the na error and
    // infinity as num, while the finite input stays a number.
    r.points = {{1, NAN, INFINITY}};
    r.message = "1 break-even point found.";
    const auto t = r.table();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[2], (Statistics::Row{Value::num(1), Value::error(CellError::na), Value::error(CellError::num)}));
}
