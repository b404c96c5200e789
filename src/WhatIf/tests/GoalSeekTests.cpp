// Goal seek on small models: solutions, commits as one undo step, refusals and the report table.

#include <cmath>

#include <gtest/gtest.h>

#include "TestSupport/Book.hpp"
#include "WhatIf/GoalSeek.hpp"

using namespace WhatIf;
using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// Runs goal seek on models small enough to solve by hand and checks the solution, the method
// reported, the number of evaluations and the state of the live workbook. Most tests start from
// the doubling book, where the answer is half the target. Failures take two forms here: an
// unsuitable changing cell or target comes back as an unconverged result with a message, while a
// cell on a sheet that does not exist throws.
const ModelCell A1{0, {0, 0}};
const ModelCell B1{0, {0, 1}};

TestSupport::Book doubling() {
    TestSupport::Book b;
    b.number("A1", 1);
    b.formula("B1", "A1*2");
    b.recalc();
    return b;
}

}  // namespace

TEST(GoalSeek, SolvesWithoutTouchingTheWorkbookUnlessAskedToCommit) {
    for (const WhatIfIsolation mode : allIsolations) {
        auto b = doubling();
        const auto undoDepth = b.engine->undoStack().size();
        // The same options object serves both runs; only the commit flag changes between them.
        GoalSeekOptions o;
        o.isolation = mode;
        const auto r = GoalSeek::run(*b.engine, B1, 10, A1, o);
        EXPECT_TRUE(r.converged);
        EXPECT_EQ(r.method, "brent");
        EXPECT_NEAR(*r.solution, 5, 1e-9);
        EXPECT_EQ(r.startValue, 1);
        EXPECT_FALSE(r.committed);
        EXPECT_EQ(b.value("A1"), Value::num(1));
        EXPECT_EQ(b.engine->undoStack().size(), undoDepth);

        // The first run left A1 at 1, so this one starts from the same place and any change to the
        // cells comes from the commit.
        o.commit = true;
        const auto c = GoalSeek::run(*b.engine, B1, 10, A1, o);
        EXPECT_TRUE(c.committed);
        EXPECT_NEAR(b.value("A1").asNumber(), 5, 1e-9);
        // B1 doubles whatever error A1 has, so its tolerance is wider than the one for A1.
        EXPECT_NEAR(b.value("B1").asNumber(), 10, 1e-8);
        EXPECT_EQ(b.engine->undoLabel(), "Goal Seek");
        // However many values were tried, the commit adds a single step.
        EXPECT_EQ(b.engine->undoStack().size(), undoDepth + 1);
    }
}

TEST(GoalSeek, FarTargetsAreBracketedUpToTheLimitsOfADouble) {
    // The first 60 steps of the search reach about 4.7e11 from A1 = 1; targets beyond need the wider search.
    for (const double target : {1e12, 1e15, -1e15, 1e200, 1e307}) {
        auto b = doubling();
        SCOPED_TRACE(target);
        const auto r = GoalSeek::run(*b.engine, B1, target, A1);
        EXPECT_TRUE(r.converged) << r.message;
        ASSERT_TRUE(r.solution);
        // The ratio to the exact answer is compared because the targets differ so much in size:
        // near 5e11, the answer for 1e12, neighbouring doubles are already more than 1e-9 apart.
        EXPECT_NEAR(*r.solution / (target / 2), 1, 1e-9);
    }
    // Without a sign change anywhere the search still gives up, after the tenfold steps.
    TestSupport::Book b;
    b.number("A1", 1);
    // A square plus one is never below 1, so a target of 0 has no sign change to find.
    b.formula("B1", "A1*A1+1");
    b.recalc();
    const auto r = GoalSeek::run(*b.engine, B1, 0, A1);
    EXPECT_FALSE(r.converged);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and lets more text follow.
    EXPECT_EQ(r.message.rfind("No sign change was found around the starting value.", 0), 0u) << r.message;
    EXPECT_LT(r.evaluations, 1000);
}

TEST(GoalSeek, AStartAtTheTargetCostsOneRecalculation) {
    auto b = doubling();
    // B1 is already 2 when A1 is 1, so the one evaluation that reads the start also ends the
    // search.
    const auto r = GoalSeek::run(*b.engine, B1, 2, A1);
    EXPECT_EQ(r.method, "initial value");
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.evaluations, 1);
}

TEST(GoalSeek, ToleranceIsRelativeToLargeTargets) {
    auto b = doubling();
    const auto big = GoalSeek::run(*b.engine, B1, 1e6, A1);
    EXPECT_TRUE(big.converged);
    // A residual of 1e-3 on a target of 1e6 is one part in 1e9; the small target below is held to
    // 1e-9 outright.
    EXPECT_LE(std::abs(big.residual), 1e-3);
    const auto small = GoalSeek::run(*b.engine, B1, 0.5, A1);
    EXPECT_LE(std::abs(small.residual), 1e-9);
}

TEST(GoalSeek, Refusals) {
    TestSupport::Book b;
    b.formula("B1", "A1*2");
    b.put("C1", Value::text("5"));
    b.formula("D1", "1");
    b.recalc();
    // A1 was never written here: an empty changing cell is accepted and starts from 0, unlike the
    // text and formula cells below.
    const auto empty = GoalSeek::run(*b.engine, B1, 4, A1);
    EXPECT_TRUE(empty.converged);
    EXPECT_EQ(empty.startValue, 0);
    // The text "5" is refused although it reads like a number, and D1 is refused although its
    // formula gives one. NAN tests the target while the changing cell is fine.
    const struct {
        ModelCell changing;
        double target;
        const char* message;
    } cases[] = {
        {ModelCell{0, {0, 2}}, 4, "The changing cell must contain a number."},
        {ModelCell{0, {0, 3}}, 4, "The changing cell contains a formula; it must contain a value."},
        {A1, NAN, "The target value must be a finite number."},
    };
    for (const auto& c : cases) {
        const auto r = GoalSeek::run(*b.engine, B1, c.target, c.changing);
        EXPECT_FALSE(r.converged);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.method, "none");
        // NaN is not equal even to itself, so a plain comparison could not check this.
        EXPECT_TRUE(std::isnan(r.startValue));
    }
    try {
        GoalSeek::run(*b.engine, B1, 1, ModelCell{1, {0, 0}});
        ADD_FAILURE();
    } catch (const WhatIfError& e) {
        EXPECT_EQ(e.description(), "Invalid cell: #REF!A1");
    }
}

TEST(GoalSeek, AModelThatOnlyGivesErrorsHasNoSolution) {
    TestSupport::Book b;
    b.number("A1", 1);
    // The division fails whatever A1 holds, so no trial value yields a number to compare with the
    // target.
    b.formula("B1", "1/0+A1");
    b.recalc();
    GoalSeekOptions o;
    // A commit is requested to show that nothing is committed when there is no solution.
    o.commit = true;
    const auto r = GoalSeek::run(*b.engine, B1, 3, A1, o);
    EXPECT_FALSE(r.converged);
    EXPECT_FALSE(r.solution);
    EXPECT_FALSE(r.committed);
    const auto t = r.table();
    // Asserted before the rows are read, since the checks below index as far as row 9.
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(t[1][1], Value::text("no solution found"));
    EXPECT_EQ(t[2][1], Value::blank());
    EXPECT_EQ(t[4][1], Value::error(CellError::na));
    EXPECT_EQ(t[9][0], Value::text("Recalculations"));
}
