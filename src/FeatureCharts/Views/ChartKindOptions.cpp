#include "FeatureCharts/Views/ChartKindOptions.hpp"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include "FeatureCharts/Views/ChartInspectorTabs.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartKind;
using DiduzCharts::ChartOptions;
using DiduzCharts::ChartSpec;

namespace {

const std::vector<ChartKind> barKinds{ChartKind::bar, ChartKind::column};
const std::vector<ChartKind> lineKinds{ChartKind::line, ChartKind::area, ChartKind::timeSeries, ChartKind::combo};
const std::vector<ChartKind> matrixKinds{ChartKind::heatmap, ChartKind::contour, ChartKind::surface3D};
const std::vector<ChartKind> pieKinds{ChartKind::pie, ChartKind::donut};

QComboBox* choices(std::initializer_list<const char*> titles, QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const char* t : titles) box->addItem(QString::fromUtf8(t));
    return box;
}

}  // namespace

ChartKindOptions::ChartKindOptions(const SpecTarget& target, QWidget* parent) : QWidget(parent), target_(target) {
    form_ = new QFormLayout(this);
    auto apply = [this](const char* label, std::function<void(ChartOptions&)> change) {
        if (!refreshing_) target_.apply(label, [&](ChartSpec& s) { change(s.options); });
    };
    // A pop-up menu over an enumeration of the options, in the enumeration's order.
    auto menu = [&](const char* label, std::vector<ChartKind> kinds, std::initializer_list<const char*> titles, auto member) {
        auto* box = choices(titles, this);
        box->setObjectName(QStringLiteral("chart-option-%1").arg(rows_.size()));
        connect(box, &QComboBox::activated, this, [apply, label, member](int i) {
            apply(label, [&](ChartOptions& o) { o.*member = static_cast<std::remove_reference_t<decltype(o.*member)>>(i); });
        });
        add(label, std::move(kinds), box, [box, member](const ChartSpec& s) { box->setCurrentIndex(static_cast<int>(s.options.*member)); });
    };
    auto flag = [&](const char* label, std::vector<ChartKind> kinds, bool ChartOptions::*member) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("chart-option-%1").arg(rows_.size()));
        connect(box, &QCheckBox::toggled, this, [apply, label, member](bool on) { apply(label, [&](ChartOptions& o) { o.*member = on; }); });
        add(label, std::move(kinds), box, [box, member](const ChartSpec& s) { box->setChecked(s.options.*member); });
    };
    auto whole = [&](const char* label, std::vector<ChartKind> kinds, int lo, int hi, auto get, auto set) {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(QStringLiteral("chart-option-%1").arg(rows_.size()));
        spin->setRange(lo, hi);
        connect(spin, &QSpinBox::editingFinished, this, [apply, label, spin, set] {
            apply(label, [&](ChartOptions& o) { set(o, spin->value()); });
        });
        add(label, std::move(kinds), spin, [spin, get](const ChartSpec& s) { spin->setValue(get(s.options)); });
    };
    auto fraction = [&](const char* label, std::vector<ChartKind> kinds, int lo, int hi, double ChartOptions::*member) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QStringLiteral("chart-option-%1").arg(rows_.size()));
        slider->setRange(lo, hi);
        connect(slider, &QSlider::valueChanged, this, [this, label, member](int v) {
            if (!refreshing_) target_.live(label, [&](ChartSpec& s) { s.options.*member = v / 100.0; });
        });
        add(label, std::move(kinds), slider,
            [slider, member](const ChartSpec& s) { slider->setValue(static_cast<int>(std::lround(s.options.*member * 100))); });
    };

    menu("Stacking", {ChartKind::bar, ChartKind::column, ChartKind::area}, {"Grouped", "Stacked", "100% stacked"}, &ChartOptions::stacking);
    menu("Orientation", barKinds, {"Automatic", "Vertical", "Horizontal"}, &ChartOptions::orientation);
    fraction("Bar gap", {ChartKind::bar, ChartKind::column, ChartKind::histogram, ChartKind::waterfall}, 0, 90, &ChartOptions::barGap);
    flag("Smooth lines", lineKinds, &ChartOptions::smoothing);
    flag("Connect gaps", lineKinds, &ChartOptions::connectGaps);
    menu("Bins", {ChartKind::histogram},
         {"Automatic", "Freedman–Diaconis", "Sturges", "Scott", "Fixed count", "Fixed width"}, &ChartOptions::binRule);
    whole("Bin count", {ChartKind::histogram}, 1, 500, [](const ChartOptions& o) { return static_cast<int>(o.binCount); },
          [](ChartOptions& o, int v) { o.binCount = v; });
    menu("Heights", {ChartKind::histogram}, {"Count", "Density", "Probability"}, &ChartOptions::histogramNormalization);
    menu("Whiskers", {ChartKind::boxPlot}, {"1.5 × IQR (Tukey)", "Minimum to maximum"}, &ChartOptions::whiskerRule);
    flag("Show the mean", {ChartKind::boxPlot, ChartKind::violin}, &ChartOptions::showMean);
    menu("Colour map", matrixKinds,
         {"Viridis", "Magma", "Plasma", "Inferno", "Cividis", "Red–blue", "Cool–warm", "Brown–blue-green", "Blues", "Greys"},
         &ChartOptions::colorMap);
    flag("Reverse colours", matrixKinds, &ChartOptions::colorMapReversed);
    flag("Colour bar", matrixKinds, &ChartOptions::showColorBar);
    flag("Values in cells", {ChartKind::heatmap}, &ChartOptions::heatmapCellLabels);
    menu("Labels", pieKinds,
         {"None", "Category", "Value", "Percent", "Category and percent", "Category and value"}, &ChartOptions::pieLabelMode);
    whole("Start angle", pieKinds, 0, 359, [](const ChartOptions& o) { return static_cast<int>(std::lround(o.pieStartAngle)); },
          [](ChartOptions& o, int v) { o.pieStartAngle = v; });
    fraction("Donut hole", {ChartKind::donut}, 10, 90, &ChartOptions::donutHole);
    flag("Connectors", {ChartKind::waterfall}, &ChartOptions::waterfallConnectors);
}

void ChartKindOptions::add(const char* label, std::vector<ChartKind> kinds, QWidget* control,
                           std::function<void(const ChartSpec&)> show) {
    control->setAccessibleName(QString::fromUtf8(label));
    form_->addRow(QString::fromUtf8(label), control);
    rows_.push_back({control, std::move(kinds), std::move(show)});
}

void ChartKindOptions::refresh(const ChartSpec& spec) {
    refreshing_ = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto& row = rows_[i];
        const QSignalBlocker quiet(row.control);
        row.show(spec);
        form_->setRowVisible(static_cast<int>(i), std::ranges::find(row.kinds, spec.kind) != row.kinds.end());
    }
    refreshing_ = false;
}

}  // namespace FeatureCharts
