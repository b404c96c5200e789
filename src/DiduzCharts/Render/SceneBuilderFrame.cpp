// The frame every chart starts from: background, title block, legend and the empty-chart note.

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Render/SceneBuilder.hpp"

namespace DiduzCharts {

using DiduzCore::RGBA;

namespace {

// The colour with its alpha multiplied by the factor (clamped to 0 ... 1), rounded half away.
RGBA withOpacity(RGBA c, double factor) {
    // A NaN factor would pass through std::clamp unchanged, so non-finite values are caught first
    // and give 0, a fully transparent colour. For example alpha 255 with factor 0.88 is 224.4 and
    // becomes 224.
    const double f = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 0.0;
    const auto a = static_cast<std::uint32_t>(std::round(c.a() * f));
    // Alpha sits in the low byte, so the mask keeps the three colour bytes and the new alpha fills
    // the cleared one.
    return RGBA((c.rgba & 0xFFFFFF00u) | a);
}

double textHeight(const TextMetrics& m) { return m.ascent + m.descent; }

// A finite, non-negative length, else the fallback.
double usable(double v, double fallback) { return std::isfinite(v) && v >= 0 ? v : fallback; }

}  // namespace

ChartFont SceneBuilder::legendFont() const {
    return ChartFont{theme().fonts.family, theme().fonts.legend, FontWeight::regular, false};
}

// Carves the canvas from the outside in: background, padding, title block, then a legend strip,
// and returns the rectangle left for the plot. A legend inside the plot can't be placed yet
// because the plot rectangle is still unknown, so it is parked in pendingInsideLegend until
// finishFrame draws it.
Rect SceneBuilder::prepareFrame(std::vector<LegendEntry> legend) {
    const double W = size_.width, H = size_.height;
    const ChartTheme& t = theme();
    ChartPath background;
    background.addRect({0, 0, W, H});
    fill(background, t.background);

    const double tick = usable(t.fonts.tickLabel, 9.5);
    // Automatic padding is 1.5 tick sizes, capped at 6 % of the shorter side but at least 6. With
    // tick 9.5 a 600 x 400 canvas gets 14.25 (the cap is 24), and a 150 x 100 canvas gets 6. An
    // explicit padding that is negative or non-finite counts as 0.
    const double p = t.padding ? usable(*t.padding, 0) : std::max(6.0, std::min(1.5 * tick, 0.06 * std::min(W, H)));
    Rect work{p, p, std::max(0.0, W - 2 * p), std::max(0.0, H - 2 * p)};
    // A canvas this small gets its background and nothing else, neither title nor legend.
    if (work.width <= 20 || work.height <= 20) return work;

    // The group is opened even if no title follows. Its EndGroup is reached on every path, so keep
    // early returns out of the stretch between them.
    append(DrawOps::BeginGroup{"title"});
    bool titled = false;
    // Draws one line at the top left of work and then lowers the top of work by the line's height
    // plus 2, so the next call lands below it. An 18 high title moves work.y by 20. A null frame
    // leaves work as it was.
    auto place = [&](const std::string& text, const ChartFont& font, RGBA color, ChartTextRole role) {
        const std::string shown = truncate(text, font, work.width);
        const Rect frame = this->text(shown, {work.x, work.y}, font, color, {TextAnchor::H::left, TextAnchor::V::top},
                                      0, role);
        if (!frame.isNull()) {
            work.y += frame.height + 2;
            work.height = std::max(0.0, work.height - frame.height - 2);
            titled = true;
        }
        return frame;
    };
    // The subtitle needs more height than the title, so a chart 90 high shows its title but drops
    // the subtitle.
    if (!spec_.title.empty() && H > 70) {
        Rect f = place(spec_.title, {t.fonts.family, t.fonts.title, t.fonts.titleWeight, false}, t.textColor,
                       ChartTextRole::title);
        if (!f.isNull()) layout.titleFrame = f;
    }
    if (!spec_.subtitle.empty() && H > 100) {
        Rect f = place(spec_.subtitle, {t.fonts.family, t.fonts.subtitle, FontWeight::regular, false},
                       t.secondaryTextColor, ChartTextRole::subtitle);
        if (!f.isNull()) layout.subtitleFrame = f;
    }
    if (titled) {
        // Limited to the height that remains, so work.height can't turn negative.
        const double gap = std::min(0.8 * tick, work.height);
        work.y += gap;
        work.height -= gap;
    }
    append(DrawOps::EndGroup{});

    // The width is taken after padding, because the automatic choice counts how many rows the
    // entries need at that width. The reset discards a legend parked by an earlier call.
    const LegendPosition position = resolvedLegendPosition(legend, work.width);
    pendingInsideLegend.reset();
    if (position == LegendPosition::none) return work;
    const ChartFont font = legendFont();
    // One sample string gives a single row height for all entries, whatever letters their labels
    // contain.
    const double row = textHeight(measurer_.measure("Ag", font)) + 5;
    if (isInside(position)) {
        // The entries are moved away here, which is fine only because the function returns at
        // once. The whole of work is returned, since this legend lies over the plot and takes no
        // strip.
        pendingInsideLegend = {position, std::move(legend)};
        return work;
    }
    std::vector<LegendEntry> shown;
    Rect rest = work;
    if (position == LegendPosition::left || position == LegendPosition::right) {
        double need = 0;
        // The extra 20 is the swatch column: drawLegend starts the label 20 to the right of the
        // frame's left edge.
        for (const LegendEntry& e : legend) need = std::max(need, measurer_.measure(e.label, font).width + 20);
        // The column takes at most 34 % of the width, 170 of 500 for instance. Longer labels are
        // truncated by drawLegend.
        const double legendWidth = legend.empty() ? 0 : std::min(need, 0.34 * work.width);
        const double strip = legendWidth + 12;
        rest = {position == LegendPosition::left ? work.x + strip : work.x, work.y, std::max(0.0, work.width - strip),
                work.height};
        const double x = position == LegendPosition::left ? work.x : work.maxX() - legendWidth;
        // Whole rows only, and at least one even if it overflows. A height of 200 with rows of 17
        // gives 11. Entries past that number are left out of the drawing and of layout.legend.
        const auto fit = static_cast<std::size_t>(std::max(1.0, std::floor(rest.height / row)));
        for (std::size_t i = 0; i < legend.size() && i < fit; ++i) {
            LegendEntry e = legend[i];
            e.frame = {x, rest.y + static_cast<double>(i) * row, legendWidth, row};
            shown.push_back(std::move(e));
        }
    } else {
        const auto rows = flowRows(legend, work.width);
        // The strip's rows may use 30 % of the height, but one row is kept in any case. At height
        // 300 with rows of 17 that is 90 / 17, so 5 rows. Entries in later rows are dropped.
        const auto keep = std::min(rows.size(), static_cast<std::size_t>(std::max(1.0, std::floor(0.3 * work.height / row))));
        const double height = std::min(row * static_cast<double>(keep) + 6, work.height);
        const bool top = position == LegendPosition::top;
        rest = {work.x, top ? work.y + height : work.y, work.width, work.height - height};
        const double stripMaxY = top ? work.y + height : work.maxY();
        // Rows hug the outer edge in both cases, so the spare 6 in the strip's height falls
        // between legend and plot.
        double y = top ? work.y : stripMaxY - row * static_cast<double>(keep);
        for (std::size_t r = 0; r < keep; ++r, y += row) {
            double x = rest.x;
            for (std::size_t i : rows[r]) {
                LegendEntry e = legend[i];
                // This width and the step of 14 below must match flowRows. If they differ, a row
                // that was counted as fitting could run past the right edge.
                const double w = std::min(measurer_.measure(e.label, font).width + 20, rest.width);
                e.frame = {x, y, w, row};
                x += w + 14;
                shown.push_back(std::move(e));
            }
        }
    }
    drawLegend(shown, std::nullopt);
    return rest;
}

// Settles the position in order of precedence: no legend wanted or nothing to list, a lone series
// entry, an explicit position, then the automatic choice by size.
LegendPosition SceneBuilder::resolvedLegendPosition(const std::vector<LegendEntry>& entries, double width) const {
    const LegendSpec& spec = spec_.legend;
    if (spec.position == LegendPosition::none || entries.empty()) return LegendPosition::none;
    // A single entry that stands for a whole series adds nothing to a one-series chart. Entries
    // tied to a point are kept, and so is a legend with an explicit position.
    if (entries.size() == 1 && !spec.showForSingleSeries && entries[0].seriesIndex && !entries[0].pointIndex &&
        spec.position == LegendPosition::automatic && spec_.series.size() < 2)
        return LegendPosition::none;
    // Returned before the size test, so an explicit position holds on small canvases too.
    if (spec.position != LegendPosition::automatic) return spec.position;
    if (size_.width < 140 || size_.height < 110) return LegendPosition::none;
    // Up to two rows go on top. Three or more would eat into the height, so the legend becomes a
    // column on the right.
    return flowRows(entries, width).size() >= 3 ? LegendPosition::right : LegendPosition::top;
}

// Greedy line breaking: returns rows of indices into entries, in order. The result starts with one
// empty row, so it is never empty. At width 200 with three items of 90, the second ends at 104 +
// 90 = 194 and fits, and the third would start at 208 and opens a new row.
std::vector<std::vector<std::size_t>> SceneBuilder::flowRows(const std::vector<LegendEntry>& entries,
                                                             double width) const {
    std::vector<std::vector<std::size_t>> rows(1);
    const ChartFont font = legendFont();
    double x = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double item = std::min(width, measurer_.measure(entries[i].label, font).width + 20);
        // The x > 0 test keeps an item as wide as the row from opening a new row when the current
        // one is still empty.
        if (x > 0 && x + item > width) {
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(i);
        x += item + 14;
    }
    return rows;
}

// Draws entries whose frames the caller has already set, then records them in layout. Without a
// given frame, legendFrame is the union of the entry frames.
void SceneBuilder::drawLegend(const std::vector<LegendEntry>& entries, std::optional<Rect> frame) {
    if (entries.empty()) return;
    const ChartFont font = legendFont();
    append(DrawOps::BeginGroup{"legend"});
    Rect all = Rect::null();
    for (const LegendEntry& e : entries) {
        const Rect& f = e.frame;
        const double midY = f.midY(), minX = f.minX();
        if (const auto* line = std::get_if<LegendSwatch::Line>(&e.swatch.kind)) {
            // Very thick or hairline series are drawn between 0.5 and 2.5 here, so a width of 6
            // shows as 2.5.
            const double w = std::isfinite(line->width) ? std::clamp(line->width, 0.5, 2.5) : 0.5;
            stroke(ChartPath::line({minX, midY}, {minX + 14, midY}), e.color, w, pattern(line->dash, w),
                   line->dash == LineDash::dot ? LineCap::round : LineCap::butt, LineJoin::round);
            // On a line swatch an automatic marker means no marker, whereas a pure marker swatch
            // below turns automatic into a circle.
            if (line->marker != MarkerShape::automatic && line->marker != MarkerShape::none) {
                auto [path, stroked] = markerPath(line->marker, {minX + 7, midY}, 5.5);
                if (stroked)
                    stroke(path, e.color, 1.2, {}, LineCap::round, LineJoin::round);
                else
                    fill(path, e.color);
            }
        } else if (const auto* marker = std::get_if<LegendSwatch::Marker>(&e.swatch.kind)) {
            const MarkerShape shape = marker->shape == MarkerShape::automatic ? MarkerShape::circle : marker->shape;
            auto [path, stroked] = markerPath(shape, {minX + 7, midY}, 7.5);
            if (stroked)
                stroke(path, e.color, 1.5, {}, LineCap::round, LineJoin::round);
            else
                fill(path, e.color);
        } else {
            // Swatches of other kinds become a 10 x 9 box centred 7 from the left, the same centre
            // the markers use.
            ChartPath box;
            box.addRoundedRect({minX + 2, midY - 4.5, 10, 9}, 2);
            fill(box, e.color);
        }
        if (!e.label.empty())
            text(truncate(e.label, font, f.width - 20), {minX + 20, midY}, font, theme().textColor,
                 {TextAnchor::H::left, TextAnchor::V::middle}, 0, ChartTextRole::legend);
        all = all.united(f);
    }
    append(DrawOps::EndGroup{});
    layout.legend = entries;
    layout.legendFrame = frame ? *frame : all;
}

// Places the legend parked by prepareFrame, so it must run after that call and with the final plot
// rectangle. Without a parked legend it does nothing.
void SceneBuilder::finishFrame(const Rect& plot) {
    if (!pendingInsideLegend) return;
    auto [position, entries] = std::move(*pendingInsideLegend);
    // Moving from an optional leaves it engaged, so without this reset a second call would draw a
    // moved-from legend.
    pendingInsideLegend.reset();
    if (entries.empty()) return;
    const ChartFont font = legendFont();
    const double row = textHeight(measurer_.measure("Ag", font)) + 4;
    double need = 0;
    for (const LegendEntry& e : entries) need = std::max(need, measurer_.measure(e.label, font).width + 20);
    const double column = std::min(need, 0.5 * plot.width);
    // The 16 is the inset of 8 above and below the box. A plot 200 high with rows of 16 holds 184
    // / 16, so 11 entries, and at least one is kept.
    const auto fit = static_cast<std::size_t>(std::max(1.0, std::floor((plot.height - 16) / row)));
    const std::size_t shown = std::min(entries.size(), fit);
    // Padding is 6 on the sides and 4 above and below. The entry frames set further down use the
    // same offsets.
    const double bw = column + 12, bh = row * static_cast<double>(shown) + 8;
    const bool left = position == LegendPosition::insideTopLeft || position == LegendPosition::insideBottomLeft;
    const bool top = position == LegendPosition::insideTopLeft || position == LegendPosition::insideTopRight;
    const Rect box{left ? plot.minX() + 8 : plot.maxX() - 8 - bw, top ? plot.minY() + 8 : plot.maxY() - 8 - bh, bw, bh};
    ChartPath shape;
    shape.addRoundedRect(box, 4);
    // Slightly translucent, so marks beneath the box still show faintly.
    fill(shape, withOpacity(theme().plotBackground.value_or(theme().background), 0.88));
    stroke(shape, theme().gridColor, 0.6, {}, LineCap::butt, LineJoin::round);
    entries.resize(shown);
    for (std::size_t i = 0; i < shown; ++i)
        entries[i].frame = {box.x + 6, box.y + 4 + static_cast<double>(i) * row, column, row};
    drawLegend(entries, box);
}

void SceneBuilder::drawEmptyNote(std::string_view note, const Rect& in) {
    // The note is recorded before the size test, so layout carries it even when there is no room
    // to draw it.
    layout.notes.emplace_back(note);
    // Written as negated comparisons so that a NaN width or height is rejected too.
    if (!(in.width > 40) || !(in.height > 16)) return;
    const ChartFont font = legendFont();
    text(truncate(note, font, in.width), {in.midX(), in.midY()}, font, theme().secondaryTextColor,
         {TextAnchor::H::center, TextAnchor::V::middle}, 0, ChartTextRole::annotation);
}

}  // namespace DiduzCharts
