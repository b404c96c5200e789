#include "FeatureCharts/Inspector/OptionNames.hpp"

namespace FeatureCharts::OptionNames {

using namespace DiduzCharts;

std::string stack(StackMode mode) {
    switch (mode) {
    case StackMode::grouped: return "None";
    case StackMode::stacked: return "Stacked";
    case StackMode::percent: return "100 %";
    }
    return {};
}

std::string whisker(WhiskerRule rule) {
    return rule == WhiskerRule::tukey ? "Tukey (1.5 \u00D7 IQR)" : "Minimum / maximum";
}

std::string quartile(QuartileMethod method) {
    switch (method) {
    case QuartileMethod::inclusive: return "Inclusive (type 7)";
    case QuartileMethod::exclusive: return "Exclusive (type 6)";
    case QuartileMethod::averaged: return "Averaged (type 2)";
    case QuartileMethod::medianUnbiased: return "Median-unbiased (type 8)";
    }
    return {};
}

std::string colorMap(ColorMapName map) {
    switch (map) {
    case ColorMapName::viridis: return "Viridis";
    case ColorMapName::magma: return "Magma";
    case ColorMapName::plasma: return "Plasma";
    case ColorMapName::inferno: return "Inferno";
    case ColorMapName::cividis: return "Cividis";
    case ColorMapName::rdBu: return "Red\u2013blue (diverging)";
    case ColorMapName::coolwarm: return "Cool\u2013warm (diverging)";
    case ColorMapName::brBG: return "Brown\u2013green (diverging)";
    case ColorMapName::blues: return "Blues";
    case ColorMapName::greys: return "Greys";
    }
    return {};
}

std::string pieLabel(PieLabelMode mode) {
    switch (mode) {
    case PieLabelMode::none: return "None";
    case PieLabelMode::category: return "Category";
    case PieLabelMode::value: return "Value";
    case PieLabelMode::percent: return "Percent";
    case PieLabelMode::categoryPercent: return "Category and percent";
    case PieLabelMode::categoryValue: return "Category and value";
    }
    return {};
}

std::string legend(LegendPosition position) {
    switch (position) {
    case LegendPosition::automatic: return "Automatic";
    case LegendPosition::none: return "Hidden";
    case LegendPosition::top: return "Top";
    case LegendPosition::bottom: return "Bottom";
    case LegendPosition::left: return "Left";
    case LegendPosition::right: return "Right";
    case LegendPosition::insideTopLeft: return "Inside, top left";
    case LegendPosition::insideTopRight: return "Inside, top right";
    case LegendPosition::insideBottomLeft: return "Inside, bottom left";
    case LegendPosition::insideBottomRight: return "Inside, bottom right";
    }
    return {};
}

std::string marker(MarkerShape shape) {
    switch (shape) {
    case MarkerShape::automatic: return "Automatic";
    case MarkerShape::none: return "None";
    case MarkerShape::circle: return "Circle";
    case MarkerShape::square: return "Square";
    case MarkerShape::diamond: return "Diamond";
    case MarkerShape::triangle: return "Triangle";
    case MarkerShape::cross: return "Cross";
    case MarkerShape::plus: return "Plus";
    }
    return {};
}

std::string trend(TrendlineKind kind) {
    switch (kind) {
    case TrendlineKind::linear: return "Linear";
    case TrendlineKind::polynomial: return "Polynomial";
    case TrendlineKind::exponential: return "Exponential";
    case TrendlineKind::logarithmic: return "Logarithmic";
    case TrendlineKind::power: return "Power";
    case TrendlineKind::movingAverage: return "Moving average";
    }
    return {};
}

std::string errorDirection(ErrorBarDirection direction) {
    switch (direction) {
    case ErrorBarDirection::both: return "Both";
    case ErrorBarDirection::plus: return "Plus";
    case ErrorBarDirection::minus: return "Minus";
    }
    return {};
}

std::string annotation(const Annotation& a) {
    const bool vertical = a.orientation == AnnotationOrientation::vertical;
    switch (a.kind) {
    case AnnotationKind::text: return "Text note";
    case AnnotationKind::arrow: return "Arrow";
    case AnnotationKind::referenceLine: return vertical ? "Vertical line" : "Horizontal line";
    case AnnotationKind::band: return vertical ? "Vertical band" : "Horizontal band";
    }
    return {};
}

std::string palette(std::string_view id) {
    static const std::pair<std::string_view, std::string_view> names[] = {
        {"zelk", "ZELK"},           {"zelkDark", "ZELK (dark)"},         {"okabeIto", "Okabe\u2013Ito"},
        {"okabeItoDark", "Okabe\u2013Ito (dark)"}, {"tolBright", "Tol Bright"}, {"tableau10", "Tableau 10"},
        {"monochrome", "Monochrome"}, {"financial", "Financial"},
    };
    for (const auto& [key, name] : names)
        if (key == id) return std::string(name);
    return std::string(id);
}

}  // namespace FeatureCharts::OptionNames
