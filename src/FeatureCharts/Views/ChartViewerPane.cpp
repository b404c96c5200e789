#include "FeatureCharts/Views/ChartViewerPane.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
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
    auto* back = new QPushButton("Back to Vedur", this);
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
    sl->addWidget(new QLabel("WHAT-IF", side));
    auto* row = new QHBoxLayout();
    cell_ = new QLineEdit(side);
    cell_->setObjectName("chart-whatif-cell");
    cell_->setPlaceholderText("Input cell, e.g. B2");
    auto* use = new QPushButton("Use", side);
    row->addWidget(cell_);
    row->addWidget(use);
    sl->addLayout(row);
    slider_ = new QSlider(Qt::Horizontal, side);
    slider_->setObjectName("chart-whatif-slider");
    slider_->setRange(0, 1000);
    slider_->setEnabled(false);
    value_ = new QLabel(side);
    sl->addWidget(slider_);
    sl->addWidget(value_);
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
    connect(use, &QPushButton::clicked, this, [this] { chooseTarget(); });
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
    watches_.push_back(m.whatIf.observe([this](const auto& t) {
        value_->setText(t ? QString::fromStdString(ChartFormat::display(t->value, "")) : QString());
        slider_->setEnabled(t.has_value());
    }));
    refresh();
    canvas_->setFocus();
}

double ChartViewerPane::sliderValue(int position) const {
    const auto t = canvas_->model().whatIf.get();
    if (!t) return 0;
    return t->min + (t->max - t->min) * position / 1000.0;
}

void ChartViewerPane::chooseTarget() {
    auto parsed = DiduzCore::CellRef::fromA1(cell_->text().trimmed().remove('$').toStdString());
    const std::int64_t sheet = ChartsState::of(session_).viewerDiduz.get();
    if (!parsed || !canvas_->model().setWhatIfTarget(sheet, *parsed)) {
        session_.statusMessage.set(std::string("The what-if cell must hold a number."));
        return;
    }
    const auto t = *canvas_->model().whatIf.get();
    const QSignalBlocker block(slider_);
    slider_->setValue(static_cast<int>(std::lround((t.value - t.min) / (t.max - t.min) * 1000)));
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
