/*
 * Shows one chart with its toolbar, canvas and side panel (linked cell, what-if slider, export),
 * or a notice when there is no chart. Widgets write to the canvas's ChartViewerModel, and the
 * observers kept in watches_ call refresh() and the show functions, which copy the model back into
 * the widgets, so nearly all state lives in the model and the pane holds little beyond the chip
 * names and the stacked flag. The constructor makes the widgets first, then the connections and
 * observers, then shows everything once, because the show functions touch widgets from all parts
 * of the pane. fitBody() puts the panel beside or below the canvas by the width at hand. An export
 * runs from exportAs(), which asks for a path, to exportTo(), which checks target, size and data
 * in that order before it writes.
 */
#include "FeatureCharts/Views/ChartViewerPane.hpp"

#include "FeatureCharts/Views/Detail/NumberSliderAccessible.hpp"

#include <set>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Render/ChartExporter.hpp"
#include "FeatureCharts/Viewer/SeriesVisibility.hpp"
#include "FeatureCharts/Views/InspectorControls.hpp"
#include "Platform/AtomicFile.hpp"

namespace FeatureCharts {

namespace {
namespace T = DiduzUI::ZELK::Tokens;
// A design token's colour, in the appearance the windows draw in, for a style sheet.
QString tokenCss(const DiduzUI::ZELK::Token& t, int alpha = 255) {
    // The number is padded to six digits, since a colour such as 0x0A84FF would otherwise lose its
    // leading zero. An alpha below 255 goes out on the 0 to 255 scale.
    const std::uint32_t v = DiduzUI::drawingHex(t);
    if (alpha == 255) return QString("#%1").arg(v, 6, 16, QChar('0'));
    return QString("rgba(%1, %2, %3, %4)").arg(v >> 16).arg((v >> 8) & 0xFF).arg(v & 0xFF).arg(alpha);
}
// The chart's name: asks for one line, and wraps onto more where its line is narrower.
class TitleLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // A wrapping QLabel would by itself suggest a narrower box of several lines. This asks for the
    // width of the whole text, with one point to spare so that rounding does not force a wrap.
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        return {fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 1, fontMetrics().height() + m.top() + m.bottom()};
    }
    // No least width, so the toolbar's layout may narrow the title, which then wraps.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
};

// A section's title, upper case on the screen and a heading named as written for a screen reader.
QLabel* sectionTitle(const QString& title, QWidget* parent) {
    return new DiduzUI::SectionHeaderLabel(title, parent);
}

// The what-if slider moves through a fixed number of positions; a screen reader hears and sets the
// cell's number, in the range the panel shows, and the number as the panel writes it.
class WhatIfSliderControl : public QSlider {
  public:
    // QSlider counts in whole numbers, so the cell's range is spread over this many steps. The
    // pane's sliderValue() and showWhatIf() convert with the same constant.
    static constexpr int positions = 1000;
    explicit WhatIfSliderControl(QWidget* parent);
    // Stores what a screen reader will be told; the handle itself is moved by the pane. Events are
    // sent only when the written number has changed, so showing the same value again stays silent.
    void show(double value, double lo, double hi, double step, QString text) {
        const bool changed = text != text_;
        value_ = value, lo_ = lo, hi_ = hi, step_ = step, text_ = std::move(text);
        if (changed && QAccessible::isActive()) {
            QAccessibleValueChangeEvent e(this, value_);
            QAccessible::updateAccessibility(&e);
            QAccessibleEvent described(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
    }
    double value() const { return value_; }
    double lo() const { return lo_; }
    double hi() const { return hi_; }
    double step() const { return step_; }
    const QString& text() const { return text_; }
    // A number set from outside the pointer: the nearest position, which the pane turns into the value.
    void setNumber(double v) {
        // An empty range would mean a division by zero below.
        if (hi_ <= lo_) return;
        // In a range of 20 to 60, 30 gives (30 - 20) / 40 * 1000 = 250, and 75 is held at 60 and
        // gives 1000. setValue() emits valueChanged, which the pane turns into a new cell value,
        // so the cell gets the value of the nearest position rather than the exact number.
        setValue(static_cast<int>(std::lround((std::clamp(v, lo_, hi_) - lo_) / (hi_ - lo_) * positions)));
    }

  private:
    double value_ = 0, lo_ = 0, hi_ = 1, step_ = 0;
    QString text_;
};

// Lets the shared accessible template read this control's numbers without knowing its members.
Detail::SliderNumbers whatIfNumbers(const WhatIfSliderControl& s) { return {s.value(), s.lo(), s.hi(), s.step()}; }
using WhatIfSliderAccessible = Detail::NumberSliderAccessible<WhatIfSliderControl, whatIfNumbers>;

// Qt asks by class name. The control declares no meta object of its own, so it is announced as a
// plain QSlider, and the cast tells it from the application's other sliders. A null answer lets Qt
// go on to its other factories.
QAccessibleInterface* whatIfSliderFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("QSlider"))
        if (auto* s = dynamic_cast<WhatIfSliderControl*>(object)) return new WhatIfSliderAccessible(s);
    return nullptr;
}

WhatIfSliderControl::WhatIfSliderControl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // A static initialiser runs once, so the factory is installed a single time however many panes
    // are opened.
    static const bool installed = (QAccessible::installFactory(whatIfSliderFactory), true);
    (void)installed;
    // An interface made while the base class was built (a listening screen reader asks that early) is
    // Qt's own slider, which would speak the position: dropped, so the next request gets the number.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && !dynamic_cast<WhatIfSliderAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    setRange(0, positions);
}

}  // namespace

// Everything is built in the order it appears, with parents given at once so that Qt owns each
// widget. The lambdas reach the model through canvas_, which is created before any of them can
// run.
ChartViewerPane::ChartViewerPane(DiduzUI::WorkbookSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("chart-viewer");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The toolbar: the kind and name of the chart, the zoom and pan modes, zoom in and out, Reset and the
    // "Zoomed" badge, the series chips. The studio's own bar above holds the way back to the sheet. In a
    // narrow studio its groups go onto further lines.
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName("chart-viewer-toolbar");
    auto* bar = new DiduzUI::FlowLayout(2, toolbar);
    bar->setContentsMargins(12, 4, 12, 4);
    kindIcon_ = new QLabel(toolbar);
    kindIcon_->setObjectName("chart-viewer-kind");
    name_ = new TitleLabel(toolbar);
    name_->setObjectName("chart-viewer-title");
    name_->setWordWrap(true);
    name_->setContentsMargins(0, 0, 8, 0);
    QFont titleFont = name_->font();
    titleFont.setBold(true);
    name_->setFont(titleFont);
    // Where the symbol cannot be drawn the button falls back to text. The help text is also the
    // accessible name, since an icon alone gives a screen reader nothing to say.
    auto tool = [toolbar](const char* id, std::string_view symbol, const QString& fallback, const QString& help, bool checkable) {
        auto* b = new QToolButton(toolbar);
        b->setObjectName(id);
        const QIcon icon = DiduzUI::symbolIcon(symbol);
        if (icon.isNull()) b->setText(fallback);
        else b->setIcon(icon);
        b->setToolTip(help);
        b->setAccessibleName(help);
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        return b;
    };
    // The two modes are not in a button group; showToolbar() checks one and unchecks the other
    // from the model's mode.
    zoomMode_ = tool("chart-viewer-mode-zoom", "plus.magnifyingglass", "Zoom", "Zoom mode: drag a rectangle to zoom", true);
    panMode_ = tool("chart-viewer-mode-pan", "hand.draw", "Pan", "Pan mode: drag to move the view", true);
    zoomIn_ = tool("chart-viewer-zoom-in", "plus", "+", "Zoom in", false);
    zoomOut_ = tool("chart-viewer-zoom-out", "minus", "\u2212", "Zoom out", false);
    reset_ = new QPushButton("Reset", toolbar);
    reset_->setObjectName("chart-viewer-reset");
    reset_->setToolTip("Reset zoom and pan");
    zoomed_ = new QLabel("Zoomed", toolbar);
    zoomed_->setObjectName("chart-viewer-zoomed");
    zoomed_->setStyleSheet(QString("color: %1; font-weight: 600; background: %2; border-radius: 8px; padding: 2px 6px;")
                               .arg(tokenCss(T::accentText), tokenCss(T::accent, 36)));
    chips_ = new QWidget(toolbar);
    chips_->setObjectName("chart-viewer-chips");
    chips_->setAccessibleName("Series visibility");
    seriesLayout_ = new DiduzUI::FlowLayout(4, chips_);
    series_ = chips_;
    auto divider = [toolbar] {
        // A hairline as tall as its line; it asks for no height, so where the layout leaves it out it
        // shows nothing.
        auto* d = new QFrame(toolbar);
        d->setObjectName("chart-viewer-divider");
        d->setStyleSheet(QString("background: %1;").arg(tokenCss(T::hairline)));
        d->setFixedWidth(1);
        DiduzUI::FlowLayout::markSeparator(d);
        return d;
    };
    bar->addWidget(kindIcon_);
    bar->addWidget(name_);
    bar->addWidget(divider());
    bar->addWidget(zoomMode_);
    bar->addWidget(panMode_);
    bar->addWidget(divider());
    bar->addWidget(zoomIn_);
    bar->addWidget(zoomOut_);
    bar->addWidget(reset_);
    bar->addWidget(zoomed_);
    bar->addWidget(divider());
    bar->addWidget(chips_);
    column->addWidget(toolbar);
    auto* hairline = new QFrame(this);
    hairline->setObjectName("chart-viewer-rule");
    hairline->setStyleSheet(QString("background: %1;").arg(tokenCss(T::hairline)));
    hairline->setFixedHeight(1);
    column->addWidget(hairline);
    // The canvas and the side panel: side by side, or the panel under the canvas where the studio is too
    // narrow for both (see fitBody), the whole then scrolling up and down, never sideways.
    bodyScroll_ = new QScrollArea(this);
    bodyScroll_->setObjectName("chart-viewer-body");
    bodyScroll_->setFrameShape(QFrame::NoFrame);
    bodyScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyScroll_->setWidgetResizable(true);
    bodyContent_ = new QWidget(bodyScroll_);
    bodyContent_->setObjectName("chart-viewer-main");
    // Starts side by side; fitBody() changes the direction of this same layout, so no widget has
    // to be moved to another parent.
    body_ = new QBoxLayout(QBoxLayout::LeftToRight, bodyContent_);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    auto* chartBox = chartBox_ = new QWidget(bodyContent_);
    // Half of the rule for stacking: fitBody() compares the width with this, the rule and the side
    // panel together, and lifts it once the panel lies below.
    chartBox->setMinimumWidth(chartMinimumWidth);
    auto* chartColumn = new QVBoxLayout(chartBox);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->setSpacing(0);
    canvas_ = new ChartCanvasWidget(session, chartBox);
    auto* canvasBox = new QVBoxLayout();
    canvasBox->setContentsMargins(12, 12, 12, 12);
    canvasBox->addWidget(canvas_);
    chartColumn->addLayout(canvasBox, 1);
    // The status line: the linked cell, else how to use the canvas.
    auto* statusRow = new QHBoxLayout();
    statusRow->setContentsMargins(16, 0, 16, 8);
    statusRow->setSpacing(8);
    status_ = new QLabel(chartBox);
    status_->setObjectName("chart-viewer-status");
    status_->setWordWrap(true);
    statusRow->addWidget(status_, 1);
    chartColumn->addLayout(statusRow);
    body_->addWidget(chartBox, 1);
    rule_ = new QFrame(bodyContent_);
    rule_->setObjectName("chart-viewer-rule");
    rule_->setStyleSheet(QString("background: %1;").arg(tokenCss(T::hairline)));
    rule_->setFixedWidth(1);
    body_->addWidget(rule_);
    // The side panel scrolls where the window is too short for all of it.
    sideScroll_ = new QScrollArea(bodyContent_);
    auto* sideScroll = sideScroll_;
    sideScroll->setObjectName("chart-viewer-side-scroll");
    sideScroll->setFixedWidth(sidePanelWidth);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel follows the width of its scroll area, so its long sentences wrap and it need not
    // scroll sideways.
    sideScroll->setWidgetResizable(true);
    auto* side = new QWidget(sideScroll);
    side->setObjectName("chart-viewer-side");
    auto* sl = new QVBoxLayout(side);
    sl->addWidget(sectionTitle("Linked selection", side));
    linked_ = new QLabel("Click a point, bar or slice to select the cell it was drawn from.", side);
    linked_->setObjectName("chart-viewer-linked");
    linked_->setWordWrap(true);
    sl->addWidget(linked_);
    // Made without a parent: addLayout() below takes ownership, and the buttons already belong to
    // the panel.
    auto* linkRow = new DiduzUI::FlowLayout(6, nullptr);
    reveal_ = new QPushButton("Reveal in sheet", side);
    reveal_->setObjectName("chart-viewer-reveal");
    useLinked_ = new QPushButton("Use for what-if", side);
    useLinked_->setObjectName("chart-viewer-use-linked");
    linkRow->addWidget(reveal_);
    linkRow->addWidget(useLinked_);
    sl->addLayout(linkRow);
    sl->addSpacing(12);
    sl->addWidget(sectionTitle("What-if slider", side));
    auto* row = new QHBoxLayout();
    cell_ = new QLineEdit(side);
    cell_->setObjectName("chart-whatif-cell");
    cell_->setPlaceholderText("Input cell, e.g. H2");
    cell_->setAccessibleName("What-if input cell");
    // A small icon button: the scope aims at the sheet's active cell.
    auto* use = new QToolButton(side);
    use->setIcon(DiduzUI::symbolIcon("scope"));
    use->setAutoRaise(true);
    use->setObjectName("chart-whatif-use-active");
    use->setToolTip("Use the active cell of the sheet");
    use->setAccessibleName("Use the active cell of the sheet");
    row->addWidget(cell_);
    row->addWidget(use);
    sl->addLayout(row);
    message_ = new QLabel(side);
    message_->setObjectName("chart-whatif-message");
    message_->setWordWrap(true);
    message_->setStyleSheet(QString("color: %1;").arg(tokenCss(T::warning)));
    sl->addWidget(message_);
    hint_ = new QLabel("Pick a cell holding a number that the chart depends on, then drag to see the chart respond.", side);
    hint_->setWordWrap(true);
    sl->addWidget(hint_);
    controls_ = new QWidget(side);
    auto* cl = new QVBoxLayout(controls_);
    cl->setContentsMargins(0, 0, 0, 0);
    auto* targetRow = new QHBoxLayout();
    target_ = new QLabel(controls_);
    target_->setObjectName("chart-whatif-target");
    value_ = new QLabel(controls_);
    value_->setObjectName("chart-whatif-value");
    value_->setAccessibleName("Current value");
    // Has a name as well as changing text; the text is the value that goes with the name.
    DiduzUI::setAccessibleValueLabel(*value_);
    targetRow->addWidget(target_);
    targetRow->addStretch();
    targetRow->addWidget(value_);
    cl->addLayout(targetRow);
    slider_ = new WhatIfSliderControl(controls_);
    slider_->setObjectName("chart-whatif-slider");
    slider_->setAccessibleName("What-if value");
    cl->addWidget(slider_);
    auto* rangeRow = new QGridLayout();
    rangeRow->setVerticalSpacing(2);
    int slot = 0;
    // One pass per field. The first entry of each tuple is the address of a member, so the loop
    // creates min_, max_ and step_ themselves.
    for (auto [field, name, id, caption] : {std::tuple{&min_, "Minimum", "chart-whatif-min", "Min"},
                                            std::tuple{&max_, "Maximum", "chart-whatif-max", "Max"},
                                            std::tuple{&step_, "Step", "chart-whatif-step", "Step"}}) {
        auto* label = new QLabel(caption, controls_);
        QFont captionFont = label->font();
        captionFont.setPointSizeF(captionFont.pointSizeF() * 0.8);
        label->setFont(captionFont);
        label->setStyleSheet(QString("color: %1;").arg(tokenCss(T::textTertiary)));
        DiduzUI::hideFromAccessibility(*label);  // the field below carries the name
        // Captions go in row 0 and fields in row 1 of the same column; the column moves on only
        // after the field is placed.
        rangeRow->addWidget(label, 0, slot);
        *field = new QLineEdit(controls_);
        (*field)->setObjectName(id);
        (*field)->setPlaceholderText(name);
        (*field)->setAccessibleName(name);
        (*field)->setAlignment(Qt::AlignRight);
        rangeRow->addWidget(*field, 1, slot++);
        // Emitted on Return and when the field loses the focus. Whichever of the three it was,
        // commitRange() reads them all.
        connect(*field, &QLineEdit::editingFinished, this, [this] { commitRange(); });
    }
    cl->addLayout(rangeRow);
    auto* stepRow = new QHBoxLayout();
    auto* down = new QPushButton("\u2212", controls_);
    down->setObjectName("chart-whatif-down");
    down->setAccessibleName("Decrease by one step");
    auto* up = new QPushButton("+", controls_);
    up->setObjectName("chart-whatif-up");
    up->setAccessibleName("Increase by one step");
    // One-symbol buttons, as narrow as their symbol: the style's least push-button width would make
    // the row wider than the side panel.
    for (QPushButton* b : {down, up}) b->setFixedWidth(std::max(28, b->fontMetrics().horizontalAdvance(b->text()) + 20));
    auto* clear = new QPushButton("Clear", controls_);
    clear->setObjectName("chart-whatif-clear");
    stepRow->addWidget(down);
    stepRow->addWidget(up);
    stepRow->addStretch();
    stepRow->addWidget(clear);
    cl->addLayout(stepRow);
    auto* foot = new QLabel("Dragging rewrites the cell; formulas recalculate and the chart follows. One drag is one undo step.", controls_);
    foot->setWordWrap(true);
    QFont small = foot->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    foot->setFont(small);
    // Keeps room for three lines of the small font, as the sentence wraps in the narrow panel.
    foot->setMinimumHeight(QFontMetrics(small).lineSpacing() * 3);
    cl->addWidget(foot);
    sl->addWidget(controls_);
    connect(down, &QPushButton::clicked, this, [this] { canvas_->model().stepWhatIf(-1); });
    connect(up, &QPushButton::clicked, this, [this] { canvas_->model().stepWhatIf(1); });
    // The text is cleared along with the target, or the field would go on naming a cell that is no
    // longer in use.
    connect(clear, &QPushButton::clicked, this, [this] {
        canvas_->model().clearWhatIf();
        canvas_->model().whatIfText.set({});
    });
    // The field is rewritten only when the model accepts the cell; a refusal leaves what was
    // typed.
    connect(use, &QToolButton::clicked, this, [this] {
        if (canvas_->model().useActiveCellForWhatIf())
            canvas_->model().whatIfText.set(canvas_->model().whatIfTargetText());
    });
    connect(reveal_, &QPushButton::clicked, this, [this] { canvas_->model().revealLinked(); });
    connect(useLinked_, &QPushButton::clicked, this, [this] {
        // Works on its own copy, as setting the target may change the model meanwhile. On success
        // the field shows the cell as the model writes it.
        const auto l = canvas_->model().linked.get();
        if (l && canvas_->model().setWhatIfTarget(l->sheetIndex, l->cell.cell))
            canvas_->model().whatIfText.set(canvas_->model().whatIfTargetText());
    });
    sl->addSpacing(12);
    sl->addWidget(sectionTitle("Export", side));
    customSize_ = new QCheckBox("Custom size", side);
    customSize_->setObjectName("chart-viewer-custom-size");
    sl->addWidget(customSize_);
    customRow_ = new QWidget(side);
    auto* sizeRow = new QHBoxLayout(customRow_);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(6);
    exportWidth_ = new QLineEdit(customRow_);
    exportWidth_->setObjectName("chart-viewer-export-width");
    exportWidth_->setAccessibleName("Width");
    exportWidth_->setFixedWidth(64);
    exportHeight_ = new QLineEdit(customRow_);
    exportHeight_->setObjectName("chart-viewer-export-height");
    exportHeight_->setAccessibleName("Height");
    exportHeight_->setFixedWidth(64);
    sizeRow->addWidget(exportWidth_);
    sizeRow->addWidget(new QLabel("\u00D7", customRow_));
    sizeRow->addWidget(exportHeight_);
    sizeRow->addWidget(new QLabel("pt", customRow_));
    sizeRow->addStretch(1);
    sl->addWidget(customRow_);
    sizeText_ = new QLabel(side);
    sizeText_->setObjectName("chart-viewer-size-text");
    sl->addWidget(sizeText_);
    auto* exportRow = new DiduzUI::FlowLayout(6, nullptr);
    png_ = new QToolButton(side);
    png_->setObjectName("chart-viewer-export-png");
    png_->setText("PNG");
    png_->setAccessibleName("Export PNG");
    png_->setPopupMode(QToolButton::InstantPopup);
    // Starts empty: showExport() fills it, because its entries name pixel sizes that follow the
    // chart.
    png_->setMenu(new QMenu(png_));
    DiduzUI::setAccessibleMenuButton(*png_);
    auto* pdf = new QPushButton("PDF", side);
    pdf->setObjectName("chart-viewer-export-pdf");
    pdf->setToolTip("Export a vector PDF");
    pdf->setAccessibleName("Export PDF");
    auto* svg = new QPushButton("SVG", side);
    svg->setObjectName("chart-viewer-export-svg");
    svg->setToolTip("Export a vector SVG");
    svg->setAccessibleName("Export SVG");
    exportRow->addWidget(png_);
    exportRow->addWidget(pdf);
    exportRow->addWidget(svg);
    sl->addLayout(exportRow);
    auto* copyChart = new QPushButton("Copy chart", side);
    copyChart->setObjectName("chart-viewer-copy");
    copyChart->setToolTip("Copies the chart as PDF and PNG");
    sl->addWidget(copyChart, 0, Qt::AlignLeft);
    auto* note = new QLabel("Exports use the light appearance, the visible series and the current zoom.", side);
    note->setWordWrap(true);
    note->setStyleSheet(QString("color: %1;").arg(tokenCss(T::textTertiary)));
    sl->addWidget(note);
    connect(customSize_, &QCheckBox::toggled, this, [this](bool on) { canvas_->model().useCustomSize.set(on); });
    // Both fields share one handler, and the flag says which number it sets. Text that is not a
    // number leaves the model alone, and showExport() then puts the model's number back if the
    // field no longer has the focus.
    for (QLineEdit* field : {exportWidth_, exportHeight_}) {
        const bool width = field == exportWidth_;
        connect(field, &QLineEdit::editingFinished, this, [this, field, width] {
            if (const auto v = ViewerNumber::parse(field->text().toStdString()))
                (width ? canvas_->model().customWidth : canvas_->model().customHeight).set(*v);
            showExport();
        });
    }
    connect(pdf, &QPushButton::clicked, this, [this] { exportAs(ChartExportFormat::pdf, 2); });
    connect(svg, &QPushButton::clicked, this, [this] { exportAs(ChartExportFormat::svg, 2); });
    connect(copyChart, &QPushButton::clicked, this, [this] { copyToClipboard(); });
    sl->addStretch();
    sideScroll->setWidget(side);
    side_ = side;
    body_->addWidget(sideScroll);
    bodyScroll_->setWidget(bodyContent_);
    column->addWidget(bodyScroll_, 1);
    // In place of all of it while no chart can be shown.
    empty_ = new QWidget(this);
    empty_->setObjectName("chart-viewer-empty");
    {
        auto* layout = new QVBoxLayout(empty_);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(12);
        layout->addStretch(1);
        auto* icon = new QLabel(empty_);
        icon->setPixmap(DiduzUI::symbolIcon("chart.xyaxis.line").pixmap(34, 34));
        icon->setAlignment(Qt::AlignCenter);
        QFont heading = empty_->font();
        heading.setPointSizeF(15);
        heading.setWeight(QFont::DemiBold);
        layout->addWidget(icon);
        layout->addWidget(new DiduzUI::EmptyStateText("No chart to show", heading, QColor(static_cast<QRgb>(DiduzUI::drawingHex(T::textPrimary))), 420, empty_));
        layout->addWidget(new DiduzUI::EmptyStateText(
            "The chart was deleted or no chart is open. Double-click a chart in the sheet to open it here.", empty_->font(),
            QColor(static_cast<QRgb>(DiduzUI::drawingHex(T::textSecondary))), 420, empty_));
        auto* back = new QPushButton("Back to Sheet", empty_);
        back->setObjectName("chart-viewer-back");
        layout->addWidget(back, 0, Qt::AlignHCenter);
        layout->addStretch(2);
        // Clears the studio pane held by the session; this pane does not close itself.
        connect(back, &QPushButton::clicked, this, [this] { session_.studioPane.set(std::nullopt); });
    }
    column->addWidget(empty_, 1);
    toolbar_ = toolbar;
    hairline_ = hairline;

    ChartViewerModel& m = canvas_->model();
    // Hands the model no point to zoom about, only the canvas's present size.
    auto zoomAtCentre = [this](double f) {
        canvas_->model().zoomBy(f, std::nullopt, {double(canvas_->width()), double(canvas_->height())});
    };
    // The two factors undo each other: 1.25 * 0.8 = 1, so one step in and one step out end at the
    // same scale.
    connect(zoomIn_, &QToolButton::clicked, this, [zoomAtCentre] { zoomAtCentre(1.25); });
    connect(zoomOut_, &QToolButton::clicked, this, [zoomAtCentre] { zoomAtCentre(0.8); });
    connect(reset_, &QPushButton::clicked, this, [this] { canvas_->model().resetView(); });
    connect(zoomMode_, &QToolButton::clicked, this, [this] { canvas_->model().mode.set(ViewerMode::zoom); });
    connect(panMode_, &QToolButton::clicked, this, [this] { canvas_->model().mode.set(ViewerMode::pan); });
    // Typing alone does not choose a cell; Return does.
    connect(cell_, &QLineEdit::returnPressed, this, [this] { chooseTarget(); });
    // The field edits the model's text, which it shows again when this pane is opened anew.
    cell_->setText(QString::fromStdString(m.whatIfText.get()));
    // textEdited is emitted for the user's typing only and not for setText(), so the observer that
    // writes the field does not start a loop.
    connect(cell_, &QLineEdit::textEdited, this,
            [this](const QString& text) { canvas_->model().whatIfText.set(text.toStdString()); });
    // With the handle held down, the moves belong to one running drag. A change by key, by wheel
    // or from a screen reader comes with the handle up: a drag still open is ended first, so the
    // new value is not counted as part of it.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (slider_->isSliderDown()) canvas_->model().dragWhatIf(sliderValue(v));
        else {
            canvas_->model().endWhatIfDrag();
            canvas_->model().setWhatIfValue(sliderValue(v));
        }
    });
    // Closes the drag, so that the next one starts a new undo step.
    connect(slider_, &QSlider::sliderReleased, this, [this] { canvas_->model().endWhatIfDrag(); });
    auto again = [this](const auto&) { refresh(); };
    // A different chart affects all three: the chips, whether the pane or the notice is shown, and
    // which tools apply. The other observers each redraw only the part that depends on their
    // value.
    watches_.push_back(ChartsState::of(session).viewerObjectID.observe([this](const auto&) {
        refresh();
        showChartOrEmpty();
        showToolbar();
    }));
    watches_.push_back(m.hiddenSeries.observe(again));
    auto bars = [this](const auto&) { showToolbar(); };
    watches_.push_back(m.viewport.observe(bars));
    watches_.push_back(m.mode.observe(bars));
    watches_.push_back(m.whatIf.observe([this](const auto&) { showWhatIf(); }));
    watches_.push_back(m.whatIfMessage.observe([this](const auto&) { showWhatIf(); }));
    // Written only when it differs: setText() moves the cursor to the end, which would disturb
    // typing in the middle of the field.
    watches_.push_back(m.whatIfText.observe([this](const std::string& text) {
        if (cell_->text().toStdString() != text) cell_->setText(QString::fromStdString(text));
    }));
    watches_.push_back(m.linked.observe([this](const auto&) {
        showLinked();
        showToolbar();
    }));
    auto exportAgain = [this](const auto&) { showExport(); };
    watches_.push_back(m.useCustomSize.observe(exportAgain));
    watches_.push_back(m.customWidth.observe(exportAgain));
    watches_.push_back(m.customHeight.observe(exportAgain));
    // Runs whenever the session reports a change. During a drag the slider itself is the source of
    // the cell's changes, so the what-if value is not read back. The chips are rebuilt only when a
    // series name has changed.
    watches_.push_back(session.addListener([this] {
        if (!slider_->isSliderDown()) canvas_->model().refreshWhatIf();
        if (canvas_->model().seriesNames() != chipNames_) refresh();
        showExport();
        showChartOrEmpty();
    }));
    // A first showing of everything, since the observers above answer to later changes.
    refresh();
    showChartOrEmpty();
    showWhatIf();
    showLinked();
    showExport();
    showToolbar();
    // Installed when all the widgets that the filter's handlers touch exist.
    canvas_->installEventFilter(this);
    bodyScroll_->installEventFilter(this);
    bodyContent_->installEventFilter(this);
    side_->installEventFilter(this);
    canvas_->setFocus();
}

// Only watches: each event goes on to its widget. A resized canvas matters to the toolbar because
// whether zooming is possible is read from a frame laid out at the canvas's size.
bool ChartViewerPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_ && event->type() == QEvent::Resize) showToolbar();
    if ((watched == bodyScroll_ || watched == bodyContent_) && event->type() == QEvent::Resize) fitBody();
    // The panel's content changed (a linked cell, a what-if target): its stacked height follows.
    if (watched == side_ && event->type() == QEvent::LayoutRequest && stacked_)
        QMetaObject::invokeMethod(this, [this] { fitBody(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Works in two parts. What depends only on the arrangement is set when that switches; the panel's
// height, which depends on its width and content, is checked on each call while stacked.
void ChartViewerPane::fitBody() {
    // Measured on the scroll area, whose width does not depend on the arrangement inside it, so
    // the answer cannot flip back and forth. The 1 is the rule between canvas and panel.
    const bool stack = bodyScroll_->width() < chartMinimumWidth + 1 + sidePanelWidth;
    if (stack != stacked_) {
        stacked_ = stack;
        body_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        // The rule turns from one point wide and any height to one point high and any width. Both
        // limits are set, since setFixedWidth() had fixed the width.
        rule_->setMinimumSize(stack ? QSize(0, 1) : QSize(1, 0));
        rule_->setMaximumSize(stack ? QSize(QWIDGETSIZE_MAX, 1) : QSize(1, QWIDGETSIZE_MAX));
        // When stacked the canvas may get as narrow as the window, since there is no scrolling
        // sideways. It gets a least height instead, or the tall panel below could squeeze it.
        chartBox_->setMinimumWidth(stack ? 0 : chartMinimumWidth);
        canvas_->setMinimumHeight(stack ? stackedCanvasMinimumHeight : 0);
        if (stack) {
            // Releases both limits that setFixedWidth() had set.
            sideScroll_->setMinimumWidth(0);
            sideScroll_->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            sideScroll_->setFixedWidth(sidePanelWidth);
            // Likewise releases the height fixed while stacked, so the panel again fills the
            // body's height and scrolls by itself.
            sideScroll_->setMinimumHeight(0);
            sideScroll_->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        // Stacked, the body scrolls and the panel shows all of itself.
        sideScroll_->setVerticalScrollBarPolicy(stack ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
    // Side by side, the layout gives the panel its height.
    if (!stack) return;
    // The content's width, not the scroll area's: a vertical scroll bar takes some of it, and the
    // labels wrap at what is left.
    const int width = bodyContent_->width();
    QLayout* inner = side_->layout();
    // With wrapping labels the height depends on the width, so it is worked out for the width the
    // panel really gets.
    const int tall = inner->hasHeightForWidth() ? inner->totalHeightForWidth(width) : inner->totalSizeHint().height();
    // Set only when it differs. Fixing the height lays out the body again and resizes it, which
    // comes back here through eventFilter(); the comparison ends that round.
    if (sideScroll_->minimumHeight() != tall || sideScroll_->maximumHeight() != tall) sideScroll_->setFixedHeight(tall);
}

namespace {

// The slider's ends: never an empty range.
std::pair<double, double> sliderEnds(const WhatIfTarget& t) {
    // Limits given the wrong way round are swapped, and equal ones are widened: 60 and 20 become
    // 20 to 60, 5 and 5 become 5 to 6. Callers can therefore divide by the difference.
    const double lo = std::min(t.min, t.max), hi = std::max(t.min, t.max);
    return {lo, hi > lo ? hi : lo + 1};
}

// In the user's current locale's decimal point.
QString number(double v) {
    return QString::fromStdString(ViewerNumber::format(v, QLocale().decimalPoint().toStdString()));
}

}  // namespace

// The reverse of the conversion in showWhatIf(). Position 250 between 20 and 60 is 20 + 40 * 250 /
// 1000 = 30. Without a target it returns 0.
double ChartViewerPane::sliderValue(int position) const {
    const auto t = canvas_->model().whatIf.get();
    if (!t) return 0;
    const auto [lo, hi] = sliderEnds(*t);
    return lo + (hi - lo) * position / double(WhatIfSliderControl::positions);
}

// The typed text is stored first and replaced by the model's own way of writing the cell only if
// it is accepted, so a refused entry stays in the field to be corrected.
void ChartViewerPane::chooseTarget() {
    auto& m = canvas_->model();
    m.whatIfText.set(cell_->text().toStdString());
    if (m.setWhatIfTarget(m.whatIfText.get())) m.whatIfText.set(m.whatIfTargetText());
}

// Sends all three numbers together. A field that cannot be read counts as unchanged: with a
// maximum of 60 and "abc" typed there, 60 is sent again.
void ChartViewerPane::commitRange() {
    const auto t = canvas_->model().whatIf.get();
    if (!t) return;
    auto read = [](QLineEdit* f, double was) {
        const auto v = ViewerNumber::parse(f->text().toStdString());
        return v ? *v : was;
    };
    canvas_->model().setWhatIfRange(read(min_, t->min), read(max_, t->max), read(step_, t->step));
    // Called here as well, so that an unreadable entry is replaced even if the model's numbers
    // stay the same.
    showWhatIf();
}

// Shows either the hint or the controls, by whether there is a target; the message is shown apart
// from that, so it can stand above either.
void ChartViewerPane::showWhatIf() {
    const auto& m = canvas_->model();
    const auto t = m.whatIf.get();
    const auto& message = m.whatIfMessage.get();
    message_->setVisible(message.has_value());
    message_->setText(message ? QString::fromStdString(*message) : QString());
    hint_->setVisible(!t);
    controls_->setVisible(t.has_value());
    // The hidden controls keep their old contents, which are written anew before they are next of
    // use.
    if (!t) return;
    target_->setText(QString::fromStdString(m.whatIfTargetText()));
    value_->setText(number(t->value));
    const auto [lo, hi] = sliderEnds(*t);
    // The cast holds because the constructor makes slider_ as this class. A target without a step
    // above 0 is announced with a hundredth of the range, 0.4 for 20 to 60.
    static_cast<WhatIfSliderControl*>(slider_)->show(
        t->value, lo, hi, t->step > 0 ? t->step : (hi - lo) / 100, number(t->value));
    for (auto [field, v] : {std::pair{min_, t->min}, std::pair{max_, t->max}, std::pair{step_, t->step}}) {
        const auto typed = ViewerNumber::parse(field->text().toStdString());
        // A field being edited is left alone while its text still reads as the model's number, so
        // "5.0" is not rewritten to "5" under the cursor. If it reads as another number or as
        // none, it is rewritten even with the focus.
        if (!field->hasFocus() || typed != std::optional(v)) field->setText(number(v));
    }
    // During a drag the handle belongs to the pointer and must not be moved by the code.
    if (!slider_->isSliderDown()) {
        // Without this, setValue() would send a rounded value back to the cell. In a range of 0 to
        // 3000, a value of 1000 sits at position 333, which converts back to 999.
        const QSignalBlocker block(slider_);
        slider_->setValue(static_cast<int>(
            std::lround((std::clamp(t->value, lo, hi) - lo) / (hi - lo) * WhatIfSliderControl::positions)));
    }
}

// Both buttons act on the linked cell, so they are shown only when there is one.
void ChartViewerPane::showLinked() {
    const auto l = canvas_->model().linked.get();
    linked_->setText(l ? QString::fromStdString(l->text()) : "Click a point, bar or slice to select the cell it was drawn from.");
    reveal_->setVisible(l.has_value());
    useLinked_->setVisible(l.has_value());
}

void ChartViewerPane::showToolbar() {
    const ChartViewerModel& m = canvas_->model();
    // The model holds a viewport only while the view differs from the whole chart, so its presence
    // drives both Reset and the badge.
    const bool zoomed = m.viewport.get().has_value();
    zoomMode_->setChecked(m.mode.get() == ViewerMode::zoom);
    panMode_->setChecked(m.mode.get() == ViewerMode::pan);
    reset_->setEnabled(zoomed);
    zoomed_->setVisible(zoomed);
    // Zooming needs a chart whose layout has value ranges (no pie, treemap or heatmap); before the canvas
    // has a size, the kind decides.
    const auto chart = m.chart();
    // Asked for at the canvas's present size, so the answer can change with a resize alone.
    const auto f = m.frame({double(canvas_->width()), double(canvas_->height())}, false);
    const bool axes = f ? std::holds_alternative<DiduzCharts::ChartScene>(f->scene) &&
                              std::get<DiduzCharts::ChartScene>(f->scene).layout.viewport().has_value()
                        : chart && !DiduzCharts::isAxisFree(chart->spec.kind);
    zoomIn_->setEnabled(axes);
    zoomOut_->setEnabled(axes);
    const auto& l = m.linked.get();
    // Repeats the linked cell's text under the canvas, where it can be read without looking at the
    // side panel.
    status_->setText(l ? QString::fromStdString(l->text())
                       : QStringLiteral("Hover to inspect \u00B7 click a point to select its cell \u00B7 scroll or drag to zoom \u00B7 Alt-drag to pan"));
    status_->setStyleSheet(QString("color: %1;").arg(tokenCss(l ? T::textPrimary : T::textTertiary)));
}

// Toolbar, rule and body go together, and the notice takes their place; the two are never shown at
// once.
void ChartViewerPane::showChartOrEmpty() {
    const bool chart = canvas_->model().chart().has_value();
    toolbar_->setVisible(chart);
    hairline_->setVisible(chart);
    bodyScroll_->setVisible(chart);
    empty_->setVisible(!chart);
}

// Shows the chart's name and symbol and makes the chips afresh. Chips are not updated in place, so
// a hidden or renamed series also comes through here.
void ChartViewerPane::refresh() {
    auto object = canvas_->model().object();
    name_->setText(object ? QString::fromStdString(object->name) : QString());
    // takeAt() hands over the layout item, and deleting that does not delete the widget it stands
    // for, so both are deleted.
    while (auto* item = seriesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto chart = canvas_->model().chart();
    // Stored before any early return: the session listener compares against it, and an outdated
    // list would cause a rebuild at each change.
    chipNames_ = canvas_->model().seriesNames();
    if (!chart) return;
    const QIcon icon = DiduzUI::symbolIcon(ChartPayload::kindSymbol(chart->spec.kind));
    if (!icon.isNull()) kindIcon_->setPixmap(icon.pixmap(16, 16));
    // Kinds whose series cannot be hidden one by one, and single series, have no chips.
    chips_->setVisible(SeriesVisibility::canToggle(chart->spec.kind) && chart->spec.series.size() >= 2);
    if (!chips_->isVisibleTo(this)) return;
    const auto& hidden = canvas_->model().hiddenSeries.get();
    const ChartSpec drawn = chart->resolved(false);
    for (std::size_t i = 0; i < chart->spec.series.size(); ++i) {
        // The names the chart itself shows, read from their cells where the series take them from there.
        const std::string& label = chipNames_[i];
        // The model lists the hidden series by index, so a series it does not mention is shown.
        const bool shown = !hidden.contains(static_cast<std::int64_t>(i));
        const DiduzCore::RGBA c = SeriesVisibility::color(drawn, static_cast<std::int64_t>(i));
        // The colour is packed with its alpha in the lowest byte, which the shift drops:
        // 0x3366CCFF becomes "#3366cc".
        const QString colour = QString("#%1").arg(c.rgba >> 8, 6, 16, QChar('0'));
        auto* chip = new QToolButton(chips_);
        chip->setObjectName(QString("chart-viewer-series-%1").arg(i));
        chip->setCheckable(true);
        chip->setChecked(shown);
        chip->setText(QString::fromStdString(label));
        chip->setIcon(InspectorIcons::swatch(QColor(int(c.r()), int(c.g()), int(c.b())), shown));
        chip->setIconSize(QSize(9, 9));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setAccessibleName(QString::fromStdString(label));
        // The strike-through and the faded swatch can only be seen; this says the same to a screen
        // reader.
        chip->setAccessibleDescription(shown ? "Visible" : "Hidden");
        chip->setToolTip((shown ? QString("Hide %1") : QString("Show %1")).arg(QString::fromStdString(label)));
        chip->setStyleSheet(QString("QToolButton { border-radius: 9px; padding: 3px 7px; background: %1; color: %2; %3 }")
                                .arg(tokenCss(T::surfaceRaised, shown ? 255 : 128))
                                .arg(tokenCss(shown ? T::textPrimary : T::textTertiary))
                                .arg(shown ? "" : "text-decoration: line-through;"));
        chip->setProperty("seriesColour", colour);
        // Toggling changes hiddenSeries, whose observer calls refresh(), which deletes this very
        // chip. Queued, it runs after the button has finished handling its click.
        connect(chip, &QToolButton::clicked, this, [this, i](bool) {
            QMetaObject::invokeMethod(this, [this, i] { canvas_->model().toggleSeries(static_cast<std::int64_t>(i)); }, Qt::QueuedConnection);
        });
        seriesLayout_->addWidget(chip);
    }
}

// Brings the size fields, the size text and the PNG menu in line with the model; called after
// changes of the size settings and of the session.
void ChartViewerPane::showExport() {
    const ChartViewerModel& m = canvas_->model();
    const auto [w, h] = m.exportSize();
    const bool custom = m.useCustomSize.get();
    {
        // Otherwise setChecked() would emit toggled and write the same choice to the model again.
        const QSignalBlocker quiet(customSize_);
        customSize_->setChecked(custom);
    }
    customRow_->setVisible(custom);
    sizeText_->setVisible(!custom);
    // Whole points and pixels, halves away from zero; a size beyond what an integer holds shows as 0.
    auto whole = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e15 ? static_cast<long long>(std::llround(v)) : 0LL; };
    sizeText_->setText(QString("Chart size: %1 \u00D7 %2 pt").arg(whole(w)).arg(whole(h)));
    for (auto [field, v] : {std::pair{exportWidth_, m.customWidth.get()}, std::pair{exportHeight_, m.customHeight.get()}})
        if (!field->hasFocus()) field->setText(number(v));
    QMenu* menu = png_->menu();
    // The old actions belong to the menu and are deleted with their connections. New ones are made
    // because their texts contain the sizes.
    menu->clear();
    // A chart of 480 by 300 points is offered as 480 by 300, 960 by 600 and 1440 by 900 pixels.
    for (int scale = 1; scale <= 3; ++scale) {
        QAction* a = menu->addAction(QString("PNG %1x \u2014 %2 \u00D7 %3 px").arg(scale).arg(whole(w * scale)).arg(whole(h * scale)));
        a->setObjectName(QString("chart-viewer-export-png-%1").arg(scale));
        connect(a, &QAction::triggered, this, [this, scale] { exportAs(ChartExportFormat::png, scale); });
    }
}

// Checks for a chart before asking for a file, so the user does not choose a name in vain.
void ChartViewerPane::exportAs(ChartExportFormat format, double scale) {
    auto object = canvas_->model().object();
    if (!object) {
        session_.statusMessage.set(std::string("Nothing to export."));
        return;
    }
    const QString ext = QString::fromStdString(std::string(toString(format)));
    const QString path = QFileDialog::getSaveFileName(this, "Export Chart", proposedFileName(format),
                                                      ext.toUpper() + " (*." + ext + ")");
    // An empty path means the file dialog was cancelled; nothing is written or reported.
    if (!path.isEmpty()) exportTo(path, scale, format);
}

QString ChartViewerPane::proposedFileName(ChartExportFormat format) const {
    auto object = canvas_->model().object();
    if (!object) return {};
    // A chart's name may hold "/" or "..": as typed into the panel it would name another folder.
    std::set<std::string> used;
    return QString::fromStdString(ChartExporter::fileName(object->name, toString(format), used));
}

// Returns true only when the file has been written. Failures leave a message in the session's
// status, except for a missing chart, which is reported by exportAs() beforehand.
bool ChartViewerPane::exportTo(const QString& chosen, double scale, ChartExportFormat chosenFormat) {
    auto object = canvas_->model().object();
    if (!object) return false;
    std::string refusal;
    // The target decides both path and format. From here on its format is used and not the one
    // passed in, since the two need not agree.
    const auto target = ChartExporter::exportTarget(chosen.toStdString(), chosenFormat, &refusal);
    if (!target) {
        session_.statusMessage.set(refusal);
        return false;
    }
    const QString path = QString::fromStdString(target->path.string());
    const auto [w, h] = canvas_->model().exportSize();
    // Checked before the chart is rendered, so a size that is refused costs no drawing and no
    // memory.
    if (const auto why = ChartExporter::sizeRefusal(target->format, w, h, scale)) {
        session_.statusMessage.set(ChartExporter::notExported(object->name, *why));
        return false;
    }
    auto bytes = canvas_->model().exportData(target->format, scale);
    if (!bytes) {
        session_.statusMessage.set(std::string("Nothing to export."));
        return false;
    }
    // Writing reports its errors by throwing; they end here as a status message and do not escape
    // into Qt's event handling.
    try {
        Platform::writeFileAtomically(path.toStdString(), std::span<const std::uint8_t>(*bytes));
        // Names the file without its folder, to keep the status short.
        session_.statusMessage.set("Exported " + QFileInfo(path).fileName().toStdString());
        return true;
    } catch (const std::exception& e) {
        session_.statusMessage.set(std::string("Export failed: ") + e.what());
        return false;
    }
}

void ChartViewerPane::copyToClipboard() {
    // The chart as the viewer shows it: its visible series and zoom.
    canvas_->model().copy([](const auto& pdf, const auto& png) {
        auto bytes = [](const std::vector<std::uint8_t>& b) {
            // Copies the bytes, so the clipboard does not depend on the vectors after the call.
            return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
        };
        // Both formats go into one object, because a second setMimeData() would replace the first.
        // A format that could not be made is left out. The clipboard takes ownership, so it is not
        // deleted here.
        auto* mime = new QMimeData();
        if (pdf) mime->setData("application/pdf", bytes(*pdf));
        if (png) mime->setData("image/png", bytes(*png));
        QApplication::clipboard()->setMimeData(mime);
    });
}

}  // namespace FeatureCharts
