/*
 * Fills in the starting values of charts and series, giving each a random id so that two made from
 * equal arguments stay distinct. The caller adds series to the returned spec.
 */
#include "DiduzTemplates/DSL/Charts.hpp"

namespace DiduzTemplates {

DiduzCharts::ChartSpec chartSpec(DiduzCharts::ChartKind kind, std::string title, std::vector<DiduzCore::RGBA> palette) {
    DiduzCharts::ChartSpec spec;
    spec.id = Platform::Uuid::random();
    spec.kind = kind;
    spec.title = std::move(title);
    spec.theme = DiduzCharts::ChartTheme::light();
    // Must follow the theme assignment, which would overwrite the palette; an empty list keeps the
    // theme's own colours.
    if (!palette.empty()) spec.theme.palette = std::move(palette);
    return spec;
}

std::vector<DiduzCore::RGBA> palette(DiduzCore::RGBA accent) {
    return {accent, DiduzCore::RGBA(0xF08C2EFFu), DiduzCore::RGBA(0x8A63D2FFu), DiduzCore::RGBA(0x2BA471FFu),
            DiduzCore::RGBA(0xE0524FFFu), DiduzCore::RGBA(0x6B7A8FFFu)};
}

DiduzCharts::SeriesSpec series(std::string name, DiduzCharts::DataRef values) {
    DiduzCharts::SeriesSpec s;
    s.id = Platform::Uuid::random();
    s.name = std::move(name);
    s.values = std::move(values);
    return s;
}

}  // namespace DiduzTemplates
