/*
 * Assembles chart definitions from arrays that are already computed. The builders start from a
 * common skeleton, set axis titles, wrap their arrays as literal or label references and return
 * the chart by value, so calls share no state. The last function only prepares the two coordinate
 * lists of a normal quantile plot and leaves drawing them to its caller.
 */
#include "AnalysisKit/Model/ChartKit.hpp"

#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/Formatting.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"

namespace AnalysisKit::ChartKit {

using namespace DiduzCharts;

namespace {

// Ids are random here and in series(), so two calls with the same arguments give charts that
// differ in their ids.
ChartSpec skeleton(ChartKind kind) {
    ChartSpec s;
    s.id = Platform::Uuid::random();
    s.kind = kind;
    s.theme = ChartTheme::light();
    return s;
}

SeriesSpec series(std::string name, std::vector<double> values) {
    SeriesSpec s;
    s.id = Platform::Uuid::random();
    s.name = std::move(name);
    s.values = DataRef::literal(std::move(values));
    return s;
}

// No legend for zero or one series, at the top from two on. Builders whose legend does not depend
// on a count set the position themselves.
void legendFor(ChartSpec& s, std::size_t count) {
    s.legend.position = count < 2 ? LegendPosition::none : LegendPosition::top;
    s.legend.showForSingleSeries = false;
}

Annotation reference(AnnotationOrientation o, double at) {
    return Annotation::referenceLine(o, at, "", std::nullopt, SeriesAxis::primary);
}

}  // namespace

ChartSpec histogram(const std::vector<double>& values, const std::string& xTitle, const std::string& yTitle, BinRule rule,
                    std::int64_t binCount) {
    ChartSpec s = skeleton(ChartKind::histogram);
    s.xAxis.title = xTitle;
    s.yAxis.title = yTitle;
    s.series.push_back(series(xTitle, values));
    s.options.binRule = rule;
    s.options.binCount = binCount;
    return s;
}

// For bins that are already counted. Expects one more edge than counts, since each label is the
// midpoint of two neighbouring edges: edges 0, 10, 20 give the labels 5 and 15 for two counts.
ChartSpec binned(const std::vector<double>& edges, const std::vector<std::int64_t>& counts, const std::string& xTitle,
                 const std::string& yTitle, std::string_view locale) {
    ChartSpec s = skeleton(ChartKind::column);
    s.xAxis.title = xTitle;
    s.xAxis.gridlines = false;
    s.yAxis.title = yTitle;
    std::vector<std::string> labels;
    // Compares i + 1 with the size because size - 1 would wrap around for an empty list of edges.
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) labels.push_back(Fmt::number((edges[i] + edges[i + 1]) * 0.5, locale));
    s.categories = DataRef::labels(std::move(labels));
    std::vector<double> values(counts.begin(), counts.end());
    s.series.push_back(series(yTitle, std::move(values)));
    s.options.barGap = 0.04;
    return s;
}

ChartSpec lines(const std::vector<Line>& lines, const std::string& xTitle, const std::string& yTitle,
                const std::string& yFormat, bool dateAxis) {
    ChartSpec s = skeleton(dateAxis ? ChartKind::timeSeries : ChartKind::line);
    s.xAxis.title = xTitle;
    if (dateAxis) s.xAxis.scale = AxisScale::date;
    s.yAxis.title = yTitle;
    s.yAxis.numberFormat = yFormat;
    for (const auto& l : lines) {
        SeriesSpec one = series(l.name, l.values);
        std::vector<double> x;
        // Without x the points are numbered from 1, so lines of different lengths start at the
        // same position.
        if (l.x) x = *l.x;
        else
            for (std::size_t i = 0; i < l.values.size(); ++i) x.push_back(static_cast<double>(i + 1));
        one.x = DataRef::literal(std::move(x));
        // The two band edges are independent: a line may carry both, one or none.
        if (l.lower) one.lower = DataRef::literal(*l.lower);
        if (l.upper) one.upper = DataRef::literal(*l.upper);
        one.style.dash = l.dash;
        one.style.marker = l.marker;
        s.series.push_back(std::move(one));
    }
    legendFor(s, lines.size());
    return s;
}

// The x and y of a set pair up by position, so the caller passes them equally long. With trend,
// every set gets its own trendline instead of one through all the points.
ChartSpec scatter(const std::vector<PointSet>& sets, const std::string& xTitle, const std::string& yTitle,
                  const std::vector<double>& horizontal, const std::vector<double>& vertical, bool trend) {
    ChartSpec s = skeleton(ChartKind::scatter);
    s.xAxis.title = xTitle;
    s.yAxis.title = yTitle;
    for (const auto& p : sets) {
        SeriesSpec one = series(p.name, p.y);
        one.x = DataRef::literal(p.x);
        one.style.marker = MarkerShape::circle;
        one.style.markerSize = 4.5;
        one.style.fillOpacity = 0.75;
        if (trend) one.trendline = TrendlineSpec::linear();
        s.series.push_back(std::move(one));
    }
    for (double h : horizontal) s.annotations.push_back(reference(AnnotationOrientation::horizontal, h));
    for (double v : vertical) s.annotations.push_back(reference(AnnotationOrientation::vertical, v));
    legendFor(s, sets.size());
    return s;
}

ChartSpec columns(const std::vector<std::string>& categories,
                  const std::vector<std::pair<std::string, std::vector<double>>>& data, const std::string& xTitle,
                  const std::string& yTitle, std::optional<double> bounds, const std::string& yFormat) {
    ChartSpec s = skeleton(ChartKind::column);
    s.xAxis.title = xTitle;
    s.xAxis.gridlines = false;
    s.yAxis.title = yTitle;
    s.yAxis.numberFormat = yFormat;
    s.categories = DataRef::labels(categories);
    for (const auto& [name, values] : data) s.series.push_back(series(name, values));
    // One bound becomes two lines mirrored at zero: 0.2 draws them at 0.2 and -0.2. A bound that
    // is not finite draws neither.
    if (bounds && std::isfinite(*bounds)) {
        s.annotations.push_back(reference(AnnotationOrientation::horizontal, *bounds));
        s.annotations.push_back(reference(AnnotationOrientation::horizontal, -*bounds));
    }
    legendFor(s, data.size());
    return s;
}

ChartSpec bars(const std::vector<std::string>& categories, const std::vector<double>& values, const std::string& xTitle,
               const std::string& name) {
    ChartSpec s = skeleton(ChartKind::bar);
    // The y axis is the value axis of a bar chart, so the title goes there although the parameter
    // is called xTitle.
    s.yAxis.title = xTitle;
    s.categories = DataRef::labels(categories);
    s.series.push_back(series(name.empty() ? xTitle : name, values));
    s.legend.position = LegendPosition::none;
    return s;
}

// The three lists run in parallel, one entry per input, and are passed on in the order given, so
// any sorting by size is up to the caller. Stacking puts the low and high change of an input on
// one bar instead of two side by side, and the line at 0 marks no change.
ChartSpec tornado(const std::vector<std::string>& inputs, const std::vector<double>& deltaLow,
                  const std::vector<double>& deltaHigh, const std::string& lowName, const std::string& highName,
                  const std::string& valueTitle) {
    ChartSpec s = skeleton(ChartKind::bar);
    s.yAxis.title = valueTitle;
    s.categories = DataRef::labels(inputs);
    s.series.push_back(series(lowName, deltaLow));
    s.series.push_back(series(highName, deltaHigh));
    s.options.stacking = StackMode::stacked;
    s.annotations.push_back(reference(AnnotationOrientation::horizontal, 0));
    s.legend.position = LegendPosition::top;
    return s;
}

// Each sample is a series of its own with its raw values, so samples may differ in length.
ChartSpec boxPlot(const std::vector<std::pair<std::string, std::vector<double>>>& samples, const std::string& yTitle) {
    ChartSpec s = skeleton(ChartKind::boxPlot);
    s.yAxis.title = yTitle;
    s.legend.position = LegendPosition::none;
    s.options.showMean = true;
    for (const auto& [label, values] : samples) s.series.push_back(series(label, values));
    return s;
}

QQ normalQQ(const std::vector<double>& values) {
    QQ out;
    // Values that are not finite are dropped first: a NaN would break the ordering std::sort
    // relies on, and n must count only the points plotted.
    for (double v : values)
        if (std::isfinite(v)) out.ordered.push_back(v);
    std::sort(out.ordered.begin(), out.ordered.end());
    const double n = static_cast<double>(out.ordered.size());
    // For three values the positions are 0.625 / 3.25 ≈ 0.192, 1.625 / 3.25 = 0.5 and 2.625 / 3.25
    // ≈ 0.808. They lie strictly between 0 and 1 for every n, where the normal quantile is finite.
    for (std::size_t i = 1; i <= out.ordered.size(); ++i)
        out.theoretical.push_back(Statistics::NormalDistribution::standard.quantile((static_cast<double>(i) - 0.375) / (n + 0.25)));
    return out;
}

}  // namespace AnalysisKit::ChartKit
