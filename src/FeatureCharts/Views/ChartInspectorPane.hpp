#pragma once

// The inspector pane of the selected chart: a header with the kind's symbol, the chart's name and kind
// and a button that opens the chart in the viewer, and the chart tabs bound to the object's ChartEditor.
// Without a selected chart it says so and offers the Insert Chart picker. The tab shown is kept in ChartsState.inspectorTab.

#include <QLabel>
#include <QWidget>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureCharts/Views/ChartInspectorTabs.hpp"

namespace FeatureCharts {

class ChartInspectorPane : public QWidget {
    Q_OBJECT
  public:
    explicit ChartInspectorPane(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    ChartInspectorTabs& tabs() { return *tabs_; }
    static SpecTarget editorTarget(DiduzUI::WorkbookSession& session);

  private:
    void refresh();
    DiduzUI::WorkbookSession& session_;
    QWidget *header_ = nullptr, *rule_ = nullptr, *empty_ = nullptr;
    QLabel *symbol_ = nullptr, *name_ = nullptr, *kindName_ = nullptr;
    ChartInspectorTabs* tabs_ = nullptr;
    std::optional<Platform::Uuid> shown_;  // the chart the tabs' view state belongs to
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureCharts
