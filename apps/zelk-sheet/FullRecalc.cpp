#include "FullRecalc.hpp"

#include "Progress.hpp"

namespace CLI {

DiduzCore::RecalcStats recalculateFully(DiduzCore::CalcEngine& engine) {
    engine.markAllDirty();
    ProgressBar bar("Recalculating");
    const auto progress = [&bar](std::int64_t done, std::int64_t total) {
        if (total > 0) bar.update(static_cast<double>(done) / static_cast<double>(total));
    };
    DiduzCore::RecalcStats total = engine.recalculate(progress);
    // A pass ends early only at its work budget; the passes that follow pick up where it stopped.
    for (int pass = 1; pass < 1000 && total.remaining > 0 && !total.cancelled; ++pass) {
        DiduzCore::RecalcStats next = engine.recalculate(progress);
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
