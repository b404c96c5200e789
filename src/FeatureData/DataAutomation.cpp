/*
 * Lets code operate a window's data views by changing the models behind them. Each operation gets
 * its models from the session, calls their methods or sets a field and then notifies, and most
 * also switch the studio pane. Work started this way outlives the call, so a caller that needs the
 * outcome follows with waitUntilSettled, which keeps the main queue running until isSettled finds
 * nothing pending. The latency functions read the timings that the Data Studio's table grid has
 * recorded.
 */
#include "FeatureData/DataAutomation.hpp"

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "FeatureData/Pivot/PivotBuilderModel.hpp"
#include "FeatureData/Pivot/PivotController.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Support/Strings.hpp"
#include "FeatureData/Transform/TransformStudioModel.hpp"

namespace FeatureData::DataAutomation {

namespace {
void showStudio(DiduzUI::WorkbookSession& session, const char* pane) { session.studioPane.set(std::string(pane)); }
}  // namespace

void showDataset(const std::string& name, DiduzUI::WorkbookSession& session, const std::vector<DiduzData::SortSpec>& sort,
                 const std::vector<ColumnFilter>& filters, bool profile) {
    auto studio = DataStudioModel::of(session);
    if (studio->showProfile != profile) {
        studio->showProfile = profile;
        studio->notify();
    }
    // The dataset is selected before the filters and sort keys are set, as those go to the grid
    // that shows it.
    studio->select(name);
    for (const auto& f : filters) studio->grid()->setFilter(f);
    if (!sort.empty()) studio->grid()->setSort(sort);
    showStudio(session, "data");
}

void prepareImport(const std::filesystem::path& url, DiduzUI::WorkbookSession& session) {
    showStudio(session, "data");
    DataStudioModel::of(session)->prepareImport(url);
}

void openSQL(const std::string& sql, DiduzUI::WorkbookSession& session, bool run) {
    auto studio = DataStudioModel::of(session);
    if (studio->mode != DataStudioModel::Mode::sql) studio->setMode(DataStudioModel::Mode::sql);
    // The text is set after the switch to SQL mode and before runSQL, which takes no argument and
    // so relies on the model's state.
    studio->sqlText = sql;
    studio->notify();
    showStudio(session, "data");
    if (run) studio->runSQL();
}

void beginInsert(DiduzUI::WorkbookSession& session, bool newSheet) {
    auto studio = DataStudioModel::of(session);
    // A failed statement's error stands in the SQL tab in place of the earlier result, which is then not offered.
    const bool hidden = studio->mode == DataStudioModel::Mode::sql && studio->sqlError.has_value();
    const auto sql = hidden ? std::nullopt : studio->currentSQL();
    // A missing statement is reported through the studio's error, not thrown, so a caller has to
    // look there to learn that no card was opened.
    if (!sql) {
        studio->error = L("There is nothing to insert yet.");
        studio->notify();
        return;
    }
    studio->beginInsert(*sql, studio->currentTitle(), newSheet ? InsertDraft::Target::newSheet : InsertDraft::Target::selection);
}

void showPipeline(const DiduzData::Transform::TransformPipeline& pipeline, DiduzUI::WorkbookSession& session,
                  std::optional<std::int64_t> step, bool showSQL) {
    auto transform = TransformStudioModel::of(session);
    transform->adopt(pipeline, step);
    if (transform->showSQL != showSQL) {
        transform->showSQL = showSQL;
        transform->notify();
    }
    showStudio(session, "transform");
}

void showPivot(std::optional<Platform::Uuid> id, DiduzUI::WorkbookSession& session) {
    // Clearing the pane takes the window back to the grid before the inspector opens on the pivot.
    session.studioPane.set(std::nullopt);
    if (!id) PivotBuilderModel::of(session)->beginCreate();
    else session.selectedObjectID.set(id);
    DiduzUI::ChromeOperations::showInspector(session, "pivot");
    session.invalidate(false);
}

bool isSettled(DiduzUI::WorkbookSession& session) {
    auto ws = DataWorkspace::of(session);
    if (!ws->activities.empty() || ws->pendingReads() > 0) return false;
    const auto studio = DataStudioModel::of(session);
    if (studio->profileLoading || studio->sqlRunning) return false;
    if (studio->importDraft && studio->importDraft->loadingTables) return false;
    // An insert draft is still being measured until it has either a row count or an error, so a
    // failed measurement counts as settled too.
    if (studio->insertDraft && !studio->insertDraft->rows && !studio->insertDraft->error) return false;
    // The grid matters only while the data pane is shown, and then only the one in view: the
    // results in SQL mode, otherwise the table grid. The transform and pivot checks below apply
    // whichever pane is open.
    if (session.studioPane.get() == std::optional<std::string>("data") &&
        !(studio->mode == DataStudioModel::Mode::sql ? studio->results() : studio->grid())->hasSettled())
        return false;
    if (!TransformStudioModel::of(session)->isSettled()) return false;
    return PivotController::of(session)->computing.empty();
}

bool waitUntilSettled(DiduzUI::WorkbookSession& session, std::chrono::milliseconds timeout) {
    // The queue has to run during the wait; blocking the main thread instead would hold up the
    // work that is delivered on it.
    return session.mainQueue().runUntil([&] { return isSettled(session); }, timeout);
}

std::vector<double> pageLatencies(DiduzUI::WorkbookSession& session) {
    const auto& l = DataStudioModel::of(session)->grid()->latencies();
    return {l.begin(), l.end()};
}

std::optional<double> fetchPage(std::int64_t row, DiduzUI::WorkbookSession& session) {
    auto grid = DataStudioModel::of(session)->grid();
    // Taken before value() asks for the page, so that the wait below can recognise an arrival by a
    // changed count.
    const auto before = grid->pagesFetched();
    if (grid->value(row, 0)) return std::nullopt;
    session.mainQueue().runUntil([&] { return grid->pagesFetched() != before || grid->error().has_value(); },
                                 std::chrono::seconds(30));
    // After an error or a timeout there may be no timing at all, and back() needs at least one.
    if (grid->latencies().empty()) return std::nullopt;
    return grid->latencies().back();
}

}  // namespace FeatureData::DataAutomation
