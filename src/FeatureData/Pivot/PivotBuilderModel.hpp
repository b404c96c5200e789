#pragma once

// The state of the form that creates a pivot table, and the pivot state the pivot views share: the
// search text of the field list and the notice of the last failed drill-down. One per data workspace.
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"

namespace FeatureData {

class PivotBuilderModel : public std::enable_shared_from_this<PivotBuilderModel> {
  public:
    enum class SourceKind { range, dataset };
    enum class Target { newSheet, cell };

    static std::shared_ptr<PivotBuilderModel> of(DiduzUI::WorkbookSession& session);
    explicit PivotBuilderModel(std::weak_ptr<DataWorkspace> workspace) : workspace_(std::move(workspace)) {}

    DiduzUI::Signal<> changed;
    bool creating = false;
    SourceKind sourceKind = SourceKind::range;
    DiduzCore::RangeRef range{0, 0, 0, 0};
    bool hasHeader = true;
    std::string dataset;
    Target target = Target::newSheet;
    std::optional<std::string> createError;
    bool working = false;
    std::string search;
    std::optional<std::string> notice;

    // Opens the form with the selection's range (or its current region), trimmed to the used cells, or
    // the first dataset when the range holds no table.
    void beginCreate();
    // Validates the form and starts the creation; `then` runs when it ended (tests).
    void create(std::function<void()> then = {});
    void showDetails(std::function<void()> then = {});
    std::shared_ptr<DataWorkspace> workspace() const { return workspace_.lock(); }
    void update(const std::function<void(PivotBuilderModel&)>& edit) {
        edit(*this);
        changed.emit();
    }

  private:
    bool usable(DiduzUI::WorkbookSession& s) const;
    std::weak_ptr<DataWorkspace> workspace_;
};

}  // namespace FeatureData
