#include "FeatureCharts/Core/ChartPayload.hpp"

#include <cstring>

namespace FeatureCharts {

using DiduzCharts::ChartTheme;
using DiduzCore::RGBA;

ChartTheme ChartValue::effectiveTheme(bool dark) const {
    if (pinTheme) return spec.theme;
    ChartTheme theme = spec.theme.variant(dark);
    if (dark && theme.background == ChartTheme::dark().background) {
        theme.background = RGBA::hex(0x171B2B);
        theme.gridColor = RGBA::hex(0x2A3047);
    }
    return theme;
}

ChartSpec ChartValue::resolved(bool dark) const {
    ChartSpec copy = spec;
    copy.theme = effectiveTheme(dark);
    return copy;
}

namespace {
struct FamilyRow {
    ChartFamily family;
    std::string_view raw, title;
    std::vector<ChartKind> kinds;
};
const std::vector<FamilyRow>& familyTable() {
    using K = ChartKind;
    static const std::vector<FamilyRow> table = {
        {ChartFamily::comparison, "comparison", "Comparison", {K::column, K::bar, K::radar, K::combo}},
        {ChartFamily::trend, "trend", "Trend", {K::line, K::area, K::timeSeries}},
        {ChartFamily::distribution, "distribution", "Distribution", {K::histogram, K::density, K::boxPlot, K::violin}},
        {ChartFamily::relationship, "relationship", "Relationship", {K::scatter, K::bubble}},
        {ChartFamily::composition, "composition", "Composition", {K::pie, K::donut, K::treemap}},
        {ChartFamily::financial, "financial", "Financial", {K::candlestick, K::waterfall}},
        {ChartFamily::matrix, "matrix", "Matrix & Surface", {K::heatmap, K::contour, K::surface3D}},
    };
    return table;
}
const FamilyRow& row(ChartFamily f) { return familyTable()[static_cast<std::size_t>(f)]; }

constexpr std::array<std::string_view, 21> symbols{
    "chart.xyaxis.line",        "chart.bar.xaxis",         "chart.bar",          "chart.line.uptrend.xyaxis",
    "chart.dots.scatter",       "chart.dots.scatter",      "chart.bar",          "chart.bar.doc.horizontal",
    "chart.bar.doc.horizontal", "square.grid.3x3.fill",    "chart.bar",          "chart.bar.doc.horizontal",
    "chart.pie",                "chart.pie",               "hexagon",            "square.grid.3x3.fill",
    "cube",                     "square.grid.3x3.fill",    "chart.line.uptrend.xyaxis", "chart.xyaxis.line",
    "chart.bar.xaxis.ascending"};
}  // namespace

std::string_view toString(ChartFamily f) { return row(f).raw; }
std::optional<ChartFamily> chartFamilyFromString(std::string_view raw) {
    for (const auto& r : familyTable())
        if (r.raw == raw) return r.family;
    return std::nullopt;
}
std::string_view title(ChartFamily f) { return row(f).title; }
const std::vector<ChartKind>& kinds(ChartFamily f) { return row(f).kinds; }

namespace ChartPayload {

std::optional<std::vector<std::uint8_t>> encode(const ChartValue& value) {
    std::string json;
    try {
        json = value.spec.encoded();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (value.pinTheme && json.size() >= 3 && json.front() == '{') json = std::string(pinPrefix) + json.substr(1);
    return std::vector<std::uint8_t>(json.begin(), json.end());
}

std::optional<ChartValue> decode(std::string_view payload) {
    try {
        ChartValue v{ChartSpec::decoded(payload), false};
        v.pinTheme = payload.size() >= pinPrefix.size() && payload.substr(0, pinPrefix.size()) == pinPrefix;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ChartValue> decode(const std::vector<std::uint8_t>& payload) {
    return decode(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

std::optional<ChartValue> chart(const DiduzCore::SheetObject& object) {
    if (object.kind != ChartSpec::objectKind) return std::nullopt;
    return decode(object.payload);
}

std::optional<FigureSpec> figure(const DiduzCore::SheetObject& object) { return FigureSpec::fromSheetObject(object); }

std::string name(const ChartSpec& spec) { return spec.title.empty() ? std::string(kindName(spec.kind)) : spec.title; }
std::string_view kindName(ChartKind kind) { return DiduzCharts::displayName(kind); }
std::string_view kindSymbol(ChartKind kind) { return symbols[static_cast<std::size_t>(kind)]; }

}  // namespace ChartPayload

}  // namespace FeatureCharts
