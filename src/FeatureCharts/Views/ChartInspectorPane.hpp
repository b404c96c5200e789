#pragma once

// The inspector pane of the selected chart: its name and description, a button that opens the Insert
// Chart picker, and the chart tabs bound to the object's ChartEditor. Without a selected chart it says
// so. The tab shown is kept in ChartsState.inspectorTab.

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
    QLabel* name_ = nullptr;
    QLabel* empty_ = nullptr;
    ChartInspectorTabs* tabs_ = nullptr;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureCharts
