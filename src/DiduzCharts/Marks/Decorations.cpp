// Value labels, error bars and trend lines that several mark builders put on their marks.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Scales/AxisFormatter.hpp"
#include "DiduzCharts/Stats/TrendFit.hpp"

namespace DiduzCharts {

namespace {

// Reading past the end counts as a missing value, so callers may pass lists shorter than the
// series.
std::optional<double> at(const std::vector<std::optional<double>>& v, std::size_t i) {
    return i < v.size() ? v[i] : std::nullopt;
}

// Pieces of a polyline that break where a point is missing.
struct BrokenLine {
    ChartPath path;
    bool open = false;
    // A missing or non-finite point ends the current run, and the next good one starts a new
    // subpath. A, B, gap, C, D draws A to B and C to D. A single point between two gaps leaves a
    // move with no segment.
    void add(std::optional<Point> p) {
        if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) {
            open = false;
            return;
        }
        if (open) path.lineTo(*p);
        else path.moveTo(*p);
        open = true;
    }
};

}  // namespace

ChartFont SceneBuilder::dataLabelFont() const {
    return {theme().fonts.family, theme().fonts.dataLabel, FontWeight::regular, false};
}

// A series' own setting wins in both directions: an explicit false hides its labels even when the
// chart shows them.
bool SceneBuilder::showsDataLabels(std::size_t series) const {
    if (series < spec_.series.size())
        if (const auto& own = spec_.series[series].showDataLabels) return *own;
    return spec_.options.dataLabels.show;
}

// Tries the formatter callback first, then AxisFormatter with the same code, and falls back to
// automatic digits when neither gives text. An empty result means there is no label to draw.
std::string SceneBuilder::dataLabel(double value) const {
    const std::string& code = spec_.options.dataLabels.numberFormat;
    if (!code.empty()) {
        if (formatter_)
            if (auto text = formatter_(value, code)) return *text;
        if (auto text = AxisFormatter::apply(code, value, data_.date1904)) return *text;
    }
    if (!std::isfinite(value)) return {};
    // Zero is handled before the size tests, since it lies below 1e-4 and would otherwise be
    // written in scientific form.
    if (value == 0) return "0";
    const double a = std::fabs(value);
    if (a >= 1e9 || a < 1e-4) return AxisFormatter::scientific(value);
    // Asks for four significant digits but never uses more than ten decimals.
    const int decimals = std::min(AxisFormatter::significantDecimals(value, 4), 10);
    return AxisFormatter::fixed(value, decimals, a >= 10000);
}

// Colours past the end of the palette are varied so that repeats can be told apart. A palette of
// fewer than two colours is returned as it is, which also avoids dividing by zero below.
DiduzCore::RGBA SceneBuilder::itemColor(std::int64_t i) const {
    const DiduzCore::RGBA base = theme().color(i);
    const auto size = static_cast<std::int64_t>(theme().palette.size());
    if (size < 2 || i < size) return base;
    // With six colours, items 6 to 11 are mixed towards white, 12 to 17 towards black, and 18 to
    // 23 are plain again. The mixing partner takes the base's alpha, so both sides agree on
    // opacity.
    switch ((i / size) % 3) {
        case 1:
            return mixed(base, DiduzCore::RGBA(255, 255, 255, base.a()), 0.45);
        case 2:
            return mixed(base, DiduzCore::RGBA(0, 0, 0, base.a()), 0.3);
        default:
            return base;
    }
}

// Error amounts are distances from the value, not end positions. The axis is widened here and the
// bars are queued, since drawing needs the finished scales.
void SceneBuilder::addErrorBars(PlotModel& plot, std::int64_t series, const std::vector<std::optional<double>>& xs,
                                const std::vector<std::optional<double>>& ys, SeriesAxis axis, RGBA color) {
    if (series < 0 || static_cast<std::size_t>(series) >= spec_.series.size()) return;
    const auto& spec = spec_.series[static_cast<std::size_t>(series)].errorBars;
    if (!spec || static_cast<std::size_t>(series) >= data_.series.size()) return;
    const SeriesData& d = data_.series[static_cast<std::size_t>(series)];
    if (d.errorPlus.empty() && d.errorMinus.empty()) return;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        if (!ys[i]) continue;
        // For a value of 10 with plus 2 and minus 3, the axis is made to reach 12 and 7.
        if (auto p = at(d.errorPlus, i)) plot.extendY(*ys[i] + *p, axis);
        if (auto m = at(d.errorMinus, i)) plot.extendY(*ys[i] - *m, axis);
    }
    // The cap width is used in canvas units, after mapping. A non-finite width becomes 0, which
    // turns the caps off.
    const double half = std::isfinite(spec->capWidth) ? spec->capWidth * 0.5 : 0;
    plot.draws.push_back([this, series, xs, ys, axis, color, half, plus = d.errorPlus,
                          minus = d.errorMinus](CartesianContext& ctx) {
        ChartPath path;
        const AxisScaleMap& v = ctx.vScale(axis);
        for (std::size_t i = 0; i < ys.size() && i < xs.size(); ++i) {
            if (!xs[i] || !ys[i]) continue;
            const auto p = at(plus, i), m = at(minus, i);
            if (!p && !m) continue;
            const double x = ctx.xScale.position(*xs[i]);
            // A missing side counts as 0, so the bar stops at the value itself. If either end has
            // no finite position, the whole bar is dropped.
            const double lo = v.position(*ys[i] - m.value_or(0)), hi = v.position(*ys[i] + p.value_or(0));
            if (!std::isfinite(x) || !std::isfinite(lo) || !std::isfinite(hi)) continue;
            auto pt = [&](double along, double value) { return ctx.flipped ? Point{value, along} : Point{along, value}; };
            path.moveTo(pt(x, lo));
            path.lineTo(pt(x, hi));
            if (half > 0) {
                // Only a side that has an error gets a cap; with a plus error alone, the end at
                // the value stays bare.
                for (auto [end, present] : {std::pair{lo, m.has_value()}, std::pair{hi, p.has_value()}}) {
                    if (!present) continue;
                    path.moveTo(pt(x - half, end));
                    path.lineTo(pt(x + half, end));
                }
            }
        }
        append(DrawOps::BeginGroup{"errorbars-" + std::to_string(series)});
        stroke(path, mixed(color, theme().textColor, 0.35), 1, {}, LineCap::butt, LineJoin::round);
        append(DrawOps::EndGroup{});
    });
}

// The model is computed on fitXs but drawn at plotXs, which may be numbered differently. The
// legend entry is added last, so an early return leaves neither a line nor an entry.
void SceneBuilder::addTrendline(PlotModel& plot, std::int64_t series, const std::vector<std::optional<double>>& fitXs,
                                const std::vector<std::optional<double>>& plotXs,
                                const std::vector<std::optional<double>>& ys, SeriesAxis axis, RGBA color) {
    if (series < 0 || static_cast<std::size_t>(series) >= spec_.series.size()) return;
    const auto& spec = spec_.series[static_cast<std::size_t>(series)].trendline;
    if (!spec) return;
    const std::string name =
        static_cast<std::size_t>(series) < data_.series.size() ? data_.series[static_cast<std::size_t>(series)].name : "";
    const RGBA lineColor = spec->color.value_or(mixed(color, theme().textColor, 0.3));
    const double width = std::isfinite(spec->lineWidth) ? spec->lineWidth : 0;
    const LineDash dash = spec->dash;
    // Both branches copy this helper into their queued closures, so it holds its settings by value
    // and not by reference.
    auto strokeIt = [this, series, lineColor, width, dash](const ChartPath& path) {
        append(DrawOps::BeginGroup{"trendline-" + std::to_string(series)});
        stroke(path, lineColor, width, pattern(dash, width), dash == LineDash::dot ? LineCap::round : LineCap::butt,
               LineJoin::round);
        append(DrawOps::EndGroup{});
    };
    std::string label;
    if (spec->kind == TrendlineKind::movingAverage) {
        auto averages = Regression::movingAverage(ys, spec->period);
        // With no average at all, for instance on too short a series, nothing is drawn or listed.
        if (std::none_of(averages.begin(), averages.end(), [](const auto& v) { return v.has_value(); })) return;
        label = name + ", " + std::to_string(std::max<std::int64_t>(2, spec->period)) + "-period moving average";
        plot.draws.push_back([averages = std::move(averages), plotXs, axis, strokeIt](CartesianContext& ctx) {
            BrokenLine line;
            for (std::size_t i = 0; i < averages.size(); ++i) {
                const auto x = at(plotXs, i);
                // A missing x or average breaks the line instead of bridging the gap.
                line.add(x && averages[i] ? std::optional(ctx.point(*x, *averages[i], axis)) : std::nullopt);
            }
            strokeIt(line.path);
        });
    } else {
        std::vector<double> fx, px, fy;
        for (std::size_t i = 0; i < ys.size() && i < fitXs.size() && i < plotXs.size(); ++i) {
            // Only rows complete in all three lists are kept, so fx, px and fy stay aligned and
            // their first entries belong to the same point.
            if (!ys[i] || !fitXs[i] || !plotXs[i]) continue;
            fx.push_back(*fitXs[i]);
            px.push_back(*plotXs[i]);
            fy.push_back(*ys[i]);
        }
        auto fit = Regression::fit(fx, fy, spec->kind, spec->order);
        // A failed fit ends here, before the legend entry.
        if (!fit) return;
        std::vector<std::string> parts;
        if (spec->showEquation) parts.push_back(fit->equation());
        if (spec->showR2 && std::isfinite(fit->r2)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.4f", fit->r2);
            parts.push_back(std::string("R\u00B2 = ") + buf);
        }
        label = name + " trend";
        for (std::size_t k = 0; k < parts.size(); ++k) label += (k == 0 ? ": " : ", ") + parts[k];
        // The shift from fit to plot coordinates is read off the first kept point, so the two
        // lists must differ by a constant. With fit positions 1, 2, 3 and plot positions 0, 1, 2
        // it is -1.
        const double offset = (px.empty() ? 0 : px.front()) - (fx.empty() ? 0 : fx.front());
        plot.draws.push_back([fit = *fit, offset, axis, strokeIt](CartesianContext& ctx) {
            const double a = ctx.xScale.position(fit.xMin + offset), b = ctx.xScale.position(fit.xMax + offset);
            if (!std::isfinite(a) || !std::isfinite(b)) return;
            BrokenLine line;
            const AxisScaleMap& v = ctx.vScale(axis);
            for (int k = 0; k <= 160; ++k) {
                // Samples are evenly spaced on the canvas, not in x, so the curve stays equally
                // smooth on a non-linear axis. From 100 to 420 the step is 2.
                const double pixel = a + k * (b - a) / 160;
                // The offset is taken off again because the model expects fit coordinates.
                const double value = fit.value(ctx.xScale.value(pixel) - offset);
                const double vp = v.position(value);
                const Point p = ctx.flipped ? Point{vp, pixel} : Point{pixel, vp};
                // A steep curve can run far off the canvas. Such samples break the line, which
                // keeps huge coordinates out of the path; NaN fails these tests as well.
                const bool ok = std::isfinite(value) && std::fabs(p.x) < 1e6 && std::fabs(p.y) < 1e6;
                line.add(ok ? std::optional(p) : std::nullopt);
            }
            strokeIt(line.path);
        });
    }
    LegendEntry entry;
    entry.label = label;
    entry.color = lineColor;
    entry.swatch.kind = LegendSwatch::Line{dash, MarkerShape::none, spec->lineWidth};
    plot.legend.push_back(entry);
}

}  // namespace DiduzCharts
