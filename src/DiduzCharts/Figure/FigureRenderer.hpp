#pragma once

// Figures: several charts on one page. The layout stage places the title, the grid of panels,
// their headers (label and chart title) and chart frames; the scene holds one chart scene per
// placed panel, built with the figure's theme and typography (and, with shared axes, rebuilt on
// the union of the panels' ranges); it draws on any canvas and exports as PNG, PDF or SVG.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"
#include "DiduzCharts/Data/ChartData.hpp"
#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzCharts/Render/ChartScene.hpp"

namespace DiduzCharts {

struct FigurePanelLayout {
    Platform::Uuid panelID;
    std::string label;
    Rect frame;       // the panel's cells, header included
    Rect chartFrame;  // below the header
    ChartLayout chart;  // in the chart's own coordinates (origin at chartFrame's top left)
};

struct FigureLayout {
    Size size;
    std::optional<Rect> titleFrame;
    std::vector<FigurePanelLayout> panels;

    // The first panel whose chart frame holds the point, and the point relative to that frame.
    std::optional<std::pair<FigurePanelLayout, Point>> panel(Point at) const;
};

// A text of the page, drawn anchored left and top at its origin.
struct FigureText {
    std::string text;
    Point origin;
    ChartFont font;
    DiduzCore::RGBA color;
};

struct FigureScene {
    FigureLayout layout;
    DiduzCore::RGBA background;
    std::vector<FigureText> texts;
    std::vector<std::pair<Rect, ChartScene>> scenes;

    // The page background, each panel clipped to its chart frame in a group "panel-<i>", then the texts.
    void draw(ChartCanvas& canvas) const;
};

namespace FigureRenderer {

struct PlacedPanel {
    FigurePanel panel;
    Rect frame;
    Rect chartFrame;
    std::string label;
};

struct Placement {
    FigureLayout layout;  // without panels
    std::vector<FigureText> texts;
    std::vector<PlacedPanel> panels;
};

// Page, title band, grid, panel frames, labels and headers.
Placement placePanels(const FigureSpec& figure, const TextMeasurer& measure);
// The panel's chart with the figure's theme (its typography, no padding) and without its title.
ChartSpec panelChart(const FigureSpec& figure, const FigurePanel& panel);
// Fills the unset x (and y) bounds of charts that share a grid column (row) with the union of
// their first layouts' ranges; only the bottom row keeps x titles, the left column y titles.
void shareAxes(const FigureSpec& figure, const std::vector<PlacedPanel>& panels, std::vector<ChartSpec>& specs,
               const std::vector<ChartLayout>& layouts);

FigureScene scene(const FigureSpec& figure, const ChartDataSource& source, const TextMeasurer& measure,
                  const LabelFormatter& formatter = {});
FigureLayout draw(const FigureSpec& figure, const ChartDataSource& source, ChartCanvas& canvas,
                  const LabelFormatter& formatter = {});
// At the given scale, else the export preset's (dpi / 72).
std::optional<std::vector<std::uint8_t>> pngData(const FigureSpec& figure, const ChartDataSource& source,
                                                 std::optional<double> scale = std::nullopt,
                                                 const LabelFormatter& formatter = {});
std::optional<std::vector<std::uint8_t>> pdfData(const FigureSpec& figure, const ChartDataSource& source,
                                                 const LabelFormatter& formatter = {});
std::string svgString(const FigureSpec& figure, const ChartDataSource& source, const LabelFormatter& formatter = {});
// In the format of the figure's export preset.
std::optional<std::vector<std::uint8_t>> exportData(const FigureSpec& figure, const ChartDataSource& source,
                                                    const LabelFormatter& formatter = {});

}  // namespace FigureRenderer

}  // namespace DiduzCharts
