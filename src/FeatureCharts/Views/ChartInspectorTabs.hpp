#pragma once

// The tabs that edit one chart definition: Data (kind, series and their references, order, rows and
// columns), Style (theme, palette, pinned theme, colour per series, line width, marker size), Axes (titles, bounds,
// number format), Elements (title, subtitle, legend, data labels, trendline, error bars) and Options (the
// per-kind settings). Every change goes through the target's apply (discrete controls) or live (sliders,
// colour drags); the tabs keep no copy of the chart and refresh from the target's spec.
//
// The target is a chart object's ChartEditor in the inspector, or a figure panel in the figure studio.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include "DiduzCharts/Model/ChartSpec.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureCharts {

class ChartKindOptions;

struct SpecTarget {
    using Mutation = std::function<void(DiduzCharts::ChartSpec&)>;
    std::function<std::optional<DiduzCharts::ChartSpec>()> spec;
    std::function<void(const std::string& label, const Mutation&)> apply, live;
    std::function<bool()> pinned;                    // none: no pin toggle
    std::function<void(bool)> setPinned;
    std::function<std::string()> sheetName;          // for reference fields
    std::function<const DiduzCore::Workbook*()> workbook;
};

class ChartInspectorTabs : public QTabWidget {
    Q_OBJECT
  public:
    ChartInspectorTabs(SpecTarget target, QWidget* parent = nullptr);
    // Shows the target's current spec in every control.
    void refresh();
    int selectedSeries() const { return series_ ? series_->currentIndex() : 0; }

    QComboBox& kind() { return *kind_; }
    QLineEdit& titleField() { return *title_; }
    QPushButton& colorButton() { return *color_; }
    QSlider& lineWidth() { return *lineWidth_; }
    QComboBox& legend() { return *legend_; }
    QComboBox& styleSeries() { return *styleSeries_; }
    QLineEdit& refField(int index) { return *refs_[static_cast<std::size_t>(index)]; }
    // For tests: the colour a colour drag would set, without the dialog.
    void liveColor(std::uint32_t rgba);

  private:
    QWidget* dataTab();
    QWidget* styleTab();
    QWidget* axesTab();
    QWidget* elementsTab();
    QWidget* optionsTab();
    void textField(QLineEdit* field, const std::string& label, std::function<void(DiduzCharts::ChartSpec&, const std::string&)> set);
    void seriesEdit(const std::string& label, const std::function<void(DiduzCharts::SeriesSpec&)>& f);

    SpecTarget target_;
    bool refreshing_ = false;
    QComboBox *kind_ = nullptr, *series_ = nullptr, *theme_ = nullptr, *legend_ = nullptr, *seriesLabels_ = nullptr,
              *trendline_ = nullptr, *errorBars_ = nullptr, *palette_ = nullptr,
              *styleSeries_ = nullptr;  // the Style tab's own chooser of the series its controls change
    QLineEdit *title_ = nullptr, *subtitle_ = nullptr, *xTitle_ = nullptr, *yTitle_ = nullptr, *yMin_ = nullptr,
              *yMax_ = nullptr, *yFormat_ = nullptr, *categories_ = nullptr;
    std::vector<QLineEdit*> refs_;
    QCheckBox *pin_ = nullptr, *dataLabels_ = nullptr;
    QPushButton* color_ = nullptr;
    QSlider *lineWidth_ = nullptr, *markerSize_ = nullptr;
    ChartKindOptions* kindOptions_ = nullptr;
};

}  // namespace FeatureCharts
