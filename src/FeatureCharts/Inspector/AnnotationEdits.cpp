#include "FeatureCharts/Inspector/AnnotationEdits.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DiduzCharts/Data/ChartData.hpp"

namespace FeatureCharts::AnnotationEdits {

using DiduzCharts::Annotation;
using DiduzCharts::AnnotationKind;
using DiduzCharts::AnnotationOrientation;

std::string_view name(const Annotation& a) {
    const bool vertical = a.orientation == AnnotationOrientation::vertical;
    switch (a.kind) {
    case AnnotationKind::text: return "Text note";
    case AnnotationKind::arrow: return "Arrow";
    case AnnotationKind::referenceLine: return vertical ? "Vertical line" : "Horizontal line";
    case AnnotationKind::band: return vertical ? "Vertical band" : "Horizontal band";
    }
    return "Text note";
}

const std::array<Choice, 6>& choices() {
    static const std::array<Choice, 6> all{{{AnnotationKind::text, AnnotationOrientation::horizontal},
                                            {AnnotationKind::arrow, AnnotationOrientation::horizontal},
                                            {AnnotationKind::referenceLine, AnnotationOrientation::horizontal},
                                            {AnnotationKind::referenceLine, AnnotationOrientation::vertical},
                                            {AnnotationKind::band, AnnotationOrientation::horizontal},
                                            {AnnotationKind::band, AnnotationOrientation::vertical}}};
    return all;
}

namespace {

struct Extent {
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
    bool empty() const { return !(lo <= hi); }
    double mid() const { return empty() ? 0.5 : (lo + hi) / 2; }
    double span() const { return empty() || hi == lo ? 1 : hi - lo; }
};

// Where the primary series lie: x is the points' x values, else their positions 0, 1, 2, ...
std::pair<Extent, Extent> extents(const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartDataSource& source) {
    const auto data = DiduzCharts::ChartData::resolve(spec, source, {});
    Extent x, y;
    for (std::size_t s = 0; s < data.series.size(); ++s) {
        if (s < spec.series.size() && spec.series[s].axis != DiduzCharts::SeriesAxis::primary) continue;
        const auto& series = data.series[s];
        for (std::size_t i = 0; i < series.values.size(); ++i) {
            if (series.values[i]) y.add(*series.values[i]);
            x.add(i < series.x.size() && series.x[i] ? *series.x[i] : static_cast<double>(i));
        }
    }
    return {x, y};
}

}  // namespace

Annotation make(Choice choice, const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartDataSource& data) {
    const auto [x, y] = extents(spec, data);
    Annotation a(choice.kind);
    a.orientation = choice.orientation;
    switch (choice.kind) {
    case AnnotationKind::text:
        a.text = "Note";
        a.x = x.mid(), a.y = y.empty() ? 0.5 : y.hi;
        break;
    case AnnotationKind::arrow:
        a = Annotation::arrow(x.mid() - x.span() / 8, y.empty() ? 1 : y.hi, x.mid(), y.mid(), "", std::nullopt);
        break;
    case AnnotationKind::referenceLine:
        a.value = choice.orientation == AnnotationOrientation::vertical ? x.mid() : y.mid();
        break;
    case AnnotationKind::band: {
        const Extent& e = choice.orientation == AnnotationOrientation::vertical ? x : y;
        a.value = e.mid() - e.span() / 4, a.value2 = e.mid() + e.span() / 4;
        break;
    }
    }
    return a;
}

std::vector<Position> positions(const Annotation& a) {
    switch (a.kind) {
    case AnnotationKind::text: return {{"X", &Annotation::x}, {"Y", &Annotation::y}};
    case AnnotationKind::arrow:
        return {{"From X", &Annotation::x}, {"From Y", &Annotation::y}, {"To X", &Annotation::x2}, {"To Y", &Annotation::y2}};
    case AnnotationKind::referenceLine: return {{"At", &Annotation::value}};
    case AnnotationKind::band: return {{"From", &Annotation::value}, {"To", &Annotation::value2}};
    }
    return {};
}

}  // namespace FeatureCharts::AnnotationEdits
