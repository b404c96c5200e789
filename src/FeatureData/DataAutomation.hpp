#pragma once

// Drives the data feature's views for one window from code: show a dataset with sort keys, filters and
// the profile panel, open and run SQL in the console, prepare an import, start an insert, show a
// transform pipeline or a pivot table (or the create form), and tell when all background data work has
// finished or how long page fetches take. Each operation does what the corresponding clicks do, through
// the same models (the Data Studio, the Transform Studio, the pivot builder and controller), and returns
// once the models changed; the work it starts goes on in the background, which isSettled reports on.
// Main thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DiduzData/Engine/Filters.hpp"
#include "DiduzData/Transform/TransformPipeline.hpp"
#include "FeatureData/Core/GridQuery.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureData::DataAutomation {

// Sets the profile panel, selects the dataset in the Data Studio, applies each filter (one reload each),
// then the sort keys when there are any, and shows the Data Studio.
void showDataset(const std::string& name, DiduzUI::WorkbookSession& session, const std::vector<DiduzData::SortSpec>& sort,
                 const std::vector<ColumnFilter>& filters, bool profile = false);
// Shows the Data Studio and opens the import card for the file.
void prepareImport(const std::filesystem::path& url, DiduzUI::WorkbookSession& session);
// Puts the text in the SQL console and shows it; runs it when `run`.
void openSQL(const std::string& sql, DiduzUI::WorkbookSession& session, bool run);
// Opens the insert card for what the Data Studio shows (a new sheet, or at the selection), or sets the
// studio's error "There is nothing to insert yet.".
void beginInsert(DiduzUI::WorkbookSession& session, bool newSheet);
// Adopts the pipeline into the workbook and the Transform Studio, selects `step`, sets the SQL view and
// shows the Transform Studio.
void showPipeline(const DiduzData::Transform::TransformPipeline& pipeline, DiduzUI::WorkbookSession& session,
                  std::optional<std::int64_t> step, bool showSQL);
// Back to the grid; opens the create form without an id, else selects that pivot; shows the pivot pane.
void showPivot(std::optional<Platform::Uuid> id, DiduzUI::WorkbookSession& session);
// No activity or read of the workspace is pending, the Data Studio loads no profile, runs no SQL, lists
// no tables and measures no insert, the shown grid has settled, the Transform Studio has settled and no
// pivot computes.
bool isSettled(DiduzUI::WorkbookSession& session);
// Runs the main queue until isSettled or the timeout passed; whether it settled.
bool waitUntilSettled(DiduzUI::WorkbookSession& session, std::chrono::milliseconds timeout);
// Seconds per page fetch of the Data Studio's table grid, oldest first.
std::vector<double> pageLatencies(DiduzUI::WorkbookSession& session);
// Asks for the row's page and runs the main queue until it arrived, the grid shows an error or 30 seconds
// passed; the latest fetch latency, or nothing when no fetch was needed.
std::optional<double> fetchPage(std::int64_t row, DiduzUI::WorkbookSession& session);

}  // namespace FeatureData::DataAutomation
