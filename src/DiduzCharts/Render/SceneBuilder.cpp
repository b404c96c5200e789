/*
 * Cleans the inputs of a chart build once, then turns drawing requests into recorded operations.
 * The constructor replaces non-finite options before anything reads them, so later code can
 * compute with the spec directly. Fills, strokes, clips and texts are appended to one list in call
 * order, which is therefore the painting order; a text also leaves its frame in the layout. The
 * remaining functions answer questions about colours, markers, label widths and number formats
 * without changing the builder.
 */
#include "DiduzCharts/Render/SceneBuilder.hpp"

#include <cmath>

#include "DiduzCharts/Scales/AxisFormatter.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCharts {

namespace {

double sideOrZero(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

void finiteOr(double& v, double fallback) {
    if (!std::isfinite(v)) v = fallback;
}
void finiteOrNone(std::optional<double>& v) {
    if (v && !std::isfinite(*v)) v.reset();
}

// A stored chart may carry "nan" or "inf" in any real; the builders would turn them into NaN
// geometry (which a canvas cannot draw) or NaN keys (which sorting cannot order). Each such
// option takes its default, each optional real is dropped, and non-finite levels are left out.
ChartSpec sanitized(ChartSpec spec) {
    // Default-constructed options supply the fallbacks, so a changed default takes effect here
    // too.
    const ChartOptions d;
    ChartOptions& o = spec.options;
    // The pairs hold pointers into the spec's own options, so each field is corrected in place.
    for (auto [field, fallback] : {std::pair{&o.barGap, d.barGap}, {&o.barCornerRadius, d.barCornerRadius},
                                   {&o.binWidth, d.binWidth}, {&o.bandwidth, d.bandwidth},
                                   {&o.surfaceAzimuth, d.surfaceAzimuth}, {&o.surfaceElevation, d.surfaceElevation},
                                   {&o.donutHole, d.donutHole}, {&o.pieStartAngle, d.pieStartAngle},
                                   {&o.bubbleMaxDiameter, d.bubbleMaxDiameter},
                                   {&o.bubbleMinDiameter, d.bubbleMinDiameter}, {&o.bandOpacity, d.bandOpacity},
                                   {&o.treemapPadding, d.treemapPadding}})
        finiteOr(*field, fallback);
    // A huge angle is still an angle: in whole turns it would leave no precision for the wedges of a pie or
    // the corners of a surface's box, and nothing would be drawn.
    o.pieStartAngle = std::fmod(o.pieStartAngle, 360.0);
    // This must follow the fallback loop, since fmod of an infinite angle is NaN. The sign is
    // kept: 3610 becomes 10 and -370 becomes -10.
    o.surfaceAzimuth = std::fmod(o.surfaceAzimuth, 360.0);
    finiteOrNone(o.colorMin);
    finiteOrNone(o.colorMax);
    std::erase_if(o.contourLevels, [](double v) { return !std::isfinite(v); });
    for (SeriesSpec& ss : spec.series) {
        finiteOrNone(ss.style.lineWidth);
        finiteOrNone(ss.style.markerSize);
        finiteOrNone(ss.style.fillOpacity);
    }
    // An absent secondary axis enters the list as a null pointer and is skipped.
    for (AxisSpec* axis : {&spec.xAxis, &spec.yAxis, spec.y2Axis ? &*spec.y2Axis : nullptr}) {
        if (!axis) continue;
        finiteOrNone(axis->min);
        finiteOrNone(axis->max);
        finiteOrNone(axis->majorStep);
        finiteOrNone(axis->labelRotation);
    }
    // Theme measures have no default of their own here, so the light theme lends its values
    // whatever theme is in use.
    const ChartTheme light = ChartTheme::light();
    ChartTheme& t = spec.theme;
    for (auto [field, fallback] : {std::pair{&t.lineWidth, light.lineWidth}, {&t.markerSize, light.markerSize},
                                   {&t.gridWidth, light.gridWidth}, {&t.axisWidth, light.axisWidth},
                                   {&t.tickLength, light.tickLength}})
        finiteOr(*field, fallback);
    finiteOrNone(t.padding);
    return spec;
}

}  // namespace

// The layout and size_ get the same cleaned sides, so both describe one canvas. The measurer is
// kept by reference, not copied.
SceneBuilder::SceneBuilder(ChartSpec spec, ChartData data, Size size, const TextMeasurer& measurer,
                           LabelFormatter formatter, std::optional<ChartViewport> viewport)
    : layout(Size{sideOrZero(size.width), sideOrZero(size.height)}),
      spec_(sanitized(std::move(spec))),
      data_(std::move(data)),
      size_{sideOrZero(size.width), sideOrZero(size.height)},
      measurer_(measurer),
      formatter_(std::move(formatter)),
      viewport_(std::move(viewport)) {}

DiduzCore::RGBA SceneBuilder::seriesColor(std::int64_t index) const {
    // The sign is tested before the cast, because a negative index would become a huge unsigned
    // one. An index outside the series still gets a palette colour.
    if (index >= 0 && static_cast<std::size_t>(index) < spec_.series.size()) {
        if (const auto& c = spec_.series[static_cast<std::size_t>(index)].style.color) return *c;
    }
    return spec_.theme.color(index);
}

void SceneBuilder::fill(const ChartPath& path, DiduzCore::RGBA color, bool evenOdd) {
    if (path.isEmpty() || color.a() == 0) return;
    ops.push_back(DrawOps::Fill{path, color, evenOdd});
}

void SceneBuilder::stroke(const ChartPath& path, DiduzCore::RGBA color, double width, std::vector<double> dash,
                          LineCap cap, LineJoin join) {
    // An infinite width is dropped as well, though it is above 0.
    if (path.isEmpty() || color.a() == 0 || !(width > 0) || !std::isfinite(width)) return;
    ops.push_back(DrawOps::Stroke{path, color, StrokeStyle{width, std::move(dash), cap, join}});
}

void SceneBuilder::clip(const Rect& rect) {
    ChartPath p;
    p.addRect(rect);
    ops.push_back(DrawOps::Clip{std::move(p)});
}

Rect SceneBuilder::text(std::string_view text, Point at, const ChartFont& font, DiduzCore::RGBA color,
                        TextAnchor anchor, double rotation, ChartTextRole role) {
    if (text.empty() || !std::isfinite(at.x) || !std::isfinite(at.y)) return Rect::null();
    // A non-finite rotation would reach the canvas's transformation matrix; it draws unrotated.
    if (!std::isfinite(rotation)) rotation = 0;
    // The frame is computed from the same anchor and rotation that the operation carries, so the
    // layout's text frames match what is drawn.
    const Rect frame = textBounds(measurer_.measure(text, font), at, anchor, rotation);
    ops.push_back(DrawOps::Text{std::string(text), at, font, color, anchor, rotation});
    layout.textFrames.push_back({std::string(text), frame, role});
    return frame;
}

std::string SceneBuilder::truncate(std::string_view text, const ChartFont& font, double maxWidth) const {
    if (!(maxWidth > 0)) return std::string(text);
    // The half point of tolerance applies only to the whole text: at maxWidth 50 a text 50.4 wide
    // stays, while a shortened one must fit within 50.
    if (measurer_.measure(text, font).width <= maxWidth + 0.5) return std::string(text);
    static constexpr std::string_view ellipsis = "\u2026";
    // Cutting only at grapheme boundaries keeps a letter together with its combining marks and
    // never splits a UTF-8 sequence.
    std::vector<std::size_t> bounds = Platform::graphemeBoundaries(text);
    // bounds holds the start of every character and then text.size().
    std::size_t characters = bounds.size() - 1;
    // Each pass gives up one more character from the end, and at least one is kept to try.
    while (characters > 1) {
        --characters;
        // Spaces before the ellipsis are removed and the count follows. Cutting "New York" to four
        // characters leaves "New…", and the next pass tries "Ne…" instead of measuring "New…"
        // again.
        std::size_t end = bounds[characters];
        while (end > 0 && text[end - 1] == ' ') --end;
        while (characters > 0 && bounds[characters] > end) --characters;  // the spaces are gone too
        std::string candidate = std::string(text.substr(0, end)) + std::string(ellipsis);
        if (measurer_.measure(candidate, font).width <= maxWidth) return candidate;
    }
    // Not even one character fits; the ellipsis is returned even if it is itself wider than
    // maxWidth.
    return std::string(ellipsis);
}

// The shapes are scaled individually around `at`, so that size is the diameter only of the circle.
// The caller must pass the path to stroke or fill according to the flag.
std::pair<ChartPath, bool> SceneBuilder::markerPath(MarkerShape shape, Point at, double size) {
    const double r = size / 2, x = at.x, y = at.y;
    ChartPath p;
    switch (shape) {
        case MarkerShape::automatic:
        case MarkerShape::circle:
            p.addEllipse({x - r, y - r, size, size});
            return {p, false};
        // The empty path is ignored by both fill and stroke, so callers need no special case.
        case MarkerShape::none:
            return {p, false};
        case MarkerShape::square: {
            // At 0.88 of the size the square covers about 0.77 size², close to the circle's 0.79.
            const double side = 0.88 * size;
            p.addRect({x - side / 2, y - side / 2, side, side});
            return {p, false};
        }
        case MarkerShape::diamond: {
            const double d = 1.15 * r;
            p.addPolyline({{x, y - d}, {x + d, y}, {x, y + d}, {x - d, y}}, true);
            return {p, false};
        }
        case MarkerShape::triangle:
            // From apex to base the height is 1.15 r + 0.85 r, which equals size.
            p.addPolyline({{x, y - 1.15 * r}, {x + 1.1 * r, y + 0.85 * r}, {x - 1.1 * r, y + 0.85 * r}}, true);
            return {p, false};
        // Two separate open lines enclose no area, so a fill would show nothing; hence the true
        // flag.
        case MarkerShape::cross:
            p.moveTo({x - r, y - r});
            p.lineTo({x + r, y + r});
            p.moveTo({x + r, y - r});
            p.lineTo({x - r, y + r});
            return {p, true};
        case MarkerShape::plus:
            p.moveTo({x - r, y});
            p.lineTo({x + r, y});
            p.moveTo({x, y - r});
            p.lineTo({x, y + r});
            return {p, true};
    }
    return {p, false};
}

bool SceneBuilder::hasContinuousX() const {
    switch (spec_.kind) {
        case ChartKind::scatter:
        case ChartKind::bubble:
        case ChartKind::histogram:
        case ChartKind::contour:
        case ChartKind::density:
        case ChartKind::timeSeries:
            return true;
        case ChartKind::line:
        case ChartKind::area:
            // Lines and areas are numeric when the axis has a non-linear scale or at least one
            // series brings its own x; otherwise they sit on category bands.
            if (spec_.xAxis.scale != AxisScale::linear) return true;
            for (const SeriesSpec& s : spec_.series)
                if (s.x) return true;
            return false;
        default:
            return false;
    }
}

// step and maxAbs matter only to the automatic format at the end of the chain.
std::string SceneBuilder::format(double value, std::optional<std::string_view> code, std::optional<double> step,
                                 std::optional<double> maxAbs) const {
    if (code && !code->empty()) {
        // The formatter may decline by returning nothing, and the code is then tried by the
        // built-in formatter.
        if (formatter_)
            if (auto text = formatter_(value, *code)) return *text;
        // The workbook's date system goes along, because the same serial number means different
        // days in the 1900 and 1904 systems.
        if (auto text = AxisFormatter::apply(*code, value, data_.date1904)) return *text;
    }
    return AxisFormatter::automatic(value, step, maxAbs);
}

}  // namespace DiduzCharts
