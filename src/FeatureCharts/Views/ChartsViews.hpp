#pragma once

// Registers the chart feature with the workspace, with its widgets as the pane contents and dialogs.

namespace DiduzUI {
class Workspace;
}

namespace FeatureCharts {

void registerChartViews(DiduzUI::Workspace& workspace);

}  // namespace FeatureCharts
