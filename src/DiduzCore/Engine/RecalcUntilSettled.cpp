/*
 * Repeats recalculation passes on one engine and folds their statistics into one total, until
 * nothing is pending, a pass is cancelled, a pass evaluates nothing or the pass limit is reached.
 */
#include "DiduzCore/Engine/RecalcUntilSettled.hpp"

namespace DiduzCore {

namespace {

// A guard against a workbook whose passes keep finding new work without ever settling.
constexpr int maxPasses = 1000;

}  // namespace

RecalcStats recalculateUntilSettled(CalcEngine& engine, const CalcEngine::ProgressCallback& progress,
                                    const CalcEngine::CancelCallback& isCancelled) {
    RecalcStats total = engine.recalculate(progress, isCancelled);
    // Counting starts at 1 because the first pass has already run.
    for (int pass = 1; pass < maxPasses && total.remaining > 0 && !total.cancelled; ++pass) {
        const RecalcStats next = engine.recalculate(progress, isCancelled);
        // A pass without progress ends the loop, and its statistics are not merged.
        if (next.evaluated == 0) break;
        total.evaluated += next.evaluated;
        total.seconds += next.seconds;
        total.remaining = next.remaining;
        total.cancelled = next.cancelled;
        total.budgetExceeded = next.budgetExceeded;
        total.generation = next.generation;
        total.preempted = next.preempted;
    }
    return total;
}

}  // namespace DiduzCore
