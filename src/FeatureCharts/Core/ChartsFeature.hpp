#pragma once

// How the chart feature plugs into the workspace: the renderers and open handlers of chart and figure
// objects, the chart inspector, viewer and figure studio panes, and the insert, figure and export
// actions. The pane contents and the two dialogs come from the views layer through `Builders`, so that
// this part stays free of the toolkit. Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "DiduzUI/Session/Workspace.hpp"

namespace FeatureCharts::ChartsFeature {

inline constexpr std::string_view inspectorPaneID = "chart";
inline constexpr std::string_view viewerPaneID = "chart-view";
inline constexpr std::string_view figurePaneID = "figure";

struct Builders {
    std::function<std::unique_ptr<DiduzUI::PaneView>(DiduzUI::WorkbookSession&)> inspector, viewer, figure;
    std::function<void(DiduzUI::WorkbookSession&)> presentPicker;   // the Insert Chart picker
    std::function<void(DiduzUI::WorkbookSession&)> exportAllPanel;  // folder and format, then export
};

// Registers the object kinds, panes and actions with `workspace`.
void registerAll(DiduzUI::Workspace& workspace, Builders builders);
// Installs the chart structure observer on the session's engine (once).
void attach(DiduzUI::WorkbookSession& session);
void openViewer(const DiduzCore::SheetObject& object, DiduzUI::WorkbookSession& session);
void openFigureStudio(const std::optional<DiduzCore::SheetObject>& object, DiduzUI::WorkbookSession& session);

}  // namespace FeatureCharts::ChartsFeature
