#pragma once

// The Options tab of the chart inspector: the settings that belong to some chart kinds only (stacking,
// orientation and bar gap for bars; smoothing and gaps for lines; bins for histograms; whiskers and the
// mean for box plots; the colour map for matrix charts; labels, start angle and hole for pies; connectors
// for waterfalls). Only the rows of the chart's kind are shown. Every change goes through the target's
// apply (or live for a slider), as in the other tabs.

#include <functional>
#include <vector>

#include <QWidget>

#include "DiduzCharts/Model/ChartSpec.hpp"

class QFormLayout;

namespace FeatureCharts {

struct SpecTarget;

class ChartKindOptions : public QWidget {
    Q_OBJECT
  public:
    ChartKindOptions(const SpecTarget& target, QWidget* parent = nullptr);
    // Shows the spec's values and the rows of its kind.
    void refresh(const DiduzCharts::ChartSpec& spec);

  private:
    struct Row {
        QWidget* control;
        std::vector<DiduzCharts::ChartKind> kinds;
        std::function<void(const DiduzCharts::ChartSpec&)> show;
    };
    void add(const char* label, std::vector<DiduzCharts::ChartKind> kinds, QWidget* control,
             std::function<void(const DiduzCharts::ChartSpec&)> show);
    const SpecTarget& target_;
    QFormLayout* form_ = nullptr;
    std::vector<Row> rows_;
    bool refreshing_ = false;
};

}  // namespace FeatureCharts
