#pragma once

// Figure styles a user saved in the workbook: a name and the look of a figure (typography, theme, gutters,
// margin and panel labels), without its panels or size. They are kept in the workbook's attachment
// "figures/themes.json" as {"styles": [...]}, in the order saved, one per name. Pure functions over the
// workbook; the caller marks it edited.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCharts/Figure/FigureSpec.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureCharts {

struct FigureStyle {
    std::string name;
    DiduzCharts::FigureTypography typography;
    DiduzCharts::ChartTheme theme = DiduzCharts::ChartTheme::light();
    double hGutter = 14, vGutter = 14, margin = 8;
    DiduzCharts::PanelLabelStyle panelLabelStyle = DiduzCharts::PanelLabelStyle::parenLower;

    static FigureStyle of(const DiduzCharts::FigureSpec& figure, std::string name);
    // The figure with this look; its panels, grid and size stay.
    void applyTo(DiduzCharts::FigureSpec& figure) const;
    nlohmann::ordered_json toJSON() const;
    // Throws DiduzCore::DecodingError naming the member that is wrong.
    static FigureStyle fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
    friend bool operator==(const FigureStyle&, const FigureStyle&) = default;
};

namespace FigureStyles {

inline constexpr std::string_view attachmentKey = "figures/themes.json";

// The saved styles; none when the workbook has none. Throws DiduzCore::DecodingError for an attachment
// that is not a list of styles, which the caller leaves as it is.
std::vector<FigureStyle> load(const DiduzCore::Workbook& workbook);
void save(const std::vector<FigureStyle>& styles, DiduzCore::Workbook& workbook);
// Adds the style, or replaces the one of the same name in its place.
void put(const FigureStyle& style, DiduzCore::Workbook& workbook);

}  // namespace FigureStyles

}  // namespace FeatureCharts
