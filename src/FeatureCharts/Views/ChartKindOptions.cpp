#include "FeatureCharts/Views/ChartKindOptions.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QLineEdit>
#include <QSpinBox>

#include "DiduzCore/Model/Value.hpp"
#include "FeatureCharts/Inspector/OptionNames.hpp"
#include "FeatureCharts/Viewer/ChartViewerModel.hpp"

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureCharts/Views/ChartInspectorTabs.hpp"
#include "FeatureCharts/Views/InspectorControls.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartKind;
using DiduzCharts::ChartOptions;
using DiduzCharts::ChartSpec;

namespace {

const std::vector<ChartKind> barKinds{ChartKind::bar, ChartKind::column};
const std::vector<ChartKind> lineKinds{ChartKind::line, ChartKind::area, ChartKind::timeSeries, ChartKind::combo};
const std::vector<ChartKind> matrixKinds{ChartKind::heatmap, ChartKind::contour, ChartKind::surface3D};
const std::vector<ChartKind> pieKinds{ChartKind::pie, ChartKind::donut};
const std::vector<ChartKind> densityKinds{ChartKind::density, ChartKind::violin};

std::vector<ChartKind> allKinds() {
    std::vector<ChartKind> all;
    for (int k = 0; k < 21; ++k) all.push_back(static_cast<ChartKind>(k));
    return all;
}

// The name of the undo step of an option row: its label in title case ("Bin count" -> "Bin Count"), the
// short joining words kept lower case.
std::string stepName(std::string_view label) {
    static const std::string_view small[] = {"a", "an", "and", "in", "of", "on", "or", "the", "to"};
    std::string out;
    std::size_t i = 0;
    while (i < label.size()) {
        const std::size_t end = std::min(label.find(' ', i), label.size());
        std::string word(label.substr(i, end - i));
        const bool keep = i > 0 && std::find(std::begin(small), std::end(small), word) != std::end(small);
        if (!keep && !word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
        out += word;
        if (end < label.size()) out += ' ';
        i = end + 1;
    }
    return out;
}

QComboBox* choices(const std::vector<std::string>& titles, QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const auto& t : titles) box->addItem(QString::fromStdString(t));
    return box;
}

}  // namespace

ChartKindOptions::ChartKindOptions(const SpecTarget& target, Rows rows, QWidget* parent) : QWidget(parent), target_(target) {
    form_ = new QFormLayout(this);
    form_->setContentsMargins(0, 0, 0, 0);
    auto apply = [this](const char* label, std::function<void(ChartOptions&)> change) {
        if (!refreshing_) target_.apply(stepName(label), [&](ChartSpec& s) { change(s.options); });
    };
    // A pop-up menu over an enumeration of the options, in the enumeration's order.
    auto menu = [&](const char* label, std::vector<ChartKind> kinds, const std::vector<std::string>& titles, auto member) {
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
    auto fraction = [&](const char* label, std::vector<ChartKind> kinds, int lo, int hi,
                        double ChartOptions::*member) {
        // Hundredths: the slider's positions are the option's percentages.
        auto* slider = new LiveSlider(QString::fromUtf8(label), 0.01, LiveSlider::twoDecimals, this);
        slider->setObjectName(QStringLiteral("chart-option-%1").arg(rows_.size()));
        slider->setRange(lo, hi);
        connect(slider, &QSlider::valueChanged, this, [this, slider, label, member](int) {
            const double v = slider->number();
            if (!refreshing_) target_.live(stepName(label), [&](ChartSpec& s) { s.options.*member = v; });
        });
        connect(slider, &QSlider::sliderReleased, this, [this] {
            if (target_.flush) target_.flush();
        });
        add(label, std::move(kinds), slider->inRow(),
            [slider, member](const ChartSpec& s) { slider->setNumber(s.options.*member); });
    };

    // A number typed in a field; with `optional`, an empty field means automatic.
    // A refused entry stays, outlined, for correction; an accepted one shows as the option then stands
    // (1e1 as 10), and an emptied field of a required number shows the number again.
    auto decimal = [&](const char* label, std::vector<ChartKind> kinds, auto get, auto set) {
        auto shown = std::make_shared<NumberField*>(nullptr);
        auto* field = new NumberField(
            QString::fromUtf8(label), QString(),
            [apply, label, shown, set](std::optional<double> v) {
                apply(label, [&](ChartOptions& o) { set(o, v); });
                if (!v && *shown) (*shown)->showValue();
            },
            this);
        *shown = field;
        field->setObjectName(QStringLiteral("chart-option-%1").arg(rows_.size()));
        add(label, std::move(kinds), field,
            [field, get](const ChartSpec& s) { field->setNumber(get(s.options)); });
    };
    auto colour = [&](const char* label, std::vector<ChartKind> kinds, std::optional<DiduzCore::RGBA> ChartOptions::*member) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("chart-option-%1").arg(rows_.size()));
        field->setPlaceholderText("Automatic");
        connect(field, &QLineEdit::editingFinished, this, [apply, label, field, member] {
            std::string text = field->text().trimmed().toStdString();
            if (text.starts_with('#')) text.erase(0, 1);
            const auto c = DiduzCore::RGBA::fromHexString(text);
            if (!c && !text.empty()) return;
            apply(label, [&](ChartOptions& o) { o.*member = c; });
        });
        add(label, std::move(kinds), field, [field, member](const ChartSpec& s) {
            if (!field->hasFocus()) field->setText((s.options.*member) ? "#" + QString::fromStdString((s.options.*member)->hexString()) : QString());
        });
    };
    auto real = [&](const char* label, std::vector<ChartKind> kinds, double ChartOptions::*member) {
        decimal(label, std::move(kinds), [member](const ChartOptions& o) { return std::optional(o.*member); },
                [member](ChartOptions& o, std::optional<double> v) {
                    if (v) o.*member = *v;
                });
    };
    auto bound = [&](const char* label, std::vector<ChartKind> kinds, std::optional<double> ChartOptions::*member) {
        decimal(label, std::move(kinds), [member](const ChartOptions& o) { return o.*member; },
                [member](ChartOptions& o, std::optional<double> v) { o.*member = v; });
    };

    if (rows == Rows::kind) {
        menu("Stacking", {ChartKind::bar, ChartKind::column, ChartKind::area}, OptionNames::all(OptionNames::stack, DiduzCharts::StackMode::percent), &ChartOptions::stacking);
        menu("Orientation", barKinds, {"Automatic", "Vertical", "Horizontal"}, &ChartOptions::orientation);
        fraction("Bar gap", {ChartKind::bar, ChartKind::column, ChartKind::histogram, ChartKind::waterfall}, 0, 90, &ChartOptions::barGap);
        flag("Smooth lines", lineKinds, &ChartOptions::smoothing);
        flag("Connect gaps", lineKinds, &ChartOptions::connectGaps);
        menu("Bins", {ChartKind::histogram},
             {"Automatic", "Freedman–Diaconis", "Sturges", "Scott", "Fixed count", "Fixed width"}, &ChartOptions::binRule);
        whole("Bin count", {ChartKind::histogram}, 1, 500, [](const ChartOptions& o) { return static_cast<int>(o.binCount); },
              [](ChartOptions& o, int v) { o.binCount = v; });
        menu("Heights", {ChartKind::histogram}, {"Count", "Density", "Probability"}, &ChartOptions::histogramNormalization);
        menu("Whiskers", {ChartKind::boxPlot}, OptionNames::all(OptionNames::whisker, DiduzCharts::WhiskerRule::minMax), &ChartOptions::whiskerRule);
        flag("Show the mean", {ChartKind::boxPlot, ChartKind::violin}, &ChartOptions::showMean);
        menu("Colour map", matrixKinds,
             OptionNames::all(OptionNames::colorMap, DiduzCharts::ColorMapName::greys),
             &ChartOptions::colorMap);
        flag("Reverse colours", matrixKinds, &ChartOptions::colorMapReversed);
        flag("Colour bar", matrixKinds, &ChartOptions::showColorBar);
        flag("Values in cells", {ChartKind::heatmap}, &ChartOptions::heatmapCellLabels);
        menu("Labels", pieKinds,
             OptionNames::all(OptionNames::pieLabel, DiduzCharts::PieLabelMode::categoryValue), &ChartOptions::pieLabelMode);
        whole("Start angle", pieKinds, 0, 359, [](const ChartOptions& o) { return static_cast<int>(std::lround(o.pieStartAngle)); },
              [](ChartOptions& o, int v) { o.pieStartAngle = v; });
        fraction("Donut hole", {ChartKind::donut}, 10, 90, &ChartOptions::donutHole);
        flag("Connectors", {ChartKind::waterfall}, &ChartOptions::waterfallConnectors);
        real("Corner radius", barKinds, &ChartOptions::barCornerRadius);
        flag("Thin out dense lines", {ChartKind::line, ChartKind::area, ChartKind::timeSeries, ChartKind::scatter}, &ChartOptions::decimation);
        fraction("Band opacity", lineKinds, 0, 100, &ChartOptions::bandOpacity);
        real("Bin width", {ChartKind::histogram}, &ChartOptions::binWidth);
        menu("Quartiles", {ChartKind::boxPlot, ChartKind::violin},
             OptionNames::all(OptionNames::quartile, DiduzCharts::QuartileMethod::medianUnbiased), &ChartOptions::quartileMethod);
        menu("Bandwidth", densityKinds, {"Silverman", "Scott", "Fixed"}, &ChartOptions::bandwidthRule);
        real("Fixed bandwidth", densityKinds, &ChartOptions::bandwidth);
        whole("Curve points", densityKinds, 16, 2000, [](const ChartOptions& o) { return static_cast<int>(o.densityPoints); },
              [](ChartOptions& o, int v) { o.densityPoints = v; });
        flag("Inner box", {ChartKind::violin}, &ChartOptions::violinInnerBox);
        bound("Colour minimum", matrixKinds, &ChartOptions::colorMin);
        bound("Colour maximum", matrixKinds, &ChartOptions::colorMax);
        whole("Contour levels", {ChartKind::contour}, 2, 64, [](const ChartOptions& o) { return static_cast<int>(o.contourLevelCount); },
              [](ChartOptions& o, int v) { o.contourLevelCount = v; });
        flag("Filled contours", {ChartKind::contour}, &ChartOptions::contourFilled);
        flag("Contour lines", {ChartKind::contour}, &ChartOptions::contourLines);
        whole("Azimuth", {ChartKind::surface3D}, -180, 180, [](const ChartOptions& o) { return static_cast<int>(std::lround(o.surfaceAzimuth)); },
              [](ChartOptions& o, int v) { o.surfaceAzimuth = v; });
        whole("Elevation", {ChartKind::surface3D}, 0, 90, [](const ChartOptions& o) { return static_cast<int>(std::lround(o.surfaceElevation)); },
              [](ChartOptions& o, int v) { o.surfaceElevation = v; });
        flag("Wireframe", {ChartKind::surface3D}, &ChartOptions::surfaceWireframe);
        colour("Increase colour", {ChartKind::waterfall}, &ChartOptions::increaseColor);
        colour("Decrease colour", {ChartKind::waterfall}, &ChartOptions::decreaseColor);
        colour("Total colour", {ChartKind::waterfall}, &ChartOptions::totalColor);
        auto* totals = new QLineEdit(this);
        totals->setObjectName(QStringLiteral("chart-option-%1").arg(rows_.size()));
        totals->setPlaceholderText("Bar numbers, e.g. 4, 8");
        connect(totals, &QLineEdit::editingFinished, this, [apply, totals] {
            apply("Total Bars", [&](ChartOptions& o) { o.waterfallTotals = barNumbers(totals->text().toStdString()); });
        });
        add("Total bars", {ChartKind::waterfall}, totals, [totals](const ChartSpec& s) {
            if (!totals->hasFocus()) totals->setText(QString::fromStdString(barNumbersText(s.options.waterfallTotals)));
        });
        colour("Rising colour", {ChartKind::candlestick}, &ChartOptions::candleUpColor);
        colour("Falling colour", {ChartKind::candlestick}, &ChartOptions::candleDownColor);
        flag("Hollow rising candles", {ChartKind::candlestick}, &ChartOptions::candleHollowUp);
        real("Largest bubble", {ChartKind::bubble}, &ChartOptions::bubbleMaxDiameter);
        real("Smallest bubble", {ChartKind::bubble}, &ChartOptions::bubbleMinDiameter);
        flag("Filled", {ChartKind::radar}, &ChartOptions::radarFilled);
        real("Tile padding", {ChartKind::treemap}, &ChartOptions::treemapPadding);
        return;
    }
    auto* labelPlace = choices({"Automatic", "Above", "Centre", "Inside end", "Outside end"}, this);
    labelPlace->setObjectName("chart-label-position");
    connect(labelPlace, &QComboBox::activated, this, [apply](int i) {
        apply("Data Labels", [&](ChartOptions& o) { o.dataLabels.position = static_cast<DiduzCharts::DataLabelPosition>(i); });
    });
    add("Label position", allKinds(), labelPlace,
        [labelPlace](const ChartSpec& s) { labelPlace->setCurrentIndex(static_cast<int>(s.options.dataLabels.position)); });
    auto* labelFormat = new QLineEdit(this);
    labelFormat->setObjectName("chart-label-format");
    labelFormat->setPlaceholderText("Automatic");
    connect(labelFormat, &QLineEdit::editingFinished, this, [apply, labelFormat] {
        const std::string code = labelFormat->text().toStdString();
        apply("Data Labels", [&](ChartOptions& o) { o.dataLabels.numberFormat = code; });
    });
    add("Label format", allKinds(), labelFormat, [labelFormat](const ChartSpec& s) {
        if (!labelFormat->hasFocus()) labelFormat->setText(QString::fromStdString(s.options.dataLabels.numberFormat));
    });
}

std::vector<std::int64_t> barNumbers(const std::string& text) {
    std::vector<std::int64_t> out;
    std::string item;
    auto take = [&] {
        if (const auto v = ViewerNumber::parse(item); v && *v >= 1 && *v <= 1e6 && std::floor(*v) == *v)
            out.push_back(static_cast<std::int64_t>(*v) - 1);
        item.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';') take();
        else item += c;
    }
    take();
    return out;
}

std::string barNumbersText(const std::vector<std::int64_t>& indices) {
    std::string out;
    for (const auto i : indices) out += (out.empty() ? "" : ", ") + std::to_string(i + 1);
    return out;
}

void ChartKindOptions::add(const char* label, std::vector<ChartKind> kinds, QWidget* control,
                           std::function<void(const ChartSpec&)> show) {
    // A slider's row is no control of its own: the slider in it carries the name.
    if (!control->findChild<LiveSlider*>()) control->setAccessibleName(QString::fromUtf8(label));
    if (auto* picker = qobject_cast<QComboBox*>(control)) DiduzUI::setAccessiblePickerName(*picker);
    form_->addRow(QString::fromUtf8(label), control);
    rows_.push_back({control, std::move(kinds), std::move(show)});
}

bool ChartKindOptions::refresh(const ChartSpec& spec) {
    refreshing_ = true;
    bool any = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto& row = rows_[i];
        const QSignalBlocker quiet(row.control);
        row.show(spec);
        const bool shown = std::ranges::find(row.kinds, spec.kind) != row.kinds.end();
        form_->setRowVisible(static_cast<int>(i), shown);
        any = any || shown;
    }
    refreshing_ = false;
    return any;
}

}  // namespace FeatureCharts
