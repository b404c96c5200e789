#include "FeatureCharts/Inspector/AxisEditing.hpp"

#include <algorithm>
#include <cctype>

#include "DiduzFormat/FormatLocale.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Inspector/ChartEdits.hpp"

namespace FeatureCharts::AxisEditing {

using DiduzCharts::AxisScale;
using DiduzCharts::AxisSpec;
using DiduzCharts::ChartKind;
using DiduzCharts::ChartSpec;

std::vector<AxisChoice> choices(ChartKind kind) {
    if (DiduzCharts::isAxisFree(kind)) return {};
    if (ChartEdits::hasSecondaryAxis(kind)) return {AxisChoice::x, AxisChoice::y, AxisChoice::y2};
    return {AxisChoice::x, AxisChoice::y};
}

std::string_view title(AxisChoice axis, ChartKind kind) {
    // The picker shows the titles of the matrix kinds that have axes (heatmap and contour).
    const bool matrix = DiduzCharts::isMatrix(kind);
    switch (axis) {
    case AxisChoice::x: return matrix ? "Columns" : "Category / X";
    case AxisChoice::y: return matrix ? "Rows" : "Value / Y";
    case AxisChoice::y2: break;
    }
    return "Secondary";
}

bool flipped(const ChartSpec& spec) {
    using O = DiduzCharts::ChartOrientation;
    return spec.options.orientation == O::horizontal || (spec.options.orientation == O::automatic && spec.kind == ChartKind::bar);
}

std::string_view scaleName(AxisScale scale) {
    switch (scale) {
    case AxisScale::linear: return "Linear";
    case AxisScale::log10: return "Logarithmic (base 10)";
    case AxisScale::log2: return "Logarithmic (base 2)";
    case AxisScale::date: break;
    }
    return "Date";
}

double sampleValue(const AxisSpec& axis) {
    constexpr double dateSample = 46096.5;  // 15 March 2026, noon, in the 1900 date system
    if (axis.scale == AxisScale::date) return dateSample;
    std::string code = axis.numberFormat;
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (code.find("yy") != std::string::npos || code.find("mmm") != std::string::npos) return dateSample;
    if (code.find('%') != std::string::npos) return 0.1234;
    return 1234.5678;
}

std::string preview(const AxisSpec& axis) {
    if (axis.numberFormat.empty()) return "Automatic";
    // The chart's own labels are formatted with this locale, so the preview shows what the axis will.
    const auto format = ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), false);
    const auto text = format ? format(sampleValue(axis), axis.numberFormat) : std::nullopt;
    return text ? *text : "\u2014";
}

std::vector<std::string_view> boundWarnings(const AxisSpec& axis) {
    std::vector<std::string_view> out;
    if (axis.min && axis.max && *axis.max <= *axis.min) out.push_back("The minimum must be smaller than the maximum.");
    if (DiduzCharts::isLog(axis.scale) && axis.min && *axis.min <= 0)
        out.push_back("A logarithmic axis needs a minimum above zero.");
    return out;
}

AxisSpec secondary(const ChartSpec& spec) { return spec.y2Axis.value_or(AxisSpec{}); }

const AxisSpec& axis(const ChartSpec& spec, AxisChoice choice) {
    static const AxisSpec none;
    switch (choice) {
    case AxisChoice::x: return spec.xAxis;
    case AxisChoice::y: return spec.yAxis;
    case AxisChoice::y2: break;
    }
    return spec.y2Axis ? *spec.y2Axis : none;
}

AxisSpec& axis(ChartSpec& spec, AxisChoice choice) {
    switch (choice) {
    case AxisChoice::x: return spec.xAxis;
    case AxisChoice::y: return spec.yAxis;
    case AxisChoice::y2: break;
    }
    if (!spec.y2Axis) spec.y2Axis = AxisSpec{};
    return *spec.y2Axis;
}

}  // namespace FeatureCharts::AxisEditing
