#pragma once

// The one door from a chart definition to pixels, vector output or geometry. Stateless: every call
// builds its own scene builder, so charts render concurrently on any threads as far as the
// measurer, canvas and data handed in allow. Nothing here throws or reports errors: a chart that
// cannot be drawn shows a note instead of marks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"
#include "DiduzCharts/Data/ChartData.hpp"
#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Render/ChartScene.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"

namespace DiduzCharts::ChartRenderer {

// The scene of a chart with resolved data: nothing is built for a side shorter than one point
// (after a non-finite or negative side is taken as 0). `thumbnail`: see SceneBuilder::thumbnail.
ChartScene scene(const ChartSpec& spec, const ChartData& data, Size size, const TextMeasurer& measure,
                 const std::optional<ChartViewport>& viewport = std::nullopt, const LabelFormatter& formatter = {},
                 bool thumbnail = false);
// The same build without viewport or formatter; only its layout is kept.
ChartLayout layout(const ChartSpec& spec, const ChartData& data, Size size, const TextMeasurer& measure);
// Builds the scene with the canvas as measurer, replays it there, and returns its layout.
ChartLayout draw(const ChartSpec& spec, const ChartData& data, ChartCanvas& canvas, Size size,
                 const std::optional<ChartViewport>& viewport = std::nullopt, const LabelFormatter& formatter = {});
// PNG of size × scale pixels; nothing when the canvas refuses the size or scale (see CairoChartCanvas).
std::optional<std::vector<std::uint8_t>> pngData(const ChartSpec& spec, const ChartData& data, Size size, double scale,
                                                 const std::optional<ChartViewport>& viewport = std::nullopt,
                                                 const LabelFormatter& formatter = {});
// A one-page PDF titled with the chart's title; nothing when the canvas refuses the size.
std::optional<std::vector<std::uint8_t>> pdfData(const ChartSpec& spec, const ChartData& data, Size size,
                                                 const std::optional<ChartViewport>& viewport = std::nullopt,
                                                 const LabelFormatter& formatter = {});

// The chart as an SVG document titled with the chart's title; clip and gradient ids start with "c".
std::string svgString(const ChartSpec& spec, const ChartData& data, Size size,
                      const std::optional<ChartViewport>& viewport = std::nullopt, const LabelFormatter& formatter = {});

// The same from a data source: the data are resolved first (handing the formatter on for label
// cells), before any bitmap or document exists.
ChartLayout draw(const ChartSpec& spec, const ChartDataSource& source, ChartCanvas& canvas, Size size,
                 const std::optional<ChartViewport>& viewport = std::nullopt, const LabelFormatter& formatter = {});
std::optional<std::vector<std::uint8_t>> pngData(const ChartSpec& spec, const ChartDataSource& source, Size size,
                                                 double scale, const std::optional<ChartViewport>& viewport = std::nullopt,
                                                 const LabelFormatter& formatter = {});
std::optional<std::vector<std::uint8_t>> pdfData(const ChartSpec& spec, const ChartDataSource& source, Size size,
                                                 const std::optional<ChartViewport>& viewport = std::nullopt,
                                                 const LabelFormatter& formatter = {});
std::string svgString(const ChartSpec& spec, const ChartDataSource& source, Size size,
                      const std::optional<ChartViewport>& viewport = std::nullopt, const LabelFormatter& formatter = {});

}  // namespace DiduzCharts::ChartRenderer
