// The first phase of a cartesian chart: the mark builders of the kind record ranges, flags,
// legend entries and deferred drawing steps into the plot model.

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Render/SceneBuilder.hpp"

namespace DiduzCharts {

namespace {

void widen(std::optional<Range>& range, double v) {
    if (!range) range = Range{v, v};
    else range = Range{std::min(range->first, v), std::max(range->second, v)};
}

// Decides whether x runs vertically. Left to itself only the bar chart is flipped. A request for
// horizontal is honoured for the kinds listed and ignored for the rest, such as scatter or
// heatmap.
bool flippedFor(ChartKind kind, ChartOrientation orientation) {
    switch (orientation) {
        case ChartOrientation::automatic:
            return kind == ChartKind::bar;
        case ChartOrientation::vertical:
            return false;
        case ChartOrientation::horizontal:
            switch (kind) {
                case ChartKind::bar:
                case ChartKind::column:
                case ChartKind::boxPlot:
                case ChartKind::violin:
                case ChartKind::waterfall:
                case ChartKind::combo:
                case ChartKind::line:
                case ChartKind::area:
                    return true;
                default:
                    return false;
            }
    }
    return false;
}

}  // namespace

// Records a value into the range of its axis, passing over what the axis cannot place: missing,
// not finite, or not positive on a log scale. The yLog flags must therefore be set before the
// first call. A secondary axis comes into use only once it has received a value it can place.
void PlotModel::extendY(std::optional<double> value, SeriesAxis axis) {
    if (!value || !std::isfinite(*value)) return;
    const std::size_t k = slot(axis);
    if (yLog[k] && *value <= 0) return;
    widen(yRange[k], *value);
    if (k == 1) usesSecondary = true;
}

void PlotModel::extendX(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || (xLog && *value <= 0)) return;
    widen(xRange, *value);
}

// Fills the model that buildCartesian later draws and returns it with the flipped flag. The scale
// flags and band labels come first, since the mark builders depend on them, and the legend order
// and reference lines last, since they need the builders' results.
std::pair<PlotModel, bool> SceneBuilder::cartesianModel() {
    PlotModel m;
    const ChartSpec& s = spec_;
    const bool flipped = flippedFor(s.kind, s.options.orientation);
    m.isBand = !hasContinuousX();
    AxisScale xScale = s.xAxis.scale;
    // Must match the switch in buildCartesian, so that both phases see the same kind of x scale.
    if (s.kind == ChartKind::timeSeries && xScale == AxisScale::linear) xScale = AxisScale::date;
    m.xLog = !m.isBand && isLog(xScale);
    m.yLog = {isLog(s.yAxis.scale), s.y2Axis && isLog(s.y2Axis->scale)};

    const std::size_t n = data_.categoryCount();
    if (m.isBand) {
        m.bandLabels.reserve(n);
        // A band whose label cell is empty is named by its position, as a band past the labels is: a band
        // without a name could not be told from its neighbours.
        for (std::size_t i = 0; i < n; ++i) {
            std::string label = data_.categoryLabel(i);
            m.bandLabels.push_back(label.empty() ? std::to_string(i + 1) : std::move(label));
        }
        // Without categories the bands carry their positions as names, and these are numbers.
        if (data_.categories.empty()) {
            m.bandIsNumeric = true;
        } else {
            const auto& cv = data_.categoryValues;
            const bool any = std::any_of(cv.begin(), cv.end(), [](const auto& v) { return v.has_value(); });
            // The labels count as numeric only if each of the n categories has a value. With n = 0
            // the loop has nothing to refute, so the separate check for at least one value keeps
            // an empty chart from counting as numeric.
            bool all = cv.size() >= n;
            for (std::size_t i = 0; all && i < n; ++i) all = cv[i].has_value();
            m.bandIsNumeric = any && all;
        }
    }

    // Only series present in both the spec and the data are built.
    const std::size_t count = std::min(s.series.size(), data_.series.size());
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    // Limits a series to the n categories, so that surplus values do not enter the stack. Shorter
    // series are not padded here.
    auto cut = [n](const std::vector<std::optional<double>>& v) {
        return std::vector<std::optional<double>>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), n)));
    };
    auto stackedSegments = [&]() {
        std::vector<std::vector<std::optional<double>>> values;
        for (std::size_t i : all) values.push_back(cut(data_.series[i].values));
        if (s.options.stacking == StackMode::percent) m.percent = true;
        // Without categories the stacker is not called, but there is still one empty list per
        // series, which keeps segments[i] valid for the callers.
        return n == 0 ? std::vector<std::vector<std::optional<StackSegment>>>(count)
                      : Stacking::stack(values, s.options.stacking);
    };
    // On a band axis the series is limited to the n categories; on a continuous one it is taken
    // without a limit.
    auto band = [&](std::size_t i) { return xySeries(i, m.isBand, m.isBand ? std::optional<std::size_t>(n) : std::nullopt); };

    switch (s.kind) {
        case ChartKind::line:
        case ChartKind::timeSeries:
        case ChartKind::area: {
            const bool area = s.kind == ChartKind::area;
            // Stacking adds up values that share a category, so it applies on a band axis only. On
            // a continuous x the series are built one by one, whatever the stacking mode.
            if (m.isBand && s.options.stacking != StackMode::grouped) {
                auto segments = stackedSegments();
                for (std::size_t i : all) addLine(m, band(i), area, segments[i], true);
            } else if (area) {
                // Drawing steps run in the order they were recorded, so unstacked areas are added
                // from last to first, which puts the first series on top. The legend entries come
                // out backwards as a result and are turned round again.
                for (std::size_t k = count; k-- > 0;) addLine(m, band(k), true, std::nullopt, true);
                std::reverse(m.legend.begin(), m.legend.end());
            } else {
                for (std::size_t i : all) addLine(m, band(i), false, std::nullopt, true);
            }
            break;
        }
        case ChartKind::bar:
        case ChartKind::column:
            addColumns(m, all, n);
            break;
        case ChartKind::scatter:
        case ChartKind::bubble:
            addScatterChart(m, all);
            break;
        case ChartKind::combo:
            addCombo(m, all, n);
            break;
        case ChartKind::histogram:
            addHistogram(m);
            break;
        case ChartKind::density:
            addDensity(m);
            break;
        case ChartKind::boxPlot:
            addBoxPlots(m);
            break;
        case ChartKind::violin:
            addViolins(m);
            break;
        case ChartKind::heatmap:
            addHeatmap(m);
            break;
        case ChartKind::waterfall:
            addWaterfall(m, n);
            break;
        case ChartKind::candlestick:
            addCandlesticks(m, n);
            // Series 0 is left to the candlesticks. Each further series becomes a line over the
            // same bands, unless it holds no value at all, in which case it adds nothing.
            for (std::size_t i = 1; i < count; ++i) {
                const auto& v = data_.series[i].values;
                if (std::any_of(v.begin(), v.end(), [](const auto& x) { return x.has_value(); }))
                    addLine(m, xySeries(i, true, n), false, std::nullopt, true);
            }
            break;
        case ChartKind::contour:
            addContour(m);
            break;
        default:
            break;
    }

    // Entries of series first, summary entries (trend lines) after them, each keeping its order.
    std::stable_partition(m.legend.begin(), m.legend.end(), [](const LegendEntry& e) { return e.seriesIndex.has_value(); });

    // Horizontal reference lines widen the value range so that they fall inside the plot. This
    // waits until the builders have run, because hasData and usesSecondary are read here.
    if (m.hasData && s.kind != ChartKind::contour && !m.yBandLabels) {
        for (const Annotation& a : s.annotations) {
            if (a.kind != AnnotationKind::referenceLine || a.orientation != AnnotationOrientation::horizontal) continue;
            // Without this check extendY would switch on a secondary axis that has no series, just
            // to show a line.
            if (a.axis == SeriesAxis::secondary && !m.usesSecondary) continue;
            m.extendY(a.value, a.axis);
        }
    }
    return {std::move(m), flipped};
}

void SceneBuilder::addScatterChart(PlotModel& m, const std::vector<std::size_t>& all) {
    const ChartSpec& s = spec_;
    m.xNice = true;
    m.xGrid = s.xAxis.gridlines;
    const bool bubble = s.kind == ChartKind::bubble;
    // The largest size is taken over all series, so that bubbles of different series are drawn to
    // one common scale. It has to be known before the first series is added.
    double maxSize = 0;
    if (bubble)
        for (std::size_t i : all)
            for (const auto& v : data_.series[i].size)
                if (v && std::isfinite(*v) && *v > 0) maxSize = std::max(maxSize, *v);
    for (std::size_t i : all) {
        XYSeries xy = xySeries(i, false, std::nullopt);
        if (bubble) addScatter(m, xy, data_.series[i].size, maxSize);
        else addScatter(m, xy, std::nullopt, 0);
    }
    // Bubbles reach beyond their centres, so the ranges are padded after all series have been
    // recorded: x from 0 to 100 becomes -8 to 108, and y from 0 to 100 becomes -10 to 110. Log
    // axes are left out, as subtracting could take the low end to zero or below.
    if (bubble) {
        if (m.xRange && m.xRange->second > m.xRange->first && !m.xLog) {
            const double d = 0.08 * (m.xRange->second - m.xRange->first);
            m.xRange = Range{m.xRange->first - d, m.xRange->second + d};
        }
        auto& y = m.yRange[0];
        if (y && y->second > y->first && !m.yLog[0]) {
            const double d = 0.1 * (y->second - y->first);
            y = Range{y->first - d, y->second + d};
        }
    }
}

// Sorts the series by mark and adds them in layers: columns first, then areas, lines and points,
// so that wide shapes do not cover thin ones. Within a layer the series keep their order.
void SceneBuilder::addCombo(PlotModel& m, const std::vector<std::size_t>& all, std::size_t n) {
    const ChartSpec& s = spec_;
    std::vector<std::size_t> columns, areas, lines, scatters;
    for (std::size_t i : all) {
        const SeriesSpec& ss = s.series[i];
        // A series without its own kind becomes a line on the secondary axis and a column
        // otherwise. Any kind that is not column, area or line ends up among the scatters below.
        const SeriesKind k = ss.kind.value_or(ss.axis == SeriesAxis::secondary ? SeriesKind::line
                                                                               : SeriesKind::column);
        (k == SeriesKind::column ? columns : k == SeriesKind::area ? areas
                                         : k == SeriesKind::line ? lines
                                                                  : scatters)
            .push_back(i);
    }
    addColumns(m, columns, n);
    for (std::size_t i : areas) addLine(m, xySeries(i, true, n), true, std::nullopt, true);
    for (std::size_t i : lines) addLine(m, xySeries(i, true, n), false, std::nullopt, true);
    for (std::size_t i : scatters) addScatter(m, xySeries(i, true, n), std::nullopt, 0);
    // This comes last because the entries were added layer by layer and not in the order of the
    // series.
    orderLegendEntries(m.legend);
}

}  // namespace DiduzCharts
