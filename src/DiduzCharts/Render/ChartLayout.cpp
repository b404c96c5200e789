/*
 * Orders legend entries for display, keeping the given order among entries with equal series
 * indexes.
 */
#include "DiduzCharts/Render/ChartLayout.hpp"

#include <algorithm>
#include <limits>

namespace DiduzCharts {

void orderLegendEntries(std::vector<LegendEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const LegendEntry& a, const LegendEntry& b) {
        const auto key = [](const LegendEntry& e) {
            return e.seriesIndex.value_or(std::numeric_limits<std::int64_t>::max());
        };
        // Presence is compared before value, so an entry whose index is the largest int64 still
        // precedes one without an index.
        if (a.seriesIndex.has_value() != b.seriesIndex.has_value()) return a.seriesIndex.has_value();
        return key(a) < key(b);
    });
}

}  // namespace DiduzCharts
