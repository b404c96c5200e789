#include "FeatureCharts/Views/ChartViewerPane.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>

#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Render/ChartExporter.hpp"
#include "Platform/AtomicFile.hpp"

namespace FeatureCharts {

ChartViewerPane::ChartViewerPane(DiduzUI::WorkbookSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("chart-viewer");
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    auto* back = new QPushButton("Back to Sheet", this);
    name_ = new QLabel(this);
    name_->setObjectName("chart-viewer-title");
    auto* zoomIn = new QPushButton("Zoom In", this);
    auto* zoomOut = new QPushButton("Zoom Out", this);
    auto* reset = new QPushButton("Actual Size", this);
    auto* exportButton = new QPushButton("Export\u2026", this);
    auto* copy = new QPushButton("Copy", this);
    for (QWidget* w : std::initializer_list<QWidget*>{back, name_, zoomIn, zoomOut, reset, exportButton, copy}) bar->addWidget(w);
    bar->insertStretch(2);
    column->addLayout(bar);
    auto* body = new QHBoxLayout();
    canvas_ = new ChartCanvasWidget(session, this);
    body->addWidget(canvas_, 1);
    auto* side = new QWidget(this);
    side->setObjectName("chart-viewer-side");
    side->setFixedWidth(240);
    auto* sl = new QVBoxLayout(side);
    sl->addWidget(new QLabel("SERIES", side));
    series_ = new QWidget(side);
    seriesLayout_ = new QVBoxLayout(series_);
    seriesLayout_->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(series_);
    sl->addSpacing(12);
    sl->addWidget(new QLabel("LINKED SELECTION", side));
    linked_ = new QLabel("Click a point, bar or slice to select the cell it was drawn from.", side);
    linked_->setObjectName("chart-viewer-linked");
    linked_->setWordWrap(true);
    sl->addWidget(linked_);
    auto* linkRow = new QHBoxLayout();
    reveal_ = new QPushButton("Reveal", side);
    reveal_->setObjectName("chart-viewer-reveal");
    useLinked_ = new QPushButton("Use for What-If", side);
    useLinked_->setObjectName("chart-viewer-use-linked");
    linkRow->addWidget(reveal_);
    linkRow->addWidget(useLinked_);
    sl->addLayout(linkRow);
    sl->addSpacing(12);
    sl->addWidget(new QLabel("WHAT-IF", side));
    auto* row = new QHBoxLayout();
    cell_ = new QLineEdit(side);
    cell_->setObjectName("chart-whatif-cell");
    cell_->setPlaceholderText("Input cell, e.g. H2");
    cell_->setAccessibleName("What-if input cell");
    auto* use = new QPushButton("Use", side);
    use->setObjectName("chart-whatif-use-active");
    use->setToolTip("Use the active cell of the sheet");
    use->setAccessibleName("Use the active cell of the sheet");
    row->addWidget(cell_);
    row->addWidget(use);
    sl->addLayout(row);
    message_ = new QLabel(side);
    message_->setObjectName("chart-whatif-message");
    message_->setWordWrap(true);
    message_->setStyleSheet("color: #b26b00;");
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
    targetRow->addWidget(target_);
    targetRow->addStretch();
    targetRow->addWidget(value_);
    cl->addLayout(targetRow);
    slider_ = new QSlider(Qt::Horizontal, controls_);
    slider_->setObjectName("chart-whatif-slider");
    slider_->setAccessibleName("What-if value");
    slider_->setRange(0, 1000);
    cl->addWidget(slider_);
    auto* rangeRow = new QGridLayout();
    rangeRow->setVerticalSpacing(2);
    int slot = 0;
    for (auto [field, name, id, caption] : {std::tuple{&min_, "Minimum", "chart-whatif-min", "Min"},
                                            std::tuple{&max_, "Maximum", "chart-whatif-max", "Max"},
                                            std::tuple{&step_, "Step", "chart-whatif-step", "Step"}}) {
        auto* label = new QLabel(caption, controls_);
        QFont captionFont = label->font();
        captionFont.setPointSizeF(captionFont.pointSizeF() * 0.8);
        label->setFont(captionFont);
        label->setStyleSheet("color: #8a8a8e;");
        rangeRow->addWidget(label, 0, slot);
        *field = new QLineEdit(controls_);
        (*field)->setObjectName(id);
        (*field)->setPlaceholderText(name);
        (*field)->setAccessibleName(name);
        (*field)->setAlignment(Qt::AlignRight);
        rangeRow->addWidget(*field, 1, slot++);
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
    foot->setMinimumHeight(QFontMetrics(small).lineSpacing() * 3);
    cl->addWidget(foot);
    sl->addWidget(controls_);
    connect(down, &QPushButton::clicked, this, [this] { canvas_->model().stepWhatIf(-1); });
    connect(up, &QPushButton::clicked, this, [this] { canvas_->model().stepWhatIf(1); });
    connect(clear, &QPushButton::clicked, this, [this] {
        canvas_->model().clearWhatIf();
        cell_->clear();
    });
    connect(use, &QPushButton::clicked, this, [this] {
        if (canvas_->model().useActiveCellForWhatIf()) cell_->setText(QString::fromStdString(canvas_->model().whatIfTargetText()));
    });
    connect(reveal_, &QPushButton::clicked, this, [this] { canvas_->model().revealLinked(); });
    connect(useLinked_, &QPushButton::clicked, this, [this] {
        const auto l = canvas_->model().linked.get();
        if (l && canvas_->model().setWhatIfTarget(l->diduzIndex, l->cell.cell))
            cell_->setText(QString::fromStdString(canvas_->model().whatIfTargetText()));
    });
    sl->addStretch();
    body->addWidget(side);
    column->addLayout(body, 1);

    ChartViewerModel& m = canvas_->model();
    connect(back, &QPushButton::clicked, this, [this] { session_.studioPane.set(std::nullopt); });
    auto zoomAtCentre = [this](double f) {
        canvas_->model().zoomBy(f, {canvas_->width() / 2.0, canvas_->height() / 2.0}, {double(canvas_->width()), double(canvas_->height())});
    };
    connect(zoomIn, &QPushButton::clicked, this, [zoomAtCentre] { zoomAtCentre(1.25); });
    connect(zoomOut, &QPushButton::clicked, this, [zoomAtCentre] { zoomAtCentre(0.8); });
    connect(reset, &QPushButton::clicked, this, [this] { canvas_->model().resetView(); });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Export Chart", name_->text() + ".png", "PNG (*.png);;PDF (*.pdf);;SVG (*.svg)");
        if (!path.isEmpty()) exportTo(path);
    });
    connect(copy, &QPushButton::clicked, this, [this] { copyToClipboard(); });
    connect(cell_, &QLineEdit::returnPressed, this, [this] { chooseTarget(); });
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (slider_->isSliderDown()) canvas_->model().dragWhatIf(sliderValue(v));
        else {
            canvas_->model().endWhatIfDrag();
            canvas_->model().setWhatIfValue(sliderValue(v));
        }
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] { canvas_->model().endWhatIfDrag(); });
    auto again = [this](const auto&) { refresh(); };
    watches_.push_back(ChartsState::of(session).viewerObjectID.observe(again));
    watches_.push_back(m.hiddenSeries.observe(again));
    watches_.push_back(m.whatIf.observe([this](const auto&) { showWhatIf(); }));
    watches_.push_back(m.whatIfMessage.observe([this](const auto&) { showWhatIf(); }));
    watches_.push_back(m.linked.observe([this](const auto&) { showLinked(); }));
    refresh();
    showWhatIf();
    showLinked();
    canvas_->setFocus();
}

namespace {

// The slider's ends: never an empty range.
std::pair<double, double> sliderEnds(const WhatIfTarget& t) {
    const double lo = std::min(t.min, t.max), hi = std::max(t.min, t.max);
    return {lo, hi > lo ? hi : lo + 1};
}

QString number(double v) { return QString::number(v, 'g', 8); }

}  // namespace

double ChartViewerPane::sliderValue(int position) const {
    const auto t = canvas_->model().whatIf.get();
    if (!t) return 0;
    const auto [lo, hi] = sliderEnds(*t);
    return lo + (hi - lo) * position / 1000.0;
}

void ChartViewerPane::chooseTarget() {
    if (canvas_->model().setWhatIfTarget(cell_->text().toStdString()))
        cell_->setText(QString::fromStdString(canvas_->model().whatIfTargetText()));
}

void ChartViewerPane::commitRange() {
    const auto t = canvas_->model().whatIf.get();
    if (!t) return;
    auto read = [](QLineEdit* f, double was) {
        const auto v = ViewerNumber::parse(f->text().toStdString());
        return v ? *v : was;
    };
    canvas_->model().setWhatIfRange(read(min_, t->min), read(max_, t->max), read(step_, t->step));
    showWhatIf();
}

void ChartViewerPane::showWhatIf() {
    const auto& m = canvas_->model();
    const auto t = m.whatIf.get();
    const auto& message = m.whatIfMessage.get();
    message_->setVisible(message.has_value());
    message_->setText(message ? QString::fromStdString(*message) : QString());
    hint_->setVisible(!t);
    controls_->setVisible(t.has_value());
    if (!t) return;
    target_->setText(QString::fromStdString(m.whatIfTargetText()));
    value_->setText(number(t->value));
    for (auto [field, v] : {std::pair{min_, t->min}, std::pair{max_, t->max}, std::pair{step_, t->step}}) {
        const auto typed = ViewerNumber::parse(field->text().toStdString());
        if (!field->hasFocus() || typed != std::optional(v)) field->setText(number(v));
    }
    if (!slider_->isSliderDown()) {
        const auto [lo, hi] = sliderEnds(*t);
        const QSignalBlocker block(slider_);
        slider_->setValue(static_cast<int>(std::lround((std::clamp(t->value, lo, hi) - lo) / (hi - lo) * 1000)));
    }
}

void ChartViewerPane::showLinked() {
    const auto l = canvas_->model().linked.get();
    linked_->setText(l ? QString::fromStdString(l->text()) : "Click a point, bar or slice to select the cell it was drawn from.");
    reveal_->setVisible(l.has_value());
    useLinked_->setVisible(l.has_value());
}

void ChartViewerPane::refresh() {
    auto object = canvas_->model().object();
    name_->setText(object ? QString::fromStdString(object->name) : QString());
    while (auto* item = seriesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto chart = canvas_->model().chart();
    if (!chart) return;
    const auto& hidden = canvas_->model().hiddenSeries.get();
    for (std::size_t i = 0; i < chart->spec.series.size(); ++i) {
        std::string label = chart->spec.series[i].name.empty() ? "Series " + std::to_string(i + 1) : chart->spec.series[i].name;
        auto* box = new QCheckBox(QString::fromStdString(label), series_);
        box->setObjectName(QString("chart-viewer-series-%1").arg(i));
        box->setChecked(!hidden.contains(static_cast<std::int64_t>(i)));
        connect(box, &QCheckBox::toggled, this, [this, i](bool) {
            QMetaObject::invokeMethod(this, [this, i] { canvas_->model().toggleSeries(static_cast<std::int64_t>(i)); }, Qt::QueuedConnection);
        });
        seriesLayout_->addWidget(box);
    }
}

bool ChartViewerPane::exportTo(const QString& path) {
    auto object = canvas_->model().object();
    const auto format = exportFormatFromString(QFileInfo(path).suffix().toLower().toStdString());
    if (!object || !format) return false;
    auto bytes = ChartExporter::objectData(session_, *object, *format, 2);
    if (!bytes) {
        session_.statusMessage.set(std::string("Nothing to export."));
        return false;
    }
    try {
        Platform::writeFileAtomically(path.toStdString(), std::span<const std::uint8_t>(*bytes));
        session_.statusMessage.set("Exported " + QFileInfo(path).fileName().toStdString());
        return true;
    } catch (const std::exception& e) {
        session_.statusMessage.set(std::string("Export failed: ") + e.what());
        return false;
    }
}

void ChartViewerPane::copyToClipboard() {
    auto object = canvas_->model().object();
    if (!object) return;
    auto pdf = ChartExporter::objectData(session_, *object, ChartExportFormat::pdf, 1);
    auto png = ChartExporter::objectData(session_, *object, ChartExportFormat::png, 2);
    if (!pdf && !png) return;
    auto* mime = new QMimeData();
    if (pdf) mime->setData("application/pdf", QByteArray(reinterpret_cast<const char*>(pdf->data()), static_cast<qsizetype>(pdf->size())));
    if (png) mime->setData("image/png", QByteArray(reinterpret_cast<const char*>(png->data()), static_cast<qsizetype>(png->size())));
    QApplication::clipboard()->setMimeData(mime);
    session_.statusMessage.set(std::string("Chart copied"));
}

}  // namespace FeatureCharts
