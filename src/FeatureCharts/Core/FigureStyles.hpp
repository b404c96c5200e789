#pragma once

// Figure page shapes: starting a figure from one of the built-in templates (or telling which one it
// still matches), and the figure styles a user saves in the workbook under a name and applies to other
// figures. A style is the figure's look without its charts: page size, grid gutters and margin,
// typography, theme, panel labels and export preset. Styles are kept as JSON in the workbook's
// attachment "figures/styles.json", so they travel with the file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzCharts/Figure/FigureTemplates.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureCharts::FigureStyles {

inline constexpr std::string_view attachmentKey = "figures/styles.json";
inline constexpr std::size_t maxNameLength = 120;

struct Style {
    std::string name;
    double width = 480, height = 320, hGutter = 14, vGutter = 14, margin = 8;
    DiduzCharts::FigureTypography typography;
    DiduzCharts::ChartTheme theme = DiduzCharts::ChartTheme::light();
    DiduzCharts::PanelLabelStyle panelLabelStyle = DiduzCharts::PanelLabelStyle::parenLower;
    DiduzCharts::FigureExportPreset exportPreset;
    friend bool operator==(const Style&, const Style&) = default;
};

Style capture(const DiduzCharts::FigureSpec& figure, std::string name);
void apply(const Style& style, DiduzCharts::FigureSpec& figure);

// The styles stored in the workbook, in the order saved; none when there are none. Throws
// DiduzCore::DecodingError when the stored text is not a list of styles, so that a caller never writes
// over what it could not read.
std::vector<Style> load(const DiduzCore::Workbook& workbook);
// Replaces (by name, ignoring case) or appends the style. Throws std::invalid_argument for an empty name
// or one longer than maxNameLength, and DecodingError as load does.
void store(const Style& style, DiduzCore::Workbook& workbook);

// The draft laid out on the template's page: its grid, size, gutters, typography, theme, labels and
// export preset, the draft's title and panels kept (row by row; rows added below when they do not fit).
DiduzCharts::FigureSpec applyTemplate(const DiduzCharts::FigureTemplate& t, const DiduzCharts::FigureSpec& draft);
// The id of the first built-in template whose page the figure still has, if any.
std::optional<std::string> matchingTemplate(const DiduzCharts::FigureSpec& figure);

// Places the panels row by row on the figure's grid. A grid of one cell grows to two columns for a
// second panel (each cell 300 × 220 points); a full grid gains rows, the page growing with them.
void layOut(DiduzCharts::FigureSpec& figure);

}  // namespace FeatureCharts::FigureStyles
