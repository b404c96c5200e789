// Treemap charts: squarified tiles of one series in palette colours, named and valued where
// they have room.

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Stats/Treemap.hpp"

namespace DiduzCharts {

// Lays out the first series only, then handles each tile in turn: fill, hit item, name, value.
// Each later step needs more room than the one before, so a small tile ends early with whatever it
// could hold.
void SceneBuilder::buildTreemap() {
    const ChartTheme& t = theme();
    const Rect plot = prepareFrame({});
    layout.plotRect = plot;
    if (!(plot.width > 30) || !(plot.height > 30)) return;
    // A named empty list gives the reference below something that lives until the method ends.
    const std::vector<std::optional<double>> none;
    const auto& values = data_.series.empty() ? none : data_.series[0].values;
    const std::vector<std::optional<Rect>> rects = Treemap::squarify(values, plot);
    if (std::none_of(rects.begin(), rects.end(), [](const auto& r) { return r.has_value(); })) {
        drawEmptyNote(values.empty() ? "No data series" : "No positive values", plot);
        return;
    }
    // Negative or non-finite padding counts as none.
    const double padding = std::isfinite(spec_.options.treemapPadding) ? std::max(0.0, spec_.options.treemapPadding) : 0;
    const double gap = padding / 2;
    const ChartFont nameFont{t.fonts.family, t.fonts.legend, FontWeight::medium, false};
    const ChartFont valueFont{t.fonts.family, t.fonts.tickLabel, FontWeight::regular, false};
    const TextMetrics ag = measurer_.measure("Ag", nameFont), zero = measurer_.measure("0", valueFont);
    const double nameH = ag.ascent + ag.descent, valueH = zero.ascent + zero.descent;
    static const std::string ellipsis = "\u2026";
    append(DrawOps::BeginGroup{"series-0"});
    for (std::size_t i = 0; i < rects.size() && i < values.size(); ++i) {
        // Rectangles are matched to values by index, and entries without a rectangle are passed
        // over, so numbering and colours still follow the data.
        if (!rects[i] || !values[i]) continue;
        const Rect r = *rects[i];
        const RGBA color = itemColor(static_cast<std::int64_t>(i));
        // The inset is at most a quarter of the side, so padding cannot consume a narrow tile: a
        // width of 4 with a gap of 3 loses 1 on each side and keeps 2.
        const Rect tile = r.insetBy(std::min(r.width / 4, gap), std::min(r.height / 4, gap));
        ChartPath p;
        p.addRoundedRect(tile, std::min({tile.width / 4, 2.0, tile.height / 4}));
        fill(p, color);
        // A tile always has a name: one without a category label, or with a blank one, is numbered from 1,
        // so that its label, its tooltip's title and what a screen reader hears are never empty.
        const std::string label = data_.categoryLabel(i);
        const std::string name = label.empty() ? std::to_string(i + 1) : label;
        // The hit area is the full rectangle, not the inset tile, so the gaps between tiles
        // respond too. It is added before the size checks, which lets tiles too small for text be
        // identified.
        layout.hitItems.push_back(ChartHitItem{.seriesIndex = 0,
                                               .pointIndex = static_cast<std::int64_t>(i),
                                               .shape = ChartHitItem::RectShape{r},
                                               .x = static_cast<double>(i),
                                               .y = values[i],
                                               .label = name,
                                               .anchor = {r.midX(), r.midY()}});
        const RGBA textColor = contrastingText(color);
        if (!(tile.width > 26 && tile.height > nameH + 6)) continue;
        // The 10 units taken off are the 5 unit margins left and right.
        const std::string shownName = truncate(name, nameFont, tile.width - 10);
        // A lone ellipsis tells the reader nothing, so the tile stays blank, without a value
        // either.
        if (shownName == ellipsis) continue;
        const TextAnchor anchor{TextAnchor::H::left, TextAnchor::V::top};
        text(shownName, {tile.minX() + 5, tile.minY() + 4}, nameFont, textColor, anchor, 0, ChartTextRole::markLabel);
        // With line heights of 14 and 12, a name needs a tile taller than 20 and the value below
        // it one taller than 34.
        if (!(tile.height > nameH + valueH + 8)) continue;
        const std::string shownValue = truncate(dataLabel(*values[i]), valueFont, tile.width - 10);
        if (shownValue == ellipsis) continue;
        text(shownValue, {tile.minX() + 5, tile.minY() + 4 + nameH}, valueFont, opacity(textColor, 0.85), anchor, 0,
             ChartTextRole::markLabel);
    }
    append(DrawOps::EndGroup{});
}

}  // namespace DiduzCharts
