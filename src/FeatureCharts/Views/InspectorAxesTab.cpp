/*
 * Builds the controls once and afterwards moves data one way round a loop. refresh copies a chart
 * spec into spec_, decides which sections show and writes the axis values into the controls. A
 * control the user changes calls edit, which wraps the change in a mutation of the whole ChartSpec
 * and hands it to the target; spec_ is not touched there, so the controls follow the stored chart
 * at the next refresh. which_ holds the axis picked and shownAxis the one really edited, and
 * refreshing_ keeps values written by refresh from coming back as edits.
 */
#include "FeatureCharts/Views/InspectorAxesTab.hpp"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureCharts/Inspector/ChartEdits.hpp"

namespace FeatureCharts {

using DiduzCharts::AxisScale;
using DiduzCharts::AxisSpec;
using DiduzCharts::ChartSpec;

namespace {
// The position in this array is the scale picker's index: the names are built by walking it, the
// picker's callback indexes it and refresh searches it. log2, for example, is entry 2. A scale not
// listed here would be looked up as 4, one past the last entry.
constexpr std::array<AxisScale, 4> scales{AxisScale::linear, AxisScale::log10, AxisScale::log2, AxisScale::date};

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Cuts from the first to the last character that is neither blank nor tab. For a blank, "0.0" and
// a tab, first is 1 and the last is 3, so 3 - 1 + 1 = 3 characters are kept.
std::string trimmed(const std::string& text) {
    // Blanks and tabs at the ends go; a line break is part of the code.
    const auto first = text.find_first_not_of(" \t");
    // Text of blanks alone becomes the empty code, which stands for automatic. Without this
    // return, substr would be given npos as its start and throw.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The fraction is cut towards zero, not rounded: 37.9 reads 37° and -37.9 reads -37°.
QString rotationText(double degrees) { return QString::number(static_cast<long long>(std::trunc(degrees))) + QStringLiteral("\u00B0"); }
}  // namespace

// The target is held by reference, so it has to outlive the tab; every callback reads it when it
// runs.
InspectorAxesTab::InspectorAxesTab(const SpecTarget& target, QWidget* parent) : QWidget(parent), target_(target) { build(); }

// Judges by the kind in spec_, so refresh has to store the new spec before asking. which_ itself
// is left alone: a chosen y2 comes back when the chart returns to a kind that has a secondary
// axis.
AxisChoice InspectorAxesTab::shownAxis() const {
    // y2 chosen on a kind without a secondary axis (the kind changed under the tab) edits the y axis.
    if (which_ == AxisChoice::y2 && !ChartEdits::hasSecondaryAxis(spec_.kind)) return AxisChoice::y;
    return which_;
}

// Picking an axis changes no chart data; the spec of the last refresh is simply shown again for
// the new axis.
void InspectorAxesTab::choose(AxisChoice axis) {
    which_ = axis;
    refresh(spec_);
}

// The one way from the axis controls to the chart. The axis is settled now and copied into the
// mutation with the change, so the edit still reaches the axis it was made on if the picker moves
// before the target runs it.
void InspectorAxesTab::edit(const std::string& label, bool live, const Change& change) {
    if (refreshing_) return;
    const AxisChoice axis = shownAxis();
    auto mutation = [axis, change](ChartSpec& s) {
        if (axis == AxisChoice::y2 && !s.y2Axis) {
            // The first change of a secondary axis stores a whole axis; a change that leaves the default
            // as it was stores nothing.
            AxisSpec next;
            change(next);
            if (next != AxisSpec{}) s.y2Axis = next;
            return;
        }
        change(AxisEditing::axis(s, axis));
    };
    // The spin box and the rotation slider report every step of a gesture and go through live; the
    // other controls report a finished choice and go through apply.
    if (live) target_.live(label, mutation);
    else target_.apply(label, mutation);
}

// Runs once, from the constructor, and fills in no chart values: the segments have no text and all
// sections are unsorted until the first refresh.
void InspectorAxesTab::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    noAxes_ = new ISection("Axes", this);
    noAxes_->add(new IHint("This chart type has no axes.", false));
    column->addWidget(noAxes_);

    picker_ = new ISection("Axis", this);
    auto* strip = new QWidget();
    strip->setObjectName("chart-axis-picker");
    strip->setAccessibleName("Axis");
    auto* segmentsLine = new QHBoxLayout(strip);
    segmentsLine->setContentsMargins(0, 0, 0, 0);
    segmentsLine->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    // The index serves as button id, as place in segments_ and, by cast, as AxisChoice, so that
    // enum has to number x, y and y2 as 0, 1 and 2.
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        auto* b = new QPushButton(strip);
        b->setCheckable(true);
        b->setMinimumWidth(0);
        // With its size hint ignored and no minimum width, a long axis title cannot widen the
        // inspector, and the segments share the line evenly.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setObjectName(QString("chart-axis-%1").arg(i == 0 ? "x" : i == 1 ? "y" : "y2"));
        group_->addButton(b, static_cast<int>(i));
        segmentsLine->addWidget(b);
        segments_[i] = b;
    }
    // idClicked comes from a click and not from setChecked, so refresh can set the segments
    // without choosing an axis.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (!refreshing_) choose(static_cast<AxisChoice>(id));
    });
    picker_->add(strip);
    flippedHint_ = new IHint("The chart is horizontal: the category axis is drawn on the left.", false);
    picker_->add(flippedHint_);
    column->addWidget(picker_);

    secondary_ = new ISection("Secondary Axis", this);
    secondary_->add(new IHint("No series uses the secondary axis. Assign a series to it in the Data tab.", false));
    putOnSecondary_ = new QPushButton();
    putOnSecondary_->setMinimumWidth(0);
    putOnSecondary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    putOnSecondary_->setObjectName("chart-axis-put-on-secondary");
    connect(putOnSecondary_, &QPushButton::clicked, this, [this] { putLastSeriesOnSecondary(); });
    secondary_->add(putOnSecondary_);
    column->addWidget(secondary_);

    // Title
    auto* titles = new ISection("Title", this);
    title_ = new CommitField("Axis title", "None", false, [this](const std::string& t) {
        edit("Axis Title", false, [t](AxisSpec& a) { a.title = t; });
        return true;
    });
    title_->setObjectName("chart-axis-title");
    titles->row("Title", title_);
    unit_ = new CommitField("Axis unit", "None", false, [this](const std::string& t) {
        edit("Axis Unit", false, [t](AxisSpec& a) { a.unit = t; });
        return true;
    });
    unit_->setObjectName("chart-axis-unit");
    titles->row("Unit", unit_);
    visible_ = new QCheckBox("Show this axis");
    visible_->setObjectName("chart-axis-visible");
    connect(visible_, &QCheckBox::toggled, this, [this](bool on) { edit("Axis Visibility", false, [on](AxisSpec& a) { a.visible = on; }); });
    titles->add(visible_);

    // Scale
    auto* scale = new ISection("Scale", this);
    std::vector<std::string> scaleNames;
    for (AxisScale s : scales) scaleNames.emplace_back(AxisEditing::scaleName(s));
    scale_ = new EnumPicker("Scale", scaleNames, [this](int i) {
        edit("Axis Scale", false, [i](AxisSpec& a) { a.scale = scales[static_cast<std::size_t>(i)]; });
    });
    scale_->setObjectName("chart-axis-scale");
    scale->row("Scale", scale_);
    // An empty value clears the bound to automatic. Bounds are stored as given, even a minimum
    // above the maximum; refresh then shows the warnings below the fields.
    min_ = new NumberField("Axis minimum", "Auto", [this](std::optional<double> v) {
        edit("Axis Bounds", false, [v](AxisSpec& a) { a.min = v; });
    });
    min_->setObjectName("chart-axis-min");
    scale->row("Minimum", min_);
    max_ = new NumberField("Axis maximum", "Auto", [this](std::optional<double> v) {
        edit("Axis Bounds", false, [v](AxisSpec& a) { a.max = v; });
    });
    max_->setObjectName("chart-axis-max");
    scale->row("Maximum", max_);
    // The hint's text is also its key: refresh shows it when boundWarnings returns exactly the
    // same words. Rewording it here or there alone would keep it hidden. The same holds for the
    // logarithmic hint.
    orderWarning_ = new IHint("The minimum must be smaller than the maximum.", true);
    orderWarning_->setObjectName("chart-axis-order-warning");
    scale->add(orderWarning_);
    logWarning_ = new IHint("A logarithmic axis needs a minimum above zero.", true);
    logWarning_->setObjectName("chart-axis-log-warning");
    scale->add(logWarning_);
    step_ = new NumberField("Distance between major ticks", "Auto", [this](std::optional<double> v) {
        // Zero, a negative step and an emptied field all mean automatic.
        edit("Tick Step", false, [v](AxisSpec& a) { a.majorStep = v && *v > 0 ? v : std::nullopt; });
    });
    step_->setObjectName("chart-axis-step");
    scale->row("Major step", step_);
    minorTicks_ = new QSpinBox();
    minorTicks_->setObjectName("chart-axis-minor-ticks");
    minorTicks_->setRange(0, 9);
    minorTicks_->setAccessibleName("Minor ticks between major ticks");
    connect(minorTicks_, &QSpinBox::valueChanged, this, [this](int v) {
        const auto n = static_cast<std::int64_t>(std::clamp(v, 0, 9));
        edit("Minor Ticks", true, [n](AxisSpec& a) { a.minorTicks = n; });
    });
    scale->row("Minor ticks", minorTicks_);
    includeZero_ = new TriStatePicker("Include zero", [this](std::optional<bool> v) {
        edit("Include Zero", false, [v](AxisSpec& a) { a.includeZero = v; });
    });
    includeZero_->setObjectName("chart-axis-include-zero");
    // The row is kept as well as the picker, because refresh hides the whole row for the x axis.
    includeZeroRow_ = scale->row("Include zero", includeZero_);
    reverse_ = new QCheckBox("Reverse the axis");
    reverse_->setObjectName("chart-axis-reverse");
    connect(reverse_, &QCheckBox::toggled, this, [this](bool on) { edit("Reverse Axis", false, [on](AxisSpec& a) { a.reversed = on; }); });
    scale->add(reverse_);

    // Tick labels
    auto* labels = new ISection("Tick Labels", this);
    auto* formatLine = new QWidget();
    auto* formatRow = new QHBoxLayout(formatLine);
    formatRow->setContentsMargins(0, 0, 0, 0);
    formatRow->setSpacing(4);
    format_ = new CommitField("Number format code", "Automatic", true, [this](const std::string& t) {
        const std::string code = trimmed(t);
        edit("Tick Format", false, [code](AxisSpec& a) { a.numberFormat = code; });
        return true;
    });
    format_->setObjectName("chart-axis-format");
    formatRow->addWidget(format_, 1);
    presets_ = new QToolButton(formatLine);
    presets_->setObjectName("chart-axis-format-presets");
    presets_->setAccessibleName("Number format presets");
    presets_->setAutoRaise(true);
    presets_->setPopupMode(QToolButton::InstantPopup);
    presets_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    presets_->setArrowType(Qt::DownArrow);
    auto* menu = new QMenu(presets_);
    // Taken by value into each menu action, as are the preset codes, since the actions fire long
    // after build has returned.
    auto setFormat = [this](std::string code) { edit("Tick Format", false, [code](AxisSpec& a) { a.numberFormat = code; }); };
    connect(menu->addAction("Automatic"), &QAction::triggered, this, [setFormat] { setFormat(""); });
    menu->addSeparator();
    for (const auto& p : numberFormatPresets) {
        const std::string code(p.code);
        connect(menu->addAction(q(p.sample) + "   " + q(p.code)), &QAction::triggered, this, [setFormat, code] { setFormat(code); });
    }
    presets_->setMenu(menu);
    formatRow->addWidget(presets_);
    labels->row("Format", formatLine);
    preview_ = new QLabel();
    preview_->setObjectName("chart-axis-format-preview");
    preview_->setAccessibleName("Format preview");
    labels->row("Preview", preview_);
    auto* rotationLine = new QWidget();
    auto* rotationRow = new QHBoxLayout(rotationLine);
    rotationRow->setContentsMargins(0, 0, 0, 0);
    rotationRow->setSpacing(6);
    rotationAuto_ = new QCheckBox("Auto", rotationLine);
    rotationAuto_->setObjectName("chart-axis-rotation-auto");
    rotationAuto_->setAccessibleName("Automatic label rotation");
    // Switching automatic off stores 0°, a definite angle for the slider to start from; switching
    // it on removes the angle, and refresh then hides the slider and its text.
    connect(rotationAuto_, &QCheckBox::toggled, this, [this](bool on) {
        edit("Label Rotation", false, [on](AxisSpec& a) { a.labelRotation = on ? std::nullopt : std::optional<double>(0.0); });
    });
    rotationRow->addWidget(rotationAuto_);
    // −90° to 90° in steps of 5°: the slider counts steps.
    rotation_ = new LiveSlider("Label rotation", 5, rotationText, rotationLine);
    rotation_->setObjectName("chart-axis-rotation");
    rotation_->setRange(-18, 18);
    // The text is updated here at once, so it follows the thumb without waiting for a refresh: -7
    // steps read -35°.
    connect(rotation_, &QSlider::valueChanged, this, [this](int steps) {
        const double degrees = steps * 5.0;
        rotationText_->setText(rotationText(degrees));
        edit("Label Rotation", true, [degrees](AxisSpec& a) { a.labelRotation = degrees; });
    });
    // Letting go of the slider ends the run of live changes. The target may come without a flush,
    // hence the test.
    connect(rotation_, &QSlider::sliderReleased, this, [this] {
        if (target_.flush) target_.flush();
    });
    rotationRow->addWidget(rotation_, 1);
    rotationText_ = new QLabel(rotationLine);
    rotationText_->setFixedWidth(40);
    rotationText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rotationRow->addWidget(rotationText_);
    labels->row("Rotation", rotationLine);

    // Gridlines
    auto* grid = new ISection("Gridlines", this);
    gridlines_ = new QCheckBox("Major gridlines");
    gridlines_->setObjectName("chart-axis-gridlines");
    connect(gridlines_, &QCheckBox::toggled, this, [this](bool on) { edit("Gridlines", false, [on](AxisSpec& a) { a.gridlines = on; }); });
    grid->add(gridlines_);
    minorGridlines_ = new QCheckBox("Minor gridlines");
    minorGridlines_->setObjectName("chart-axis-minor-gridlines");
    connect(minorGridlines_, &QCheckBox::toggled, this,
            [this](bool on) { edit("Gridlines", false, [on](AxisSpec& a) { a.minorGridlines = on; }); });
    grid->add(minorGridlines_);

    // These four sections are shown and hidden together by refresh, and stand in the column in
    // this order.
    editor_ = {titles, scale, labels, grid};
    for (auto* s : editor_) column->addWidget(s);
    column->addStretch(1);
}

// Pending live changes are flushed first so that they are settled before this one. The mutation
// takes the last series of the spec it is given, not of spec_, and does nothing when there are no
// series.
void InspectorAxesTab::putLastSeriesOnSecondary() {
    if (target_.flush) target_.flush();
    target_.apply("Series Axis", [](ChartSpec& s) {
        if (!s.series.empty()) s.series.back().axis = DiduzCharts::SeriesAxis::secondary;
    });
}

// Leaves one of three views: the note for kinds without axes, the offer for an unused secondary
// axis, or the editor. spec_ is set first because shownAxis reads it, and refreshing_ stays true
// until all controls are written.
void InspectorAxesTab::refresh(const ChartSpec& spec) {
    spec_ = spec;
    refreshing_ = true;
    const bool axisFree = DiduzCharts::isAxisFree(spec.kind);
    noAxes_->setVisible(axisFree);
    picker_->setVisible(!axisFree);
    const auto offered = AxisEditing::choices(spec.kind);
    const AxisChoice shown = shownAxis();
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const auto axis = static_cast<AxisChoice>(i);
        segments_[i]->setText(q(AxisEditing::title(axis, spec.kind)));
        segments_[i]->setVisible(std::find(offered.begin(), offered.end(), axis) != offered.end());
    }
    // y2 kept while the kind offers none: no segment is shown as chosen.
    group_->setExclusive(false);
    // isVisibleTo asks whether the segment would show if the tab did; isVisible would be false for
    // all of them while the tab is off screen. The test is on which_, not on the axis shown, so a
    // y2 not offered leaves y unmarked although y is being edited.
    for (std::size_t i = 0; i < segments_.size(); ++i)
        segments_[i]->setChecked(static_cast<AxisChoice>(i) == which_ && segments_[i]->isVisibleTo(this));
    group_->setExclusive(true);
    flippedHint_->setVisible(AxisEditing::flipped(spec));

    const bool emptySecondary = shown == AxisChoice::y2 && !ChartEdits::usesSecondary(spec);
    secondary_->setVisible(!axisFree && emptySecondary);
    // Offered from two series up, so that moving the last one leaves another behind.
    putOnSecondary_->setVisible(spec.series.size() >= 2);
    if (!spec.series.empty()) {
        const std::size_t last = spec.series.size() - 1;
        const std::string name = ChartEdits::displayName(spec.series[last], last, target_.workbook ? target_.workbook() : nullptr);
        putOnSecondary_->setText(QString("Put \u201C%1\u201D on the Secondary Axis").arg(QString::fromStdString(name)));
    }
    const bool editing = !axisFree && !emptySecondary;
    for (auto* s : editor_) s->setVisible(editing);
    if (editing) {
        // y2Axis may be unset even while a series uses the secondary axis, so it is read through
        // its own function.
        const AxisSpec axis = shown == AxisChoice::y2 ? AxisEditing::secondary(spec) : AxisEditing::axis(spec, shown);
        // These controls signal on values set by code too. refreshing_ would stop the edits, but
        // the slider's handler also writes the rotation text before it gets that far. The fields
        // and pickers not listed rely on refreshing_ alone.
        const QSignalBlocker b0(visible_), b1(reverse_), b2(rotationAuto_), b3(gridlines_), b4(minorGridlines_),
            b5(minorTicks_), b6(rotation_);
        title_->setValue(axis.title);
        unit_->setValue(axis.unit);
        visible_->setChecked(axis.visible);
        const auto scaleAt = std::find(scales.begin(), scales.end(), axis.scale) - scales.begin();
        scale_->setIndex(static_cast<int>(scaleAt));
        min_->setNumber(axis.min);
        max_->setNumber(axis.max);
        const auto warnings = AxisEditing::boundWarnings(axis);
        auto has = [&](const QString& text) {
            return std::any_of(warnings.begin(), warnings.end(), [&](std::string_view w) { return q(w) == text; });
        };
        orderWarning_->setVisible(has(orderWarning_->text()));
        logWarning_->setVisible(has(logWarning_->text()));
        step_->setNumber(axis.majorStep);
        // Clamped before narrowing to int. A stored 300 shows as 9 and stays 300 in the chart
        // until the user changes the box.
        minorTicks_->setValue(static_cast<int>(std::clamp<std::int64_t>(axis.minorTicks, 0, 9)));
        includeZeroRow_->setVisible(shown != AxisChoice::x);
        includeZero_->setState(axis.includeZero);
        reverse_->setChecked(axis.reversed);
        format_->setValue(axis.numberFormat);
        preview_->setText(QString::fromStdString(AxisEditing::preview(axis)));
        // A screen reader hears the line by its name and what it shows.
        preview_->setAccessibleDescription(preview_->text());
        const auto& tone = axis.numberFormat.empty() ? DiduzUI::ZELK::Tokens::textTertiary : DiduzUI::ZELK::Tokens::textPrimary;
        // Padded to six hex digits, as a style sheet colour needs: 0x1A2B becomes 001a2b.
        preview_->setStyleSheet(QString("color: #%1;").arg(DiduzUI::drawingHex(tone), 6, 16, QChar('0')));
        rotationAuto_->setChecked(!axis.labelRotation);
        rotation_->setVisible(axis.labelRotation.has_value());
        rotationText_->setVisible(axis.labelRotation.has_value());
        if (axis.labelRotation) {
            // The thumb goes to the nearest step while the text keeps the stored angle: 37.9 / 5 =
            // 7.58 gives step 8, the place of 40°, beside the text 37°. An angle of 120 puts the
            // thumb at 18, the end of its range. With signals blocked, neither is written back.
            rotation_->setValue(static_cast<int>(std::lround(std::clamp(*axis.labelRotation, -90.0, 90.0) / 5.0)));
            rotationText_->setText(rotationText(*axis.labelRotation));
        }
        gridlines_->setChecked(axis.gridlines);
        minorGridlines_->setChecked(axis.minorGridlines);
        // The box can be used when there are minor ticks or the scale is logarithmic; otherwise it
        // is greyed but still shows the stored setting.
        minorGridlines_->setEnabled(axis.minorTicks != 0 || DiduzCharts::isLog(axis.scale));
    }
    refreshing_ = false;
}

}  // namespace FeatureCharts
