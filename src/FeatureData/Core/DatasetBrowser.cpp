/*
 * Keeps one grid model in step with the selected dataset. select loads the grid and remembers the
 * workspace's datasets revision; reloadIfChanged compares that revision and reloads only when it
 * differs. The workspace is held weakly, so calls after it has gone do nothing.
 */
#include "FeatureData/Core/DatasetBrowser.hpp"

#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureData {

std::shared_ptr<DatasetBrowser> DatasetBrowser::of(DiduzUI::WorkbookSession& session) {
    auto ws = DataWorkspace::of(session);
    return ws->feature<DatasetBrowser>([ws] { return std::make_shared<DatasetBrowser>(ws); });
}

DatasetBrowser::DatasetBrowser(std::shared_ptr<DataWorkspace> workspace)
    : workspace_(workspace), grid_(DatasetGridModel::make(workspace->mainQueue())) {}

void DatasetBrowser::select(std::optional<std::string> name) {
    auto ws = workspace_.lock();
    if (!ws) return;
    selected_ = std::move(name);
    shownRevision_ = ws->datasetsRevision;
    if (!selected_) {
        grid_->load(GridSource::none(), nullptr);
    } else {
        std::shared_ptr<PageProvider> provider;
        try {
            // If the engine does not open, the provider stays null and the selection is still
            // recorded and announced.
            provider = std::make_shared<EnginePageProvider>(ws->engine());
        } catch (const std::exception&) {  // the grid shows no provider as nothing; the engine error is shown elsewhere
        }
        grid_->load(GridSource::dataset(*selected_), provider, ws->rowCount(*selected_));
    }
    changed.emit();
}

void DatasetBrowser::reloadIfChanged() {
    auto ws = workspace_.lock();
    if (!ws || !selected_ || ws->datasetsRevision == shownRevision_) return;
    // The dataset was removed or renamed, so the selection is cleared instead of querying a
    // missing table.
    if (!ws->info(*selected_)) return select(std::nullopt);
    shownRevision_ = ws->datasetsRevision;
    // The known row count holds only for the unfiltered dataset; with filters no count is passed.
    grid_->reload(grid_->query().filters.empty() ? ws->rowCount(*selected_) : std::nullopt);
}

std::optional<std::string> DatasetBrowser::currentSQL() const {
    if (grid_->source().isNone() || grid_->schema().empty()) return std::nullopt;
    try {
        return grid_->query().selectSQL(grid_->schema(), false);
    } catch (const std::exception&) {  // a filter that does not read: nothing to insert
        return std::nullopt;
    }
}

}  // namespace FeatureData
