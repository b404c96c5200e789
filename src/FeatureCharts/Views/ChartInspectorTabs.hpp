#pragma once

// The tabs that edit one chart definition: Data (kind, shared ranges, the series and their references,
// order, rows and columns), Style (theme, palette, pinned theme, colour per series, line width, marker
// size, and the settings of the chart's kind), Axes (each axis: title, scale, bounds, ticks, number format,
// rotation, gridlines) and Elements (title, subtitle, legend, data labels with their position and number
// format, trendline, error bars). Every change goes through the target's apply (discrete controls) or live (sliders,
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
#include "FeatureCharts/Views/InspectorControls.hpp"
#include "FeatureCharts/Views/SpecTarget.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureCharts {

class ChartKindOptions;
class ColorField;
class InspectorAxesTab;
class InspectorDataTab;
class ISection;


class ChartInspectorTabs : public QTabWidget {
    Q_OBJECT
  public:
    ChartInspectorTabs(SpecTarget target, QWidget* parent = nullptr);
    // Shows the target's current spec in every control.
    void refresh();
    // Another chart is shown: the Data and Axes tabs start afresh.
    void resetViewState();
    // The series the Style and Elements tabs change.
    int selectedSeries() const { return styleSeries_ ? std::max(0, styleSeries_->currentIndex()) : 0; }

    QComboBox& kind();
    InspectorDataTab& data() { return *data_; }
    InspectorAxesTab& axes() { return *axes_; }
    QLineEdit& titleField() { return *title_; }
    ColorField& colorField() { return *color_; }
    QSlider& lineWidth() { return *lineWidth_; }
    QComboBox& legend() { return *legend_; }
    QComboBox& styleSeries() { return *styleSeries_; }
    // The colour a swatch of the colour field sets.
    void liveColor(std::optional<std::uint32_t> rgba);

  private:
    QWidget* styleTab();
    QWidget* elementsTab();
    void textField(QLineEdit* field, const std::string& label, std::function<void(DiduzCharts::ChartSpec&, const std::string&)> set);
    void seriesEdit(const std::string& label, const std::function<void(DiduzCharts::SeriesSpec&)>& f);

    SpecTarget target_;
    bool refreshing_ = false;
    InspectorDataTab* data_ = nullptr;
    InspectorAxesTab* axes_ = nullptr;
    QComboBox *theme_ = nullptr, *legend_ = nullptr, *seriesLabels_ = nullptr,
              *trendline_ = nullptr, *errorBars_ = nullptr, *palette_ = nullptr,
              *styleSeries_ = nullptr;  // the Style tab's own chooser of the series its controls change
    QLineEdit *title_ = nullptr, *subtitle_ = nullptr;
    QCheckBox *pin_ = nullptr, *dataLabels_ = nullptr;
    QWidget* pinRow_ = nullptr;  // the pin checkbox and its wrapping text
    ColorField* color_ = nullptr;
    LiveSlider *lineWidth_ = nullptr, *markerSize_ = nullptr;
    ChartKindOptions *kindOptions_ = nullptr, *labelOptions_ = nullptr;
    ISection* kindCaption_ = nullptr;  // the heading over the kind's settings, named after the kind
};

}  // namespace FeatureCharts
