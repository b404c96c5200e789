#include "FeatureData/DataAutomation.hpp"

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "FeatureData/Core/DatasetBrowser.hpp"
#include "FeatureData/Pivot/PivotBuilderModel.hpp"
#include "FeatureData/Pivot/PivotController.hpp"

namespace FeatureData::DataAutomation {

void showDataset(const std::string& name, DiduzUI::WorkbookSession& session, const std::vector<DiduzData::SortSpec>& sort,
                 const std::vector<ColumnFilter>& filters) {
    auto browser = DatasetBrowser::of(session);
    browser->select(name);
    for (const auto& f : filters) browser->grid()->setFilter(f);
    if (!sort.empty()) browser->grid()->setSort(sort);
    session.studioPane.set(std::string("data"));
}

void showPivot(std::optional<Platform::Uuid> id, DiduzUI::WorkbookSession& session) {
    session.studioPane.set(std::nullopt);
    if (!id) PivotBuilderModel::of(session)->beginCreate();
    else session.selectedObjectID.set(id);
    DiduzUI::ChromeOperations::showInspector(session, "pivot");
    session.invalidate(false);
}

bool isSettled(DiduzUI::WorkbookSession& session) {
    auto ws = DataWorkspace::of(session);
    if (!ws->activities.empty() || ws->pendingReads() > 0) return false;
    if (session.studioPane.get() == std::optional<std::string>("data")) {
        const auto& grid = *DatasetBrowser::of(session)->grid();
        if (!grid.source().isNone()) {
            if (grid.isLoading()) return false;
            if (!grid.error() && grid.totalRows().value_or(0) > 0 && grid.cachedPageCount() == 0) return false;
        }
    }
    return PivotController::of(session)->computing.empty();
}

std::vector<double> pageLatencies(DiduzUI::WorkbookSession& session) {
    const auto& l = DatasetBrowser::of(session)->grid()->latencies();
    return {l.begin(), l.end()};
}

std::optional<double> fetchPage(std::int64_t row, DiduzUI::WorkbookSession& session) {
    auto grid = DatasetBrowser::of(session)->grid();
    const auto before = grid->pagesFetched();
    if (grid->value(row, 0)) return std::nullopt;
    session.mainQueue().runUntil([&] { return grid->pagesFetched() != before || grid->error().has_value(); },
                                 std::chrono::seconds(30));
    if (grid->latencies().empty()) return std::nullopt;
    return grid->latencies().back();
}

}  // namespace FeatureData::DataAutomation
