#pragma once

// The chart inspector's settings that belong to some chart kinds only (stacking, orientation and bar gap
// for bars; smoothing and gaps for lines; bins for histograms; whiskers and the mean, quartiles and
// bandwidth for box plots, violins and densities; the colour map and its bounds for matrix charts; contour
// levels; surface angles; labels, start angle and hole for pies; connectors, totals and colours for
// waterfalls; candle colours; bubble sizes; radar fill; treemap padding), shown in the Style tab, and where
// data labels sit and their number format, shown in the Elements tab. Only the rows of the chart's kind are
// shown. Every change goes through the target's apply (or live for a slider), as in the other controls.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "DiduzCharts/Model/ChartSpec.hpp"

class QFormLayout;

namespace FeatureCharts {

struct SpecTarget;

// "2, 5" (one-based bar numbers, commas or semicolons between them) as zero-based indices, unreadable
// items dropped; and back.
std::vector<std::int64_t> barNumbers(const std::string& text);
std::string barNumbersText(const std::vector<std::int64_t>& indices);

class ChartKindOptions : public QWidget {
    Q_OBJECT
  public:
    // The settings of the kinds, or those of the data labels.
    enum class Rows { kind, labels };
    ChartKindOptions(const SpecTarget& target, Rows rows, QWidget* parent = nullptr);
    // Shows the spec's values and the rows of its kind; false when none of them is for its kind.
    bool refresh(const DiduzCharts::ChartSpec& spec);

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
