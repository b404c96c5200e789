#include "FeatureCharts/Views/ChartInspectorTabs.hpp"

#include <cmath>

#include <QColorDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "DiduzCharts/Model/ChartPalette.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"
#include "FeatureCharts/Inspector/ChartEdits.hpp"
#include "FeatureCharts/Viewer/ChartViewerModel.hpp"
#include "FeatureCharts/Views/ChartKindOptions.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartKind;
using DiduzCharts::ChartSpec;
using DiduzCharts::SeriesSpec;

namespace {

constexpr std::array<ChartEdits::Field, 4> refFields{ChartEdits::Field::name, ChartEdits::Field::values,
                                                     ChartEdits::Field::categories, ChartEdits::Field::x};
const char* const legendTitles[] = {"Automatic", "None", "Top", "Bottom", "Left", "Right",
                                    "Inside top left", "Inside top right", "Inside bottom left", "Inside bottom right"};
const char* const trendTitles[] = {"None", "Linear", "Polynomial", "Exponential", "Logarithmic", "Power", "Moving average"};

std::optional<double> number(const QString& text) { return ViewerNumber::parse(text.toStdString()); }

void markInvalid(QLineEdit* field, bool bad) { field->setStyleSheet(bad ? "border: 1px solid #d93025;" : ""); }

}  // namespace

ChartInspectorTabs::ChartInspectorTabs(SpecTarget target, QWidget* parent) : QTabWidget(parent), target_(std::move(target)) {
    setObjectName("chart-inspector-tabs");
    // The long tabs (the elements, the options of every kind) scroll, so that they never make the host
    // taller.
    auto scrolled = [this](QWidget* page) {
        auto* area = new QScrollArea(this);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidget(page);
        return area;
    };
    addTab(dataTab(), "Data");
    addTab(styleTab(), "Style");
    addTab(axesTab(), "Axes");
    addTab(scrolled(elementsTab()), "Elements");
    addTab(scrolled(optionsTab()), "Options");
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

QWidget* ChartInspectorTabs::dataTab() {
    auto* w = new QWidget(this);
    auto* form = new QFormLayout(w);
    kind_ = new QComboBox(w);
    kind_->setObjectName("chart-kind");
    for (std::size_t k = 0; k < 21; ++k) kind_->addItem(QString::fromStdString(std::string(ChartPayload::kindName(static_cast<ChartKind>(k)))));
    connect(kind_, &QComboBox::activated, this, [this](int k) {
        target_.apply("Chart Type", [k](ChartSpec& s) { s.kind = static_cast<ChartKind>(k); });
    });
    form->addRow("Chart type", kind_);
    categories_ = new QLineEdit(w);
    categories_->setObjectName("chart-categories");
    form->addRow("Categories", categories_);
    connect(categories_, &QLineEdit::editingFinished, this, [this] {
        if (refreshing_) return;
        const auto parsed = ChartFormat::parse(categories_->text().toStdString(), target_.sheetName(), target_.workbook());
        markInvalid(categories_, parsed.kind == ChartFormat::Parsed::Kind::invalid);
        if (parsed.kind == ChartFormat::Parsed::Kind::invalid) return;
        target_.apply("Categories", [&](ChartSpec& s) { s.categories = parsed.ref; });
    });
    series_ = new QComboBox(w);
    series_->setObjectName("chart-series");
    connect(series_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!refreshing_) refresh();
    });
    form->addRow("Series", series_);
    for (std::size_t f = 0; f < refFields.size(); ++f) {
        auto* field = new QLineEdit(w);
        field->setObjectName(QString("chart-ref-%1").arg(f));
        refs_.push_back(field);
        form->addRow(QString::fromStdString(std::string(ChartEdits::title(refFields[f]))), field);
        connect(field, &QLineEdit::editingFinished, this, [this, field, f] {
            if (refreshing_) return;
            const auto parsed = ChartFormat::parse(field->text().toStdString(), target_.sheetName(), target_.workbook());
            markInvalid(field, parsed.kind == ChartFormat::Parsed::Kind::invalid);
            if (parsed.kind == ChartFormat::Parsed::Kind::invalid) return;
            seriesEdit("Series Data", [&](SeriesSpec& s) { ChartEdits::setRef(s, refFields[f], parsed.ref); });
        });
    }
    auto* buttons = new QHBoxLayout();
    auto button = [&](const char* text, const char* id, std::function<void()> action) {
        auto* b = new QPushButton(text, w);
        b->setObjectName(id);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
    };
    button("Add", "chart-series-add", [this] { target_.apply("Add Series", [](ChartSpec& s) { ChartEdits::addSeries(s); }); });
    button("Remove", "chart-series-remove", [this] {
        const int i = selectedSeries();
        target_.apply("Remove Series", [i](ChartSpec& s) {
            if (i >= 0 && i < static_cast<int>(s.series.size())) s.series.erase(s.series.begin() + i);
        });
    });
    button("Up", "chart-series-up", [this] {
        const int i = selectedSeries();
        target_.apply("Move Series", [i](ChartSpec& s) { ChartEdits::moveSeries(s, static_cast<std::size_t>(i), -1); });
        series_->setCurrentIndex(std::max(0, i - 1));
    });
    button("Down", "chart-series-down", [this] {
        const int i = selectedSeries();
        target_.apply("Move Series", [i](ChartSpec& s) { ChartEdits::moveSeries(s, static_cast<std::size_t>(i), 1); });
        series_->setCurrentIndex(i + 1);
    });
    form->addRow(buttons);
    auto* swap = new QPushButton("Switch Rows and Columns", w);
    swap->setObjectName("chart-switch-rows-columns");
    connect(swap, &QPushButton::clicked, this,
            [this] { target_.apply("Switch Rows and Columns", [](ChartSpec& s) { ChartEdits::switchRowsColumns(s); }); });
    form->addRow(swap);
    return w;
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
    for (const auto& [name, colours] : DiduzCharts::ChartPalette::all()) palette_->addItem(QString::fromStdString(name));
    connect(palette_, &QComboBox::activated, this, [this](int i) {
        target_.apply("Palette", [i](ChartSpec& s) { s.theme.palette = DiduzCharts::ChartPalette::all()[static_cast<std::size_t>(i)].second; });
    });
    form->addRow("Palette", palette_);
    pin_ = new QCheckBox("Keep this theme in dark and light appearance", w);
    pin_->setObjectName("chart-pin-theme");
    connect(pin_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_ && target_.setPinned) target_.setPinned(on);
    });
    form->addRow(pin_);
    // The series the colour and the sliders below change; the same choice as the Data tab's.
    styleSeries_ = new QComboBox(w);
    styleSeries_->setObjectName("chart-style-series");
    connect(styleSeries_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!refreshing_ && i >= 0) series_->setCurrentIndex(i);
    });
    form->addRow("Series", styleSeries_);
    color_ = new QPushButton("Series Colour\u2026", w);
    color_->setObjectName("chart-series-color");
    connect(color_, &QPushButton::clicked, this, [this] {
        // The dialog starts from the series' own colour and previews each pick; Cancel puts the colour the
        // series had back, so nothing is left changed and no undo step is made.
        const int i = selectedSeries();
        std::optional<DiduzCore::RGBA> before;
        if (const auto spec = target_.spec(); spec && i >= 0 && i < static_cast<int>(spec->series.size()))
            before = spec->series[static_cast<std::size_t>(i)].style.color;
        QColorDialog dialog(this);
        if (before) dialog.setCurrentColor(QColor(before->r(), before->g(), before->b()));
        connect(&dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
            liveColor((std::uint32_t(c.red()) << 24) | (std::uint32_t(c.green()) << 16) | (std::uint32_t(c.blue()) << 8) | 0xFF);
        });
        if (dialog.exec() == QDialog::Accepted) return;
        target_.live("Series Colour", [&](ChartSpec& s) {
            if (i >= 0 && i < static_cast<int>(s.series.size())) s.series[static_cast<std::size_t>(i)].style.color = before;
        });
    });
    form->addRow("Colour", color_);
    auto slider = [&](const char* id, int lo, int hi, const std::string& label, std::function<void(SeriesSpec&, double)> set) {
        auto* s = new QSlider(Qt::Horizontal, w);
        s->setObjectName(id);
        s->setRange(lo, hi);
        connect(s, &QSlider::valueChanged, this, [this, label, set](int v) {
            if (refreshing_) return;
            const int i = selectedSeries();
            target_.live(label, [&](ChartSpec& spec) {
                if (i >= 0 && i < static_cast<int>(spec.series.size())) set(spec.series[static_cast<std::size_t>(i)], v / 2.0);
            });
        });
        return s;
    };
    lineWidth_ = slider("chart-line-width", 1, 20, "Line Width", [](SeriesSpec& s, double v) { s.style.lineWidth = v; });
    markerSize_ = slider("chart-marker-size", 2, 40, "Marker Size", [](SeriesSpec& s, double v) { s.style.markerSize = v; });
    form->addRow("Line width", lineWidth_);
    form->addRow("Marker size", markerSize_);
    return w;
}

void ChartInspectorTabs::liveColor(std::uint32_t rgba) {
    const int i = selectedSeries();
    target_.live("Series Colour", [&](ChartSpec& s) {
        if (i >= 0 && i < static_cast<int>(s.series.size())) s.series[static_cast<std::size_t>(i)].style.color = DiduzCore::RGBA(rgba);
    });
}

QWidget* ChartInspectorTabs::axesTab() {
    auto* w = new QWidget(this);
    auto* form = new QFormLayout(w);
    xTitle_ = new QLineEdit(w), yTitle_ = new QLineEdit(w), yMin_ = new QLineEdit(w), yMax_ = new QLineEdit(w),
    yFormat_ = new QLineEdit(w);
    xTitle_->setObjectName("chart-x-title");
    yTitle_->setObjectName("chart-y-title");
    form->addRow("X axis title", xTitle_);
    form->addRow("Y axis title", yTitle_);
    form->addRow("Y minimum", yMin_);
    form->addRow("Y maximum", yMax_);
    form->addRow("Y number format", yFormat_);
    textField(xTitle_, "Axis Title", [](ChartSpec& s, const std::string& t) { s.xAxis.title = t; });
    textField(yTitle_, "Axis Title", [](ChartSpec& s, const std::string& t) { s.yAxis.title = t; });
    textField(yFormat_, "Number Format", [](ChartSpec& s, const std::string& t) { s.yAxis.numberFormat = t; });
    for (QLineEdit* field : {yMin_, yMax_}) {
        const bool isMin = field == yMin_;
        connect(field, &QLineEdit::editingFinished, this, [this, field, isMin] {
            if (refreshing_) return;
            const auto v = number(field->text());
            const bool bad = !v && !field->text().trimmed().isEmpty();
            markInvalid(field, bad);
            if (bad) return;
            target_.apply("Axis Bounds", [&](ChartSpec& s) { (isMin ? s.yAxis.min : s.yAxis.max) = v; });
        });
    }
    return w;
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
    for (const char* t : legendTitles) legend_->addItem(t);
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
    seriesLabels_ = new QComboBox(w);
    seriesLabels_->addItems({"As chart", "Shown", "Hidden"});
    connect(seriesLabels_, &QComboBox::activated, this, [this](int i) {
        seriesEdit("Data Labels", [i](SeriesSpec& s) { s.showDataLabels = i == 0 ? std::nullopt : std::optional(i == 1); });
    });
    form->addRow("Series labels", seriesLabels_);
    trendline_ = new QComboBox(w);
    for (const char* t : trendTitles) trendline_->addItem(t);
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
    errorBars_->addItems({"None", "Both", "Plus", "Minus"});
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

QWidget* ChartInspectorTabs::optionsTab() {
    kindOptions_ = new ChartKindOptions(target_, this);
    return kindOptions_;
}

void ChartInspectorTabs::refresh() {
    const auto spec = target_.spec();
    setEnabled(spec.has_value());
    if (!spec) return;
    refreshing_ = true;
    const QSignalBlocker b0(kind_), b1(series_), b2(theme_), b3(legend_), b4(lineWidth_), b5(markerSize_),
        b7(pin_), b8(dataLabels_), b9(palette_), b10(styleSeries_);
    kind_->setCurrentIndex(static_cast<int>(spec->kind));
    const int keep = std::max(0, series_->currentIndex());
    series_->clear();
    for (std::size_t i = 0; i < spec->series.size(); ++i) series_->addItem(QString::fromStdString(ChartEdits::displayName(*spec, i)));
    series_->setCurrentIndex(std::min(keep, series_->count() - 1));
    styleSeries_->clear();
    for (int i = 0; i < series_->count(); ++i) styleSeries_->addItem(series_->itemText(i));
    styleSeries_->setCurrentIndex(series_->currentIndex());
    const std::string sheet = target_.sheetName();
    categories_->setText(QString::fromStdString(ChartFormat::text(spec->categories, sheet)));
    const int i = selectedSeries();
    const SeriesSpec* s = i >= 0 && i < static_cast<int>(spec->series.size()) ? &spec->series[static_cast<std::size_t>(i)] : nullptr;
    for (std::size_t f = 0; f < refFields.size(); ++f) {
        if (!refs_[f]->hasFocus()) refs_[f]->setText(s ? QString::fromStdString(ChartFormat::text(ChartEdits::ref(*s, refFields[f]), sheet)) : QString());
        refs_[f]->setEnabled(s != nullptr);
    }
    const auto& presets = DiduzCharts::ChartTheme::presets();
    for (std::size_t t = 0; t < presets.size(); ++t)
        if (presets[t].name == spec->theme.name) theme_->setCurrentIndex(static_cast<int>(t));
    const auto& palettes = DiduzCharts::ChartPalette::all();
    for (std::size_t p = 0; p < palettes.size(); ++p)
        if (palettes[p].second == spec->theme.palette) palette_->setCurrentIndex(static_cast<int>(p));
    pin_->setVisible(bool(target_.pinned));
    if (target_.pinned) pin_->setChecked(target_.pinned());
    lineWidth_->setValue(static_cast<int>(std::lround(2 * (s && s->style.lineWidth ? *s->style.lineWidth : spec->theme.lineWidth))));
    markerSize_->setValue(static_cast<int>(std::lround(2 * (s && s->style.markerSize ? *s->style.markerSize : spec->theme.markerSize))));
    auto setText = [](QLineEdit* f, const std::string& t) {
        if (!f->hasFocus()) f->setText(QString::fromStdString(t));
    };
    setText(xTitle_, spec->xAxis.title);
    setText(yTitle_, spec->yAxis.title);
    setText(yFormat_, spec->yAxis.numberFormat);
    setText(yMin_, spec->yAxis.min ? DiduzCore::Value::generalString(*spec->yAxis.min) : "");
    setText(yMax_, spec->yAxis.max ? DiduzCore::Value::generalString(*spec->yAxis.max) : "");
    setText(title_, spec->title);
    setText(subtitle_, spec->subtitle);
    legend_->setCurrentIndex(static_cast<int>(spec->legend.position));
    dataLabels_->setChecked(spec->options.dataLabels.show);
    seriesLabels_->setCurrentIndex(!s || !s->showDataLabels ? 0 : (*s->showDataLabels ? 1 : 2));
    trendline_->setCurrentIndex(!s || !s->trendline ? 0 : static_cast<int>(s->trendline->kind) + 1);
    errorBars_->setCurrentIndex(!s || !s->errorBars ? 0 : static_cast<int>(s->errorBars->direction) + 1);
    kindOptions_->refresh(*spec);
    refreshing_ = false;
}

}  // namespace FeatureCharts
