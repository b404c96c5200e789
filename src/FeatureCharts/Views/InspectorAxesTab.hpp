#pragma once

// The Axes tab of the chart inspector: a picker of the axis (category / X, value / Y and, where the kind
// has one, the secondary value axis) and the editor of the chosen axis in four sections: Title (title,
// unit, visibility), Scale (linear, logarithmic or date, bounds, major step, minor ticks, include zero,
// reverse), Tick Labels (number format with presets and a preview, label rotation) and Gridlines. Kinds
// drawn without axes show a note instead. While no series uses the secondary axis, choosing it offers to
// put the last series there. The tab shows the target's spec on every refresh and keeps no copy of it;
// the axis chosen starts at Y each time the tab is built.

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

#include "FeatureCharts/Inspector/AxisEditing.hpp"
#include "FeatureCharts/Views/InspectorControls.hpp"
#include "FeatureCharts/Views/SpecTarget.hpp"

namespace FeatureCharts {

class InspectorAxesTab : public QWidget {
    Q_OBJECT
  public:
    InspectorAxesTab(const SpecTarget& target, QWidget* parent = nullptr);
    void refresh(const DiduzCharts::ChartSpec& spec);

    // The axis edited; y when the chosen one is not offered by the chart's kind.
    AxisChoice shownAxis() const;
    void choose(AxisChoice axis);
    // The tab put on screen anew: back to the y axis.
    void reset() { which_ = AxisChoice::y; }
    // The picker's segment of an axis (hidden when the kind does not offer it).
    QPushButton& segment(AxisChoice axis) { return *segments_[static_cast<std::size_t>(axis)]; }

  private:
    using Change = std::function<void(DiduzCharts::AxisSpec&)>;
    void edit(const std::string& label, bool live, const Change& change);
    void build();
    void putLastSeriesOnSecondary();

    const SpecTarget& target_;
    DiduzCharts::ChartSpec spec_;
    AxisChoice which_ = AxisChoice::y;
    bool refreshing_ = false;

    ISection *noAxes_ = nullptr, *picker_ = nullptr, *secondary_ = nullptr;
    std::array<QPushButton*, 3> segments_{};
    QButtonGroup* group_ = nullptr;
    IHint* flippedHint_ = nullptr;
    QPushButton* putOnSecondary_ = nullptr;
    std::vector<ISection*> editor_;
    CommitField *title_ = nullptr, *unit_ = nullptr, *format_ = nullptr;
    QCheckBox *visible_ = nullptr, *reverse_ = nullptr, *rotationAuto_ = nullptr, *gridlines_ = nullptr,
              *minorGridlines_ = nullptr;
    EnumPicker* scale_ = nullptr;
    NumberField *min_ = nullptr, *max_ = nullptr, *step_ = nullptr;
    IHint *orderWarning_ = nullptr, *logWarning_ = nullptr;
    QSpinBox* minorTicks_ = nullptr;
    QWidget* includeZeroRow_ = nullptr;
    TriStatePicker* includeZero_ = nullptr;
    QToolButton* presets_ = nullptr;
    QLabel* preview_ = nullptr;
    QSlider* rotation_ = nullptr;
    QLabel* rotationText_ = nullptr;
};

}  // namespace FeatureCharts
