/*
 * Lays out a figure's panels on a grid, builds a chart scene for each and draws the result to a
 * canvas or an export format. `placePanels` fixes the frames and header texts, `panelChart` adapts
 * each chart to the figure, and `scene` combines them, building the charts a second time when axes
 * are shared. Panels, specs, data and chart scenes run in parallel and are matched by index
 * throughout. Drawing and the PNG, PDF and SVG exports all go through `scene`, with the target
 * canvas also measuring the text.
 */
#include "DiduzCharts/Figure/FigureRenderer.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Canvas/SVGChartCanvas.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCharts {

// Finds the panel whose chart frame holds the point and gives the point relative to that frame's
// corner. Right and bottom edges are excluded, so a point on the border of two touching frames
// belongs to one only. Where frames overlap, the earlier panel wins; headers and gutters belong to
// none.
std::optional<std::pair<FigurePanelLayout, Point>> FigureLayout::panel(Point at) const {
    for (const FigurePanelLayout& p : panels) {
        const Rect& f = p.chartFrame;
        if (at.x >= f.minX() && at.x < f.maxX() && at.y >= f.minY() && at.y < f.maxY())
            return std::pair{p, Point{at.x - f.minX(), at.y - f.minY()}};
    }
    return std::nullopt;
}

void FigureScene::draw(ChartCanvas& k) const {
    ChartPath page;
    page.addRect({0, 0, layout.size.width, layout.size.height});
    k.fill(page, background, false);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const auto& [f, s] = scenes[i];
        k.save();
        k.beginGroup("panel-" + std::to_string(i));
        // Chart scenes use coordinates that start at their own corner. The move comes before the
        // clip because the clip rectangle is given in those local coordinates; restore then undoes
        // both for the next panel.
        k.translate(f.minX(), f.minY());
        ChartPath clip;
        clip.addRect({0, 0, f.width, f.height});
        k.clip(clip);
        s.draw(k);
        k.restore();
    }
    for (const FigureText& t : texts)
        k.drawText(t.text, t.origin, t.font, t.color, {TextAnchor::H::left, TextAnchor::V::top}, 0);
}

namespace FigureRenderer {

namespace {

// The title shortened two characters at a time, with "…", until it fits (or only "…" is left).
std::string shortened(std::string t, const ChartFont& font, double avail, const TextMeasurer& measure) {
    static const std::string ellipsis = "\u2026";
    // At least two characters are needed for b[count - 2] below to exist.
    while (Platform::graphemeCount(t) >= 2 && measure.measure(t, font).width > avail) {
        const std::vector<std::size_t> b = Platform::graphemeBoundaries(t);
        const std::size_t count = b.size() - 1;
        // Cutting at grapheme boundaries keeps combined characters whole. After the first pass the
        // last character is the ellipsis, so each further pass loses one letter: "abcdef" becomes
        // "abcd…", then "abc…". The text shrinks every time, so the loop ends.
        t = t.substr(0, b[count - 2]) + ellipsis;
        if (t == ellipsis) break;
    }
    return t;
}

std::optional<std::pair<double, double>> unite(const std::vector<std::pair<double, double>>& ranges) {
    if (ranges.empty()) return std::nullopt;
    std::pair<double, double> u = ranges.front();
    for (const auto& r : ranges) u = {std::min(u.first, r.first), std::max(u.second, r.second)};
    return u;
}

}  // namespace

// Works from the outside in: margin, title band, grid cells, then each panel's header and chart
// frame. A figure too small for its cells returns early with its size and any title but no panels.
Placement placePanels(const FigureSpec& figure, const TextMeasurer& measure) {
    Placement out;
    out.layout.size = {std::max(figure.width, 0.0), std::max(figure.height, 0.0)};
    // Written as a negated comparison so that a NaN size, which std::max lets through here, is
    // turned away too.
    if (!(out.layout.size.width > 8) || !(out.layout.size.height > 8)) return out;
    const ChartTypography typ = figure.typography.chartTypography();
    const RGBA textColor = figure.theme.textColor;
    Rect content = Rect{0, 0, out.layout.size.width, out.layout.size.height}.insetBy(figure.margin, figure.margin);
    if (!figure.title.empty()) {
        const ChartFont titleFont{typ.family, typ.title * 1.2, FontWeight::semibold, false};
        const TextMetrics m = measure.measure(figure.title, titleFont);
        out.texts.push_back({figure.title, {content.minX(), content.minY()}, titleFont, textColor});
        out.layout.titleFrame = Rect{content.minX(), content.minY(), m.width, m.ascent + m.descent};
        // Limited to the content height so that the space left for the grid does not drop below
        // zero.
        const double band = std::min(m.ascent + m.descent + 0.9 * typ.tickLabel, content.height);
        content.y += band;
        content.height -= band;
    }
    const std::int64_t c = std::max<std::int64_t>(figure.cols, 1), r = std::max<std::int64_t>(figure.rows, 1);
    // Gutters lie only between cells. A content width of 620 with 3 columns and gutters of 10
    // gives cells of (620 - 20) / 3 = 200; column 1 then starts 210 from the left, and a span of
    // two is 410 wide, taking in the gutter it crosses.
    const double cellW = (content.width - static_cast<double>(c - 1) * figure.hGutter) / static_cast<double>(c);
    const double cellH = (content.height - static_cast<double>(r - 1) * figure.vGutter) / static_cast<double>(r);
    if (!(cellW > 4) || !(cellH > 4)) return out;
    std::int64_t automatic = 0;
    for (const FigurePanel& p : figure.panels) {
        // Positions outside the grid are pulled to its nearest row or column, and spans are cut at
        // its edge: in 3 columns, a panel at column 2 with a span of 2 covers one cell. Panels may
        // therefore share a cell.
        const std::int64_t row = p.row < 1 ? 0 : std::min(p.row, r - 1), col = p.col < 1 ? 0 : std::min(p.col, c - 1);
        const std::int64_t rowSpan = std::min(std::max<std::int64_t>(p.rowSpan, 1), r - row);
        const std::int64_t colSpan = std::min(std::max<std::int64_t>(p.colSpan, 1), c - col);
        PlacedPanel placed;
        placed.panel = p;
        placed.frame = {content.minX() + static_cast<double>(col) * (cellW + figure.hGutter),
                        content.minY() + static_cast<double>(row) * (cellH + figure.vGutter),
                        static_cast<double>(colSpan) * cellW + static_cast<double>(colSpan - 1) * figure.hGutter,
                        static_cast<double>(rowSpan) * cellH + static_cast<double>(rowSpan - 1) * figure.vGutter};
        // The counter moves on only for panels without a label of their own. In the lower-case
        // style, three panels of which the second is labelled "X" read a, X, b.
        placed.label = !p.label.empty() ? p.label : panelLabel(figure.panelLabelStyle, automatic++);
        const Rect& frame = placed.frame;
        std::string t = p.chart.title;
        if (placed.label.empty() && t.empty()) {
            placed.chartFrame = frame;
        } else {
            const ChartFont labelFont{typ.family, typ.panelLabel, FontWeight::bold, false};
            const ChartFont headFont{typ.family, typ.title, FontWeight::semibold, false};
            // Header height comes from both fonts even if the label or the title is missing, with
            // "A" measured in place of the absent label. The title's height is taken from "A" as
            // well, so it does not depend on the title's wording.
            const TextMetrics lm = measure.measure(placed.label.empty() ? "A" : placed.label, labelFont);
            const double labelH = lm.ascent + lm.descent;
            const TextMetrics am = measure.measure("A", headFont);
            const double titleH = am.ascent + am.descent;
            const double header = std::max(labelH, titleH);
            double x = frame.minX();
            if (!placed.label.empty()) {
                out.texts.push_back({placed.label, {x, frame.minY() + (header - labelH) * 0.5}, labelFont, textColor});
                x += lm.width + 0.7 * typ.tickLabel;
            }
            if (!t.empty()) {
                // The title may use only the width between the label and the frame's right edge.
                t = shortened(t, headFont, frame.maxX() - x, measure);
                out.texts.push_back({t, {x, frame.minY() + (header - titleH) * 0.5}, headFont, textColor});
            }
            const double band = std::min(header + 1, frame.height);
            placed.chartFrame = {frame.x, frame.y + band, frame.width, frame.height - band};
        }
        out.panels.push_back(std::move(placed));
    }
    return out;
}

// The figure's theme and typography replace the chart's own, so all panels look alike. The title
// is cleared because `placePanels` has already set it in the header, and the padding is zero
// because the figure's margin and gutters do the spacing.
ChartSpec panelChart(const FigureSpec& figure, const FigurePanel& panel) {
    ChartSpec chart = panel.chart;
    ChartTheme theme = figure.theme;
    theme.fonts = figure.typography.chartTypography();
    theme.padding = 0;
    chart.theme = std::move(theme);
    chart.title.clear();
    return chart;
}

// Gives panels in one column a common x range and panels in one row a common y range by writing
// bounds into `specs`. The three vectors must match index by index, and the layouts must come from
// scenes built with these specs, since the ranges are read from their scales. Flipped charts
// neither join a group nor change. The caller has to build the scenes again for the new bounds to
// show.
void shareAxes(const FigureSpec& figure, const std::vector<PlacedPanel>& panels, std::vector<ChartSpec>& specs,
               const std::vector<ChartLayout>& layouts) {
    std::int64_t bottomRow = 0, leftCol = 0;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const FigurePanel& p = panels[i].panel;
        bottomRow = i == 0 ? p.row + p.rowSpan - 1 : std::max(bottomRow, p.row + p.rowSpan - 1);
        // Seeded from the first panel rather than from zero, so if the grid's first column is
        // empty, the leftmost column in use still counts as the left edge.
        leftCol = i == 0 ? p.col : std::min(leftCol, p.col);
    }
    // Groups and ranges read the specs and layouts as they were before any edit of this run.
    const std::vector<ChartSpec> before = specs;
    // A scale's domain may run downwards; ordering its ends lets `unite` take plain minima and
    // maxima.
    auto span = [](const AxisLayout& a) {
        return std::pair{std::min(a.scale.domainMin, a.scale.domainMax), std::max(a.scale.domainMin, a.scale.domainMax)};
    };
    for (std::size_t i = 0; i < panels.size(); ++i) {
        if (layouts[i].isFlipped) continue;
        const FigurePanel& p = panels[i].panel;
        for (bool x : {true, false}) {
            if (x ? !figure.shareX : !figure.shareY) continue;
            const auto& own = x ? layouts[i].xAxis : layouts[i].yAxis;
            std::vector<std::size_t> group;
            for (std::size_t j = 0; j < panels.size(); ++j) {
                const FigurePanel& q = panels[j].panel;
                // Panels group by their starting column or row and need the same scale setting, so
                // a linear axis is not given the range of a logarithmic one. Panel i matches
                // itself, which is why a group below two means it stands alone.
                const bool same = x ? q.col == p.col && before[j].xAxis.scale == before[i].xAxis.scale
                                    : q.row == p.row && before[j].yAxis.scale == before[i].yAxis.scale;
                if (same && !layouts[j].isFlipped) group.push_back(j);
            }
            if (group.size() < 2 || !own || own->scale.isBand) continue;
            std::vector<std::pair<double, double>> ranges;
            for (std::size_t j : group) {
                const auto& a = x ? layouts[j].xAxis : layouts[j].yAxis;
                if (a && !a->scale.isBand) ranges.push_back(span(*a));
            }
            const auto u = unite(ranges);
            if (!u) continue;
            AxisSpec& axis = x ? specs[i].xAxis : specs[i].yAxis;
            // Bounds already set in the chart take precedence. Ranges 0 to 10 and 5 to 20 unite to
            // 0 to 20; a panel with its own minimum of 2 keeps it and receives only the maximum of
            // 20.
            if (!axis.min) axis.min = u->first;
            if (!axis.max) axis.max = u->second;
            // Inner panels drop the title and unit. The bottom row and left column are those of
            // the whole figure, not of the group.
            const bool keepTitle = x ? p.row + p.rowSpan - 1 == bottomRow : p.col == leftCol;
            if (!keepTitle) {
                axis.title.clear();
                axis.unit.clear();
            }
        }
    }
}

FigureScene scene(const FigureSpec& figure, const ChartDataSource& source, const TextMeasurer& measure,
                  const LabelFormatter& formatter) {
    Placement placement = placePanels(figure, measure);
    std::vector<ChartSpec> specs;
    std::vector<ChartData> data;
    for (const PlacedPanel& p : placement.panels) {
        specs.push_back(panelChart(figure, p.panel));
        // Data is resolved once per panel and used for both builds, so sharing axes does not read
        // the source again.
        data.push_back(ChartData::resolve(specs.back(), source, formatter));
    }
    // Reads specs[i] at the time of the call, so the second round picks up the bounds that
    // `shareAxes` wrote.
    auto build = [&](std::size_t i) {
        const Rect& f = placement.panels[i].chartFrame;
        return ChartRenderer::scene(specs[i], data[i], {f.width, f.height}, measure, std::nullopt, formatter);
    };
    std::vector<ChartScene> scenes;
    for (std::size_t i = 0; i < specs.size(); ++i) scenes.push_back(build(i));
    // The common range depends on the domains each chart settles on by itself, and those are known
    // only from the first round's layouts.
    if ((figure.shareX || figure.shareY) && !specs.empty()) {
        std::vector<ChartLayout> layouts;
        for (const ChartScene& s : scenes) layouts.push_back(s.layout);
        shareAxes(figure, placement.panels, specs, layouts);
        for (std::size_t i = 0; i < specs.size(); ++i) scenes[i] = build(i);
    }
    FigureScene out;
    out.layout = std::move(placement.layout);
    out.background = figure.theme.background;
    out.texts = std::move(placement.texts);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const PlacedPanel& p = placement.panels[i];
        // The layout is copied out before the next line moves the scene away; the order of the two
        // matters.
        out.layout.panels.push_back({p.panel.id, p.label, p.frame, p.chartFrame, scenes[i].layout});
        out.scenes.emplace_back(p.chartFrame, std::move(scenes[i]));
    }
    return out;
}

FigureLayout draw(const FigureSpec& figure, const ChartDataSource& source, ChartCanvas& canvas,
                  const LabelFormatter& formatter) {
    FigureScene s = scene(figure, source, canvas, formatter);
    s.draw(canvas);
    return std::move(s.layout);
}

std::optional<std::vector<std::uint8_t>> pngData(const FigureSpec& figure, const ChartDataSource& source,
                                                 std::optional<double> scale, const LabelFormatter& formatter) {
    // The scene is built inside the callback because the canvas that measures its text exists only
    // there.
    return CairoChartCanvas::png({figure.width, figure.height}, scale.value_or(figure.exportPreset.scale()),
                                 [&](ChartCanvas& canvas) { scene(figure, source, canvas, formatter).draw(canvas); });
}

std::optional<std::vector<std::uint8_t>> pdfData(const FigureSpec& figure, const ChartDataSource& source,
                                                 const LabelFormatter& formatter) {
    return CairoChartCanvas::pdf({figure.width, figure.height}, figure.title,
                                 [&](ChartCanvas& canvas) { scene(figure, source, canvas, formatter).draw(canvas); });
}

std::string svgString(const FigureSpec& figure, const ChartDataSource& source, const LabelFormatter& formatter) {
    SVGChartCanvas canvas({figure.width, figure.height}, "c");
    scene(figure, source, canvas, formatter).draw(canvas);
    return canvas.svgString(figure.title);
}

std::optional<std::vector<std::uint8_t>> exportData(const FigureSpec& figure, const ChartDataSource& source,
                                                    const LabelFormatter& formatter) {
    switch (figure.exportPreset.format) {
        case FigureFormat::pdf:
            return pdfData(figure, source, formatter);
        case FigureFormat::svg: {
            const std::string svg = svgString(figure, source, formatter);
            return std::vector<std::uint8_t>(svg.begin(), svg.end());
        }
        case FigureFormat::png:
            return pngData(figure, source, figure.exportPreset.scale(), formatter);
    }
    // Reached only if the format holds none of the three values; a PNG or PDF that could not be
    // made is passed on as its own empty result.
    return std::nullopt;
}

}  // namespace FigureRenderer

}  // namespace DiduzCharts
