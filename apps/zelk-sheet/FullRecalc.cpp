#include "FullRecalc.hpp"

namespace CLI {

DiduzCore::RecalcStats recalculateFully(DiduzCore::CalcEngine& engine) {
    engine.markAllDirty();
    DiduzCore::RecalcStats total = engine.recalculate();
    // A pass ends early only at its work budget; the passes that follow pick up where it stopped.
    for (int pass = 1; pass < 1000 && total.remaining > 0 && !total.cancelled; ++pass) {
        DiduzCore::RecalcStats next = engine.recalculate();
        if (next.evaluated == 0) break;
        total.evaluated += next.evaluated;
        total.seconds += next.seconds;
        total.remaining = next.remaining;
        total.cancelled = next.cancelled;
        total.budgetExceeded = next.budgetExceeded;
        total.generation = next.generation;
    }
    return total;
}

}  // namespace CLI
