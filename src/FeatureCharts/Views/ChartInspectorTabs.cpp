#include "FeatureCharts/Views/ChartInspectorTabs.hpp"

#include <cmath>

#include <QAbstractButton>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProxyStyle>
#include <QTabBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "DiduzCharts/Model/ChartPalette.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"
#include "FeatureCharts/Inspector/ChartEdits.hpp"
#include "FeatureCharts/Inspector/OptionNames.hpp"
#include "FeatureCharts/Viewer/ChartViewerModel.hpp"
#include "FeatureCharts/Views/ChartKindOptions.hpp"
#include "FeatureCharts/Views/ColorField.hpp"
#include "FeatureCharts/Views/InspectorAxesTab.hpp"
#include "FeatureCharts/Views/InspectorControls.hpp"
#include "FeatureCharts/Views/InspectorDataTab.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartKind;
using DiduzCharts::ChartSpec;
using DiduzCharts::SeriesSpec;

namespace {


// Clicks released on the watched label toggle the button.
class ClickToggles : public QObject {
  public:
    ClickToggles(QAbstractButton* button, QObject* parent) : QObject(parent), button_(button) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease || !button_->isEnabled()) return false;
        button_->click();
        return true;
    }

  private:
    QAbstractButton* button_;
};

// Tabs a third as wide in their padding, so the four titles fit the inspector's default width side by side
// instead of hiding the last behind scroll arrows.
class CompactTabs : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value / 3 : value;
    }
};

}  // namespace

ChartInspectorTabs::ChartInspectorTabs(SpecTarget target, QWidget* parent) : QTabWidget(parent), target_(std::move(target)) {
    setObjectName("chart-inspector-tabs");
    auto* compact = new CompactTabs();
    compact->setParent(tabBar());
    tabBar()->setStyle(compact);
    // The strip says what it chooses; its current tab is its value.
    tabBar()->setAccessibleName("Inspector section");
    DiduzUI::setAccessibleTabStrip(*tabBar());
    // The long tabs (the elements, the options of every kind) scroll, so that they never make the host
    // taller.
    auto scrolled = [this](QWidget* page) {
        auto* area = new QScrollArea(this);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(page);
        return area;
    };
    data_ = new InspectorDataTab(target_, this);
    axes_ = new InspectorAxesTab(target_, this);
    addTab(scrolled(data_), "Data");
    addTab(scrolled(styleTab()), "Style");
    addTab(scrolled(axes_), "Axes");
    addTab(scrolled(elementsTab()), "Elements");
    // The Data and Axes tabs keep their own choices only while they stay on screen.
    connect(this, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 0) data_->reset();
        if (i == 2) axes_->reset();
        refresh();
    });
    refresh();
}

void ChartInspectorTabs::textField(QLineEdit* field, const std::string& label,
                                   std::function<void(ChartSpec&, const std::string&)> set) {
    connect(field, &QLineEdit::editingFinished, this, [this, field, label, set] {
        if (refreshing_) return;
        const std::string text = field->text().toStdString();
        target_.apply(label, [&](ChartSpec& s) { set(s, text); });
    });
}

void ChartInspectorTabs::seriesEdit(const std::string& label, const std::function<void(SeriesSpec&)>& f) {
    const int i = selectedSeries();
    target_.apply(label, [&](ChartSpec& s) {
        if (i >= 0 && i < static_cast<int>(s.series.size())) f(s.series[static_cast<std::size_t>(i)]);
    });
}

QWidget* ChartInspectorTabs::styleTab() {
    auto* w = new QWidget(this);
    auto* form = new QFormLayout(w);
    theme_ = new QComboBox(w);
    theme_->setObjectName("chart-theme");
    for (const auto& t : DiduzCharts::ChartTheme::presets()) theme_->addItem(QString::fromStdString(t.name));
    connect(theme_, &QComboBox::activated, this, [this](int i) {
        target_.apply("Theme", [i](ChartSpec& s) { s.theme = DiduzCharts::ChartTheme::presets()[static_cast<std::size_t>(i)]; });
    });
    form->addRow("Theme", theme_);
    palette_ = new QComboBox(w);
    palette_->setObjectName("chart-palette");
    for (const auto& [id, colours] : DiduzCharts::ChartPalette::all()) palette_->addItem(QString::fromStdString(OptionNames::palette(id)));
    connect(palette_, &QComboBox::activated, this, [this](int i) {
        target_.apply("Palette", [i](ChartSpec& s) { s.theme.palette = DiduzCharts::ChartPalette::all()[static_cast<std::size_t>(i)].second; });
    });
    form->addRow("Palette", palette_);
    // The checkbox's text wraps under itself in a narrow inspector instead of running past the edge; a
    // click on the text toggles the box as a click on a checkbox's own text does.
    pinRow_ = new QWidget(w);
    auto* pinLine = new QHBoxLayout(pinRow_);
    pinLine->setContentsMargins(0, 0, 0, 0);
    pinLine->setSpacing(4);
    const QString pinText = "Keep this theme in dark and light appearance";
    pin_ = new QCheckBox(pinRow_);
    pin_->setObjectName("chart-pin-theme");
    pin_->setAccessibleName(pinText);
    auto* pinLabel = new QLabel(pinText, pinRow_);
    pinLabel->setObjectName("chart-pin-theme-text");
    pinLabel->setWordWrap(true);
    pinLabel->installEventFilter(new ClickToggles(pin_, pinLabel));
    pinLine->addWidget(pin_, 0, Qt::AlignTop);
    pinLine->addWidget(pinLabel, 1);
    connect(pin_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_ && target_.setPinned) target_.setPinned(on);
    });
    form->addRow(pinRow_);
    // The series the colour and the sliders below change; the same choice as the Data tab's.
    styleSeries_ = new QComboBox(w);
    styleSeries_->setObjectName("chart-style-series");
    connect(styleSeries_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!refreshing_) refresh();
    });
    form->addRow("Series", styleSeries_);
    color_ = new ColorField("Series colour", [this](std::optional<DiduzCore::RGBA> c) {
        liveColor(c ? std::optional<std::uint32_t>(c->rgba) : std::nullopt);
    }, w);
    color_->setObjectName("chart-series-color");
    form->addRow("Colour", color_);
    // Half points: a position is half a point.
    auto slider = [&](const char* id, int lo, int hi, const char* caption, const std::string& label,
                      std::function<void(SeriesSpec&, double)> set) {
        auto* s = new LiveSlider(caption, 0.5, LiveSlider::twoDecimals, w);
        s->setObjectName(id);
        s->setRange(lo, hi);
        connect(s, &QSlider::valueChanged, this, [this, s, label, set](int) {
            if (refreshing_) return;
            const int i = selectedSeries();
            const double v = s->number();
            target_.live(label, [&](ChartSpec& spec) {
                if (i >= 0 && i < static_cast<int>(spec.series.size()))
                    set(spec.series[static_cast<std::size_t>(i)], v);
            });
        });
        form->addRow(caption, s->inRow());
        return s;
    };
    lineWidth_ = slider("chart-line-width", 1, 20, "Line width", "Line Width",
                        [](SeriesSpec& s, double v) { s.style.lineWidth = v; });
    markerSize_ = slider("chart-marker-size", 2, 40, "Marker size", "Marker Size",
                         [](SeriesSpec& s, double v) { s.style.markerSize = v; });
    // Under the series' look, the settings of the chart's own kind (stacking, bins, the hole of a donut…);
    // a kind without any shows none of it.
    // Captioned by the kind ("COLUMN OPTIONS"), as a section of its own with its own label column.
    kindCaption_ = new ISection(QString(), w);
    kindCaption_->setObjectName("chart-kind-options-section");
    kindCaption_->layout()->setContentsMargins(0, 8, 0, 0);
    kindOptions_ = new ChartKindOptions(target_, ChartKindOptions::Rows::kind, kindCaption_);
    kindOptions_->setObjectName("chart-kind-options");
    kindCaption_->add(kindOptions_);
    form->addRow(kindCaption_);
    return w;
}

void ChartInspectorTabs::liveColor(std::optional<std::uint32_t> rgba) {
    const int i = selectedSeries();
    target_.live("Series Colour", [&](ChartSpec& s) {
        if (i >= 0 && i < static_cast<int>(s.series.size()))
            s.series[static_cast<std::size_t>(i)].style.color = rgba ? std::optional(DiduzCore::RGBA(*rgba)) : std::nullopt;
    });
}

QComboBox& ChartInspectorTabs::kind() { return data_->kind(); }

void ChartInspectorTabs::resetViewState() {
    data_->reset();
    axes_->reset();
    // No series chosen yet: the Style and Elements tabs change the first until one is.
    const QSignalBlocker quiet(styleSeries_);
    styleSeries_->setCurrentIndex(-1);
}

QWidget* ChartInspectorTabs::elementsTab() {
    auto* w = new QWidget(this);
    auto* form = new QFormLayout(w);
    title_ = new QLineEdit(w);
    title_->setObjectName("chart-title");
    subtitle_ = new QLineEdit(w);
    subtitle_->setObjectName("chart-subtitle");
    form->addRow("Title", title_);
    form->addRow("Subtitle", subtitle_);
    textField(title_, "Title", [](ChartSpec& s, const std::string& t) { s.title = t; });
    textField(subtitle_, "Subtitle", [](ChartSpec& s, const std::string& t) { s.subtitle = t; });
    legend_ = new QComboBox(w);
    legend_->setObjectName("chart-legend");
    for (const auto& t : OptionNames::all(OptionNames::legend, DiduzCharts::LegendPosition::insideBottomRight))
        legend_->addItem(QString::fromStdString(t));
    connect(legend_, &QComboBox::activated, this, [this](int i) {
        target_.apply("Legend", [i](ChartSpec& s) { s.legend.position = static_cast<DiduzCharts::LegendPosition>(i); });
    });
    form->addRow("Legend", legend_);
    dataLabels_ = new QCheckBox("Show data labels", w);
    dataLabels_->setObjectName("chart-data-labels");
    connect(dataLabels_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) target_.apply("Data Labels", [on](ChartSpec& s) { s.options.dataLabels.show = on; });
    });
    form->addRow(dataLabels_);
    // Where the labels sit and how their numbers read, beside the switch that shows them.
    labelOptions_ = new ChartKindOptions(target_, ChartKindOptions::Rows::labels, w);
    labelOptions_->setObjectName("chart-label-options");
    form->addRow(labelOptions_);
    seriesLabels_ = new QComboBox(w);
    seriesLabels_->addItems({"As chart", "Shown", "Hidden"});
    connect(seriesLabels_, &QComboBox::activated, this, [this](int i) {
        seriesEdit("Data Labels", [i](SeriesSpec& s) { s.showDataLabels = i == 0 ? std::nullopt : std::optional(i == 1); });
    });
    form->addRow("Series labels", seriesLabels_);
    trendline_ = new QComboBox(w);
    trendline_->addItem("None");
    for (const auto& t : OptionNames::all(OptionNames::trend, DiduzCharts::TrendlineKind::movingAverage))
        trendline_->addItem(QString::fromStdString(t));
    connect(trendline_, &QComboBox::activated, this, [this](int i) {
        seriesEdit("Trendline", [i](SeriesSpec& s) {
            if (i == 0) s.trendline.reset();
            else {
                DiduzCharts::TrendlineSpec t = s.trendline.value_or(DiduzCharts::TrendlineSpec{});
                t.kind = static_cast<DiduzCharts::TrendlineKind>(i - 1);
                s.trendline = t;
            }
        });
    });
    form->addRow("Trendline", trendline_);
    errorBars_ = new QComboBox(w);
    errorBars_->addItem("None");
    for (const auto& t : OptionNames::all(OptionNames::errorDirection, DiduzCharts::ErrorBarDirection::minus))
        errorBars_->addItem(QString::fromStdString(t));
    connect(errorBars_, &QComboBox::activated, this, [this](int i) {
        seriesEdit("Error Bars", [i](SeriesSpec& s) {
            if (i == 0) s.errorBars.reset();
            else {
                DiduzCharts::ErrorBarSpec e = s.errorBars.value_or(DiduzCharts::ErrorBarSpec{});
                e.direction = static_cast<DiduzCharts::ErrorBarDirection>(i - 1);
                s.errorBars = e;
            }
        });
    });
    form->addRow("Error bars", errorBars_);
    return w;
}

void ChartInspectorTabs::refresh() {
    const auto spec = target_.spec();
    setEnabled(spec.has_value());
    if (!spec) return;
    refreshing_ = true;
    const QSignalBlocker b2(theme_), b3(legend_), b4(lineWidth_), b5(markerSize_), b7(pin_), b8(dataLabels_), b9(palette_),
        b10(styleSeries_);
    data_->refresh(*spec);
    axes_->refresh(*spec);
    const int keep = std::max(0, styleSeries_->currentIndex());
    styleSeries_->clear();
    for (std::size_t i = 0; i < spec->series.size(); ++i)
        styleSeries_->addItem(QString::fromStdString(ChartEdits::displayName(*spec, i, target_.workbook ? target_.workbook() : nullptr)));
    styleSeries_->setCurrentIndex(std::min(keep, styleSeries_->count() - 1));
    const int i = selectedSeries();
    const SeriesSpec* s = i >= 0 && i < static_cast<int>(spec->series.size()) ? &spec->series[static_cast<std::size_t>(i)] : nullptr;
    color_->setEnabled(s != nullptr);
    color_->setColor(s ? s->style.color : std::nullopt, spec->theme.color(i), spec->theme.palette);
    const auto& presets = DiduzCharts::ChartTheme::presets();
    for (std::size_t t = 0; t < presets.size(); ++t)
        if (presets[t].name == spec->theme.name) theme_->setCurrentIndex(static_cast<int>(t));
    const auto& palettes = DiduzCharts::ChartPalette::all();
    for (std::size_t p = 0; p < palettes.size(); ++p)
        if (palettes[p].second == spec->theme.palette) palette_->setCurrentIndex(static_cast<int>(p));
    pinRow_->setVisible(bool(target_.pinned));
    if (target_.pinned) pin_->setChecked(target_.pinned());
    lineWidth_->setNumber(s && s->style.lineWidth ? *s->style.lineWidth : spec->theme.lineWidth);
    markerSize_->setNumber(s && s->style.markerSize ? *s->style.markerSize : spec->theme.markerSize);
    auto setText = [](QLineEdit* f, const std::string& t) {
        if (!f->hasFocus()) f->setText(QString::fromStdString(t));
    };
    setText(title_, spec->title);
    setText(subtitle_, spec->subtitle);
    legend_->setCurrentIndex(static_cast<int>(spec->legend.position));
    dataLabels_->setChecked(spec->options.dataLabels.show);
    seriesLabels_->setCurrentIndex(!s || !s->showDataLabels ? 0 : (*s->showDataLabels ? 1 : 2));
    trendline_->setCurrentIndex(!s || !s->trendline ? 0 : static_cast<int>(s->trendline->kind) + 1);
    errorBars_->setCurrentIndex(!s || !s->errorBars ? 0 : static_cast<int>(s->errorBars->direction) + 1);
    const QString kindOptions = QString::fromUtf8(ChartPayload::kindName(spec->kind)) + " options";
    kindCaption_->title().setTitle(kindOptions);
    kindCaption_->setVisible(kindOptions_->refresh(*spec));
    labelOptions_->refresh(*spec);
    // The data tab builds its series' cards as the series come: their controls are named here too.
    nameControlsByLabels(*this);
    refreshing_ = false;
}

}  // namespace FeatureCharts
