#pragma once

// The chart viewer's state for one session: which chart it shows (ChartsState.viewerObjectID), the
// viewport of zoom and pan, the hidden series, the hover point with its tooltip, and the what-if slider
// that drives one input cell while the chart follows. It builds its own frames (captured values, layout
// and scene at the canvas size) apart from the render cache. Main thread only.
//
// The what-if target names its sheet by the sheet's stable id and follows inserted and deleted rows and
// columns; a target whose cell is deleted is dropped with a notice.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "DiduzCharts/Render/ChartLayout.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"
#include "FeatureCharts/Render/RenderJob.hpp"

namespace FeatureCharts {

// Zoom and pan of a viewport, as pure functions over the chart's layout.
namespace ViewportMath {
inline constexpr double minZoom = 1, maxZoom = 64;
// The data ranges the layout's axes show; nothing for axis-free kinds.
std::optional<DiduzCharts::ChartViewport> full(const DiduzCharts::ChartLayout& layout);
// Zoomed by `factor` around a view point (which keeps its place).
DiduzCharts::ChartViewport zoomed(const DiduzCharts::ChartViewport& v, const DiduzCharts::ChartLayout& layout, double factor,
                                  DiduzCharts::Point around);
// Moved by a drag of (dx, dy) points.
DiduzCharts::ChartViewport panned(const DiduzCharts::ChartViewport& v, const DiduzCharts::ChartLayout& layout, double dx,
                                  double dy);
}  // namespace ViewportMath

// "Series: category, value" for a hit item.
std::string chartTooltip(const DiduzCharts::ChartHitItem& item, const DiduzCharts::ChartSpec& spec,
                         const DiduzCharts::ChartData& data);

struct WhatIfTarget {
    std::int64_t diduzID = 0;  // the sheet's stable id
    DiduzCore::CellRef cell;
    double min = 0, max = 100, value = 0;
    friend bool operator==(const WhatIfTarget&, const WhatIfTarget&) = default;
};

class ChartViewerModel {
  public:
    explicit ChartViewerModel(const std::shared_ptr<DiduzUI::WorkbookSession>& session);
    ~ChartViewerModel();
    static ChartViewerModel& of(DiduzUI::WorkbookSession& session);

    struct Frame {
        ChartSpec spec;  // as drawn: resolved theme, hidden series left out
        DiduzCharts::ChartData data;
        RenderJob::Scene scene;
        DiduzCharts::Size size;
    };
    std::optional<ChartValue> chart() const;
    std::optional<DiduzCore::DiduzObject> object() const;
    // The frame at the canvas size; nothing when the viewer's object is not a readable chart.
    std::optional<Frame> frame(DiduzCharts::Size size, bool dark) const;

    DiduzUI::Property<std::optional<DiduzCharts::ChartViewport>> viewport;
    DiduzUI::Property<double> zoom{1};
    DiduzUI::Property<std::set<std::int64_t>> hiddenSeries;
    DiduzUI::Property<std::optional<DiduzCharts::Point>> hover;
    DiduzUI::Property<std::optional<WhatIfTarget>> whatIf;

    void zoomBy(double factor, DiduzCharts::Point around, DiduzCharts::Size size);
    void pan(double dx, double dy, DiduzCharts::Size size);
    void resetView();
    void toggleSeries(std::int64_t index);

    // Targets the cell on the active sheet with its current number and a range around it.
    bool setWhatIfTarget(std::int64_t sheetIndex, DiduzCore::CellRef cell);
    // Writes the value into the target cell as one undoable step ("What-If").
    bool setWhatIfValue(double value);
    // A slider drag: each value replaces the drag's own earlier step, so the drag leaves one undo step.
    bool dragWhatIf(double value);
    void endWhatIfDrag() { dragRevision_.reset(); }
    // The structural edit `t` as it reaches the target (called by the engine's observer).
    void remapTarget(const DiduzCore::RefTransform& t, const DiduzCore::Workbook& workbook);

  private:
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::optional<std::int64_t> dragRevision_;  // the model revision right after the drag's last step
};

}  // namespace FeatureCharts
