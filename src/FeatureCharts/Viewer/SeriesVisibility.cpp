/*
 * Filters a chart's series by a set of hidden indices and resolves the colour of a single series.
 * Filtering renumbers the series that stay, so the result carries a map from each new position
 * back to the index in the full spec, and palette colours are looked up by that full index.
 */
#include "FeatureCharts/Viewer/SeriesVisibility.hpp"

namespace FeatureCharts::SeriesVisibility {

bool canToggle(DiduzCharts::ChartKind kind) {
    using K = DiduzCharts::ChartKind;
    switch (kind) {
    case K::heatmap: case K::waterfall: case K::candlestick: case K::pie: case K::donut: case K::treemap:
    case K::surface3D: case K::contour: return false;
    default: return true;
    }
}

std::pair<DiduzCharts::ChartSpec, std::vector<std::int64_t>> apply(const DiduzCharts::ChartSpec& spec,
                                                                   const std::set<std::int64_t>& hidden) {
    std::vector<std::int64_t> all, visible;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(spec.series.size()); ++i) {
        all.push_back(i);
        if (!hidden.contains(i)) visible.push_back(i);
    }
    // A set that holds only indices past the end removes nothing, so it ends here too.
    if (!canToggle(spec.kind) || hidden.empty() || visible.empty() || visible.size() == all.size()) return {spec, all};
    DiduzCharts::ChartSpec out = spec;
    out.series.clear();
    for (const std::int64_t i : visible) {
        DiduzCharts::SeriesSpec s = spec.series[static_cast<std::size_t>(i)];
        // Palette colours follow position, so the colour is pinned before the position changes:
        // with series 0 hidden, series 1 moves to position 0 but keeps theme.color(1).
        if (!s.style.color) s.style.color = spec.theme.color(i);
        out.series.push_back(std::move(s));
    }
    out.legend.showForSingleSeries = true;
    return {std::move(out), visible};
}

DiduzCore::RGBA color(const DiduzCharts::ChartSpec& spec, std::int64_t index) {
    if (index >= 0 && index < static_cast<std::int64_t>(spec.series.size()))
        if (const auto& c = spec.series[static_cast<std::size_t>(index)].style.color) return *c;
    return spec.theme.color(index);
}

}  // namespace FeatureCharts::SeriesVisibility
