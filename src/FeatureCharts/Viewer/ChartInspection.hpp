#pragma once

// The inspection overlay the viewer's canvas paints over a chart while a point is hovered or focused:
// dashed guides through the point on charts with axes, an outline around every mark the tooltip lists (a
// ring round a point, the bar's rectangle, the slice's wedge, the cell's polygon), and the tooltip box
// with its title, colour swatches, right-aligned values (the hovered row's bolder) and a shadow, kept
// inside the view. Drawn on any chart canvas, so the screen and a test picture share one painter.

#include <optional>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"
#include "DiduzCharts/Model/ChartKind.hpp"
#include "DiduzCharts/Render/ChartLayout.hpp"
#include "FeatureCharts/Viewer/ChartTooltip.hpp"

namespace FeatureCharts::ChartInspection {

// The accent colour of the viewer's overlays in either appearance.
DiduzCore::RGBA accent(bool dark);

// Where the box goes: at the primary mark's anchor with a keyboard focus or without a pointer; at the
// anchor's x and the pointer's y for a tooltip listing several marks; at the pointer over a bar, slice or
// cell; else at the anchor, so the box snaps to the data point.
DiduzCharts::Point tooltipPoint(const ChartTooltip& tooltip, bool keyboardFocus, std::optional<DiduzCharts::Point> inspect);

// The tooltip box near `near` inside `bounds`: beside the point on its right (its left near the right
// edge), above it (below it near the top edge), never closer than 6 points to an edge.
DiduzCharts::Rect tooltipBox(const ChartTooltip& tooltip, DiduzCharts::Point near, const DiduzCharts::Rect& bounds,
                             const DiduzCharts::TextMeasurer& measure);

// The guides, the outlines and the box. `background`: the chart theme's background, used as the halo
// that sets point rings off the marks.
void draw(DiduzCharts::ChartCanvas& canvas, DiduzCharts::ChartKind kind, const DiduzCharts::ChartLayout& layout,
          DiduzCore::RGBA background, const ChartTooltip& tooltip, DiduzCore::RGBA accent, bool dark,
          const DiduzCharts::Rect& bounds, DiduzCharts::Point near);
// The box alone.
void drawTooltip(DiduzCharts::ChartCanvas& canvas, const ChartTooltip& tooltip, DiduzCharts::Point near,
                 const DiduzCharts::Rect& bounds, bool dark);

}  // namespace FeatureCharts::ChartInspection
