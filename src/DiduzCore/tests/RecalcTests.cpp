// Recalculation passes: incremental work, deep chains, cycles, cancellation, preemption, failures and ad-hoc
// evaluation.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

// The registered functions capture nothing, so INNER reaches the engine and hands back its
// findings through these globals.
std::atomic<CalcEngine*> innerEngine{nullptr};
// The starting values of -1 here and 99 below would fail the later expectations, so an INNER that
// never ran cannot pass unnoticed.
std::atomic<std::int64_t> innerRemaining{-1};
std::atomic<std::uint64_t> innerGeneration{99};

// The core functions plus a few test functions: BOOM fails with a non-cell failure, SLOW spins for about
// 100 microseconds with cancellation checks, INNER calls recalculate from inside an evaluation.
std::shared_ptr<FunctionRegistry> testRegistry() {
    // Built once and shared by each Book of this program. That works because the functions keep no
    // state of their own.
    static const std::shared_ptr<FunctionRegistry> reg = [] {
        auto r = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*r);
        // The failure is a C++ exception, not a CellError in the returned std::expected, so it
        // takes the path the engine keeps for failures it did not foresee.
        r->raw("BOOM", Arity(0, 1), FunctionCategory::math, {ParamKind::any}, "", "", false,
               [](EvalContext&, std::span<const Operand>) -> std::expected<Operand, CellError> {
                   throw std::runtime_error("unexpected failure");
               });
        r->raw("SLOW", Arity(0, 1), FunctionCategory::math, {ParamKind::scalar}, "", "", false,
               [](EvalContext& ctx, std::span<const Operand>) -> std::expected<Operand, CellError> {
                   // The wait is set by a steady clock, so the least duration of a pass can be
                   // worked out: 3000 such cells take at least 0.3 seconds on one thread.
                   const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
                   while (std::chrono::steady_clock::now() < until) ctx.checkCancellation();
                   return Operand::value(Value::num(1));
               });
        r->raw("INNER", Arity(0), FunctionCategory::math, {ParamKind::any}, "", "", false,
               [](EvalContext&, std::span<const Operand>) -> std::expected<Operand, CellError> {
                   RecalcStats s = innerEngine.load()->recalculate();
                   innerRemaining = s.remaining;
                   innerGeneration = s.generation;
                   return Operand::value(Value::num(1));
               });
        return r;
    }();
    return reg;
}

struct Book : TestSupport::Book {
    Book() : TestSupport::Book({"Sheet1"}, testRegistry()) {}
    // Row and column are zero-based here, unlike the A1 texts used elsewhere. A failed ASSERT_TRUE
    // leaves only this helper, and the calling test carries on.
    void formulaAt(std::int64_t row, std::int64_t col, const std::string& text) {
        ASSERT_TRUE(engine->setFormula(0, row, col, text)) << text;
    }
};

const Value circ = Value::error(CellError::circular);

}  // namespace

TEST(Recalc, IncrementalPassEvaluatesOnlyDirtyFormulas) {
    Book b;
    b.number("A1", 1);
    b.formula("B1", "A1*2");
    b.formula("C1", "B1+1");
    b.formula("D1", "10");
    RecalcStats first = b.engine->recalculate();
    EXPECT_EQ(first.evaluated, 3);
    EXPECT_EQ(b.value("C1"), Value::num(3));
    b.number("A1", 5);
    RecalcStats second = b.engine->recalculate();
    // B1 becomes 10 and C1 becomes 11. D1 reads nothing that changed, so it is not counted.
    EXPECT_EQ(second.evaluated, 2);
    EXPECT_EQ(second.generation, first.generation + 1);
    EXPECT_EQ(b.value("C1"), Value::num(11));

    // A pass with nothing to do still counts as a pass: it evaluates no formula but raises the
    // generation by one.
    RecalcStats clean = b.engine->recalculate();
    EXPECT_EQ(clean.evaluated, 0);
    EXPECT_FALSE(clean.cancelled);
    EXPECT_EQ(clean.remaining, 0);
    EXPECT_EQ(clean.generation, second.generation + 1);
    EXPECT_EQ(b.engine->generation(), clean.generation);
}

TEST(Recalc, DemandDrivenOrderAndRanges) {
    Book b;
    // A1 reads cells below it that are queued later.
    b.formula("A1", "SUM(B1:B3)+A2");
    b.formula("A2", "B3*10");
    b.formula("B1", "1");
    b.formula("B2", "B1+1");
    b.formula("B3", "B2+1");
    b.engine->recalculate();
    // B1, B2 and B3 give 1, 2 and 3, so the sum is 6. A2 gives 30, and the total is 36. A stale or
    // empty precedent would lower it.
    EXPECT_EQ(b.value("A1"), Value::num(36));
    EXPECT_EQ(b.engine->pendingCount(), 0);
}

TEST(Recalc, CyclesGiveTheCircularError) {
    Book b;
    b.formula("A1", "B1+1");
    b.formula("B1", "A1+1");
    b.formula("C1", "C1");
    b.formula("D1", "A1*2");  // outside the cycle, reads a member
    b.engine->recalculate();
    EXPECT_EQ(b.value("A1"), circ);
    EXPECT_EQ(b.value("B1"), circ);
    EXPECT_EQ(b.value("C1"), circ);
    EXPECT_EQ(b.value("D1"), circ);
    EXPECT_EQ(b.engine->pendingCount(), 0);
    // Breaking the cycle recovers.
    b.number("B1", 4);
    b.engine->recalculate();
    // With B1 now the constant 4, A1 is 5 and D1 is 10. Both had stored the circular error, so
    // they must be queued again by the edit of B1.
    EXPECT_EQ(b.value("A1"), Value::num(5));
    EXPECT_EQ(b.value("D1"), Value::num(10));
}

// Lambda invocations are counted per formula across all its calls: a runaway recursion that never nests
// past the depth limit still ends, with the error of the depth limit, and every formula the engine
// evaluates (a precedent read on the way included) starts with a budget of its own.
TEST(Recalc, EachFormulaHasItsOwnLambdaBudget) {
    Book b;
    b.engine->formulaBudget.lambdaCalls = 500;
    const std::string count = "LET(f,LAMBDA(f,n,IF(n=0,0,1+f(f,n-1))),f(f,300))";  // 301 invocations
    b.formulaAt(0, 0, count);
    // B1 runs 301 invocations itself and reads A1, which needs another 301. Counted together they
    // would pass the limit of 500, so 600 comes out only if A1's calls are not charged to B1.
    b.formulaAt(0, 1, "A1+" + count);
    // The same 602 invocations within a single formula do exceed the limit.
    b.formulaAt(0, 2, "LET(f,LAMBDA(f,n,IF(n=0,0,1+f(f,n-1))),f(f,300)+f(f,300))");
    // Here n never changes and there is no end case, so only a limit can stop the recursion.
    b.formulaAt(0, 3, "LET(f,LAMBDA(f,n,f(f,n)+f(f,n)),f(f,1))");
    b.recalc();
    EXPECT_EQ(b.value("A1"), Value::num(300));
    EXPECT_EQ(b.value("B1"), Value::num(600));
    EXPECT_EQ(b.value("C1"), Value::error(CellError::num));
    EXPECT_EQ(b.value("D1"), Value::error(CellError::num));
    EXPECT_EQ(b.eval(count), Value::num(300));
    // An ad-hoc text counts as one formula too: one copy fits the limit, two copies do not.
    EXPECT_EQ(b.eval(count + "+" + count), Value::error(CellError::num));
}

TEST(Recalc, LongChainBeyondTheNestingLimit) {
    Book b;
    const int n = 5000;
    // Each cell reads the one below it, so asking for A1 first leads through 4999 formulas down to
    // the constant in A5000.
    for (int r = 0; r < n - 1; ++r) b.formulaAt(r, 0, "A" + std::to_string(r + 2) + "+1");
    b.number("A5000", 0);
    RecalcStats s = b.engine->recalculate();
    EXPECT_EQ(s.evaluated, n - 1);
    EXPECT_EQ(b.value("A1"), Value::num(n - 1));
    EXPECT_EQ(b.engine->pendingCount(), 0);
    // A smaller limit still gives the same answer.
    b.engine->maxDepth = 7;
    // Raising the constant from 0 to 1 turns the expected result from 4999 into 5000, so values
    // left over from the first pass would fail.
    b.number("A5000", 1);
    b.engine->recalculate();
    EXPECT_EQ(b.value("A1"), Value::num(n));
}

TEST(Recalc, CycleThroughSuspendedEvaluations) {
    Book b;
    // The loop of 20 cells is far longer than the three levels of nesting allowed, so it has to be
    // recognised across evaluations that were set aside, and each member must still end with the
    // circular error.
    b.engine->maxDepth = 3;
    const int n = 20;
    for (int r = 0; r < n - 1; ++r) b.formulaAt(r, 0, "A" + std::to_string(r + 2) + "+1");
    b.formulaAt(n - 1, 0, "A1");  // closes the loop
    b.engine->recalculate();
    for (int r = 0; r < n; ++r) EXPECT_EQ(b.engine->value(0, r, 0), circ) << r;
    EXPECT_EQ(b.engine->pendingCount(), 0);
    EXPECT_FALSE(b.engine->hasPendingWork());
}

TEST(Recalc, UnexpectedFailureStoresCalcAndSettles) {
    Book b;
    b.formula("A1", "BOOM()");
    b.formula("B1", "A1+1");
    b.formula("C1", "5");
    RecalcStats s = b.engine->recalculate();
    EXPECT_EQ(b.value("A1"), Value::error(CellError::calc));
    // B1 does not fail itself. It reads the error stored in A1 and passes it on.
    EXPECT_EQ(b.value("B1"), Value::error(CellError::calc));
    EXPECT_EQ(b.value("C1"), Value::num(5));
    EXPECT_EQ(s.remaining, 0);
    EXPECT_EQ(b.engine->pendingCount(), 0);
    EXPECT_FALSE(b.engine->hasPendingWork());
    // The first sheet's list of dirty columns must be empty as well: a failed formula counts as
    // done and is not left queued for another try.
    EXPECT_TRUE(b.engine->dirtyCols()[0].empty());

    // The failing formula is a precedent evaluated on demand: the whole chain in progress is settled.
    Book c;
    c.formula("A1", "B2*2");
    c.formula("B2", "BOOM()+C3");
    c.formula("C3", "1");
    c.engine->recalculate();
    EXPECT_EQ(c.value("A1"), Value::error(CellError::calc));
    EXPECT_EQ(c.value("B2"), Value::error(CellError::calc));
    // C3 does not read the failing formula, so it keeps its own result although B2 names it as a
    // precedent.
    EXPECT_EQ(c.value("C3"), Value::num(1));
    EXPECT_FALSE(c.engine->hasPendingWork());
    // Once the failure is gone, an edit recomputes normally.
    c.formula("B2", "C3+1");
    c.engine->recalculate();
    EXPECT_EQ(c.value("A1"), Value::num(4));
}

TEST(Recalc, RecalculateFromInsideAnEvaluationReturnsAtOnce) {
    Book b;
    // INNER uses this pointer without checking it, so it has to be set before the pass starts.
    innerEngine = b.engine.get();
    b.formula("A1", "INNER()");
    b.formula("A2", "1");
    b.engine->recalculate();
    // The nested call hands back the generation from before the outer pass, which is still 0
    // because that pass has not finished.
    EXPECT_EQ(innerGeneration.load(), 0u);
    EXPECT_GE(innerRemaining.load(), 1);
    EXPECT_EQ(b.value("A1"), Value::num(1));
}

TEST(Recalc, CancellationStopsAtTheFirstPoll) {
    Book b;
    for (int r = 0; r < 400; ++r) b.formulaAt(r, 0, "SLOW()");
    // The first argument is the progress callback, left out here. The second is polled during the
    // pass and asks for a stop at once.
    RecalcStats s = b.engine->recalculate(nullptr, [] { return true; });
    EXPECT_TRUE(s.cancelled);
    EXPECT_FALSE(s.preempted);
    EXPECT_GT(s.remaining, 0);
    EXPECT_LT(s.evaluated, 400);
    // Each formula is either evaluated or still pending. The one interrupted halfway must count as
    // pending, or the sum would miss 400 and the next pass would skip it.
    EXPECT_EQ(s.remaining + s.evaluated, 400);
    EXPECT_EQ(b.engine->pendingCount(), s.remaining);
    RecalcStats rest = b.engine->recalculate();
    EXPECT_EQ(rest.evaluated, s.remaining);
    EXPECT_EQ(b.engine->pendingCount(), 0);
}

TEST(Recalc, ProgressIsReported) {
    Book b;
    for (int r = 0; r < 20; ++r) b.formulaAt(r, 0, "1");
    // Only the last report is kept, and -1 shows that none arrived. The final one must say that 20
    // of 20 are done.
    std::int64_t lastDone = -1, lastTotal = -1;
    b.engine->recalculate([&](std::int64_t done, std::int64_t total) {
        lastDone = done;
        lastTotal = total;
    });
    EXPECT_EQ(lastDone, 20);
    EXPECT_EQ(lastTotal, 20);
}

TEST(Recalc, WaitingWriterPreemptsAPass) {
    Book b;
    for (int r = 0; r < 3000; ++r) b.formulaAt(r, 0, "SLOW()");
    RecalcStats s;
    // The thread writes s, so the test reads it only after join.
    std::thread pass([&] { s = b.engine->recalculate(); });
    while (!b.engine->isRecalculating()) std::this_thread::yield();
    b.engine->markAllDirty();
    // The writer got the engine before the pass had finished its work.
    const std::int64_t pendingWhenWriterRan = b.engine->pendingDirty();
    pass.join();
    EXPECT_TRUE(s.cancelled);
    // Giving way to a writer sets both flags, while a stop asked for by the callback sets only
    // cancelled.
    EXPECT_TRUE(s.preempted);
    EXPECT_GT(s.remaining, 0);
    // Marking everything dirty also queues the formulas the pass had already finished, so the
    // count is the full 3000 and not just the rest.
    EXPECT_EQ(pendingWhenWriterRan, 3000);
    b.engine->recalculate();
    EXPECT_EQ(b.engine->pendingCount(), 0);
}

TEST(Recalc, PassInsideATransactionIsNotPreemptible) {
    Book b;
    for (int r = 0; r < 50; ++r) b.formulaAt(r, 0, "SLOW()");
    RecalcStats s;
    // The pass runs inside the transaction's own callback and must finish its 50 formulas there
    // without giving way.
    b.engine->transaction("Edit Cell", [&] { s = b.engine->recalculate(); });
    EXPECT_FALSE(s.cancelled);
    EXPECT_EQ(s.evaluated, 50);
}

TEST(Recalc, VolatileFormulasRecalculateEveryPass) {
    Book b;
    b.formula("A1", "RAND()");
    b.formula("B1", "A1*0+1");
    b.engine->recalculate();
    RecalcStats s = b.engine->recalculate();
    // No cell was edited between the passes. RAND makes A1 run again, and B1 follows as its reader
    // even though its value stays 1.
    EXPECT_EQ(s.evaluated, 2);
}

TEST(Recalc, AdHocEvaluation) {
    Book b;
    b.number("A1", 4);
    b.formula("B1", "A1*2");
    EXPECT_EQ(b.engine->evaluate("B1+1", 0, CellRef(5, 5)), Value::num(9));  // recalculates first
    // Text that does not parse gives the name error, while an exception thrown by a function, as
    // in the next line, becomes the calc error and does not reach the caller.
    EXPECT_EQ(b.engine->evaluate("1+", 0, CellRef(0, 0)), Value::error(CellError::name));
    EXPECT_EQ(b.engine->evaluate("BOOM()", 0, CellRef(0, 0)), Value::error(CellError::calc));
    EXPECT_EQ(b.engine->evaluate("1/0", 0, CellRef(0, 0)), Value::error(CellError::div0));
    // A lambda that is never called leaves a function as the result, which a cell cannot show as a
    // value.
    b.formula("C1", "LAMBDA(x,x)");
    b.engine->recalculate();
    EXPECT_EQ(b.value("C1"), Value::error(CellError::calc));
}

TEST(Recalc, AdHocEvaluationDuringAPassUsesStoredValues) {
    Book b;
    b.number("Z1", 3);
    // At 100 microseconds each, these cells keep the pass busy for at least 0.2 seconds, long
    // enough for the evaluation to fall inside it.
    for (int r = 0; r < 2000; ++r) b.formulaAt(r, 0, "SLOW()");
    std::thread pass([&] { b.engine->recalculate(); });
    while (!b.engine->isRecalculating()) std::this_thread::yield();
    const Value v = b.engine->evaluate("Z1*2", 0, CellRef(0, 1));
    // Taken before join, this shows that evaluate came back while the pass was still going and did
    // not wait for its end.
    const bool stillRunning = b.engine->isRecalculating();
    pass.join();
    EXPECT_EQ(v, Value::num(6));
    EXPECT_TRUE(stillRunning);
}

TEST(Recalc, BudgetStopsAPassThatKeepsRequeueingWork) {
    Book b;
    // Two anchors read each other's spill cells: each store changes a cell the other reads and queues it
    // again, so the pass never runs out of work by itself.
    b.formula("A1", "{1;2}+C2");
    // If A1 runs first with C2 empty, A2 becomes 2, then C2 becomes 4, A2 becomes 6, C2 becomes 8
    // and so on. The values keep growing, so no store leaves the other anchor unchanged.
    b.formula("C1", "{1;2}+A2");
    RecalcStats s = b.engine->recalculate();
    EXPECT_TRUE(s.budgetExceeded);
    // Running out of budget has its own flag and is not reported as a cancellation.
    EXPECT_FALSE(s.cancelled);
    EXPECT_GT(s.evaluated, 64 * 2 + 100'000);
    // Each store queues just the other anchor, so one formula is waiting when the pass stops.
    EXPECT_EQ(s.remaining, 1);
    EXPECT_TRUE(b.engine->hasPendingWork());
}
