#pragma once

// Drives the data feature's views for one window from code: show a dataset with sort keys and filters,
// show a pivot table (or the create form), and tell when all background data work has finished or how
// long page fetches take. Each operation does what the corresponding clicks do, through the same models.
// Main thread only. The SQL console, import and insert cards and transform pipelines come with the Data
// Studio and the Transform Studio.

#include <optional>
#include <string>
#include <vector>

#include "DiduzData/Engine/Filters.hpp"
#include "FeatureData/Core/GridQuery.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureData::DataAutomation {

void showDataset(const std::string& name, DiduzUI::WorkbookSession& session, const std::vector<DiduzData::SortSpec>& sort,
                 const std::vector<ColumnFilter>& filters);
void showPivot(std::optional<Platform::Uuid> id, DiduzUI::WorkbookSession& session);
// No activity or read of the workspace is pending, the shown grid has settled, and no pivot computes.
bool isSettled(DiduzUI::WorkbookSession& session);
// Seconds per page fetch of the data pane's grid, oldest first.
std::vector<double> pageLatencies(DiduzUI::WorkbookSession& session);
// Asks for the row's page and runs the main queue until it arrived, the grid shows an error or 30 seconds
// passed; the latest fetch latency, or nothing when no fetch was needed.
std::optional<double> fetchPage(std::int64_t row, DiduzUI::WorkbookSession& session);

}  // namespace FeatureData::DataAutomation
