/*
 * Runs a full recalculation under a progress bar, with an interrupt polled as the passes run and
 * turned into a CLIError, so that a caller never goes on with half-computed values.
 */
#include "FullRecalc.hpp"

#include "DiduzCore/Engine/RecalcUntilSettled.hpp"
#include "Interrupt.hpp"
#include "Progress.hpp"
#include "Support.hpp"

namespace CLI {

DiduzCore::RecalcStats recalculateFully(DiduzCore::CalcEngine& engine) {
    engine.markAllDirty();
    ProgressBar bar("Recalculating");
    const auto progress = [&bar](std::int64_t done, std::int64_t total) {
        // A total of 0 leaves the bar as it is, which avoids a division by zero.
        if (total > 0) bar.update(static_cast<double>(done) / static_cast<double>(total));
    };
    DiduzCore::RecalcStats stats;
    {
        InterruptRequest interrupt;
        stats = DiduzCore::recalculateUntilSettled(engine, progress, [] { return InterruptRequest::requested(); });
        // The request is asked for again here, since it may arrive after the last poll, when the
        // statistics do not show a cancellation.
        if (InterruptRequest::requested() || stats.cancelled)
            throw CLIError{kCancelledStatus, "cancelled; nothing was written."};
    }
    return stats;
}

}  // namespace CLI
