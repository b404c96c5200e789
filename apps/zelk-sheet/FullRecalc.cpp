#include "FullRecalc.hpp"

#include "DiduzCore/Engine/RecalcUntilSettled.hpp"
#include "Progress.hpp"

namespace CLI {

DiduzCore::RecalcStats recalculateFully(DiduzCore::CalcEngine& engine) {
    engine.markAllDirty();
    ProgressBar bar("Recalculating");
    const auto progress = [&bar](std::int64_t done, std::int64_t total) {
        if (total > 0) bar.update(static_cast<double>(done) / static_cast<double>(total));
    };
    return DiduzCore::recalculateUntilSettled(engine, progress);
}

}  // namespace CLI
