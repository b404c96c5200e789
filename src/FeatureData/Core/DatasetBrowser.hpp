#pragma once

// The window's table browser until the Data Studio takes its place: which dataset the data pane shows,
// in one paged grid model read through the workspace's engine. One per data workspace (`of`).
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "FeatureData/Core/DataWorkspace.hpp"
#include "FeatureData/Core/DatasetGridModel.hpp"

namespace FeatureData {

class DatasetBrowser {
  public:
    static std::shared_ptr<DatasetBrowser> of(DiduzUI::WorkbookSession& session);
    explicit DatasetBrowser(std::shared_ptr<DataWorkspace> workspace);

    const std::shared_ptr<DatasetGridModel>& grid() const { return grid_; }
    const std::optional<std::string>& selected() const { return selected_; }
    DiduzUI::Signal<> changed;

    // Shows the dataset (or nothing); its known row count spares the count query.
    void select(std::optional<std::string> name);
    // Shows the dataset again when its content changed.
    void reloadIfChanged();
    // The SQL of what the grid shows, with its filters and sort keys; none when nothing is shown.
    std::optional<std::string> currentSQL() const;

  private:
    std::weak_ptr<DataWorkspace> workspace_;
    std::shared_ptr<DatasetGridModel> grid_;
    std::optional<std::string> selected_;
    std::int64_t shownRevision_ = -1;
};

}  // namespace FeatureData
