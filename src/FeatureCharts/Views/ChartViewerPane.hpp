#pragma once

// The chart viewer studio pane: a toolbar (the chart's kind and name, the zoom and pan modes, zoom in and
// out, Reset and the "Zoomed" badge, one chip per series to hide or show it), the
// canvas with a status line under it, and a side panel with the cell the last clicked mark was drawn from
// (revealed in the grid or taken as the what-if cell), the what-if panel (an input cell typed or taken from
// the sheet, a slider that drives it while the chart follows, its range and step, one-step buttons) and
// the export of the chart as shown: a chosen size, PNG at 1x, 2x or 3x, PDF, SVG and copy.

#include <string>
#include <vector>

#include <QCheckBox>
#include <QFrame>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "FeatureCharts/Views/ChartCanvasWidget.hpp"

namespace FeatureCharts {

class ChartViewerPane : public QWidget {
    Q_OBJECT
  public:
    explicit ChartViewerPane(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    ChartCanvasWidget& canvas() { return *canvas_; }
    QSlider& whatIfSlider() { return *slider_; }
    QLineEdit& whatIfCell() { return *cell_; }
    QWidget& seriesList() { return *series_; }
    QLabel& linkedText() { return *linked_; }
    // Exports the chart as shown at the export size to the file, by its extension (png, pdf or svg, any
    // case); a name without one gets the extension of `chosenFormat`, and any other extension writes
    // nothing and says why in the status. A PNG at `scale` pixels per point.
    bool exportTo(const QString& path, double scale = 2, ChartExportFormat chosenFormat = ChartExportFormat::png);
    // The name the save panel proposes: the chart's name made safe as one file name (no folder part), with
    // the format's extension; empty without a chart.
    QString proposedFileName(ChartExportFormat format) const;
    // The Export section's controls.
    QCheckBox& customSize() { return *customSize_; }
    QLineEdit& exportWidth() { return *exportWidth_; }
    QLineEdit& exportHeight() { return *exportHeight_; }
    QLabel& sizeText() { return *sizeText_; }
    QToolButton& pngMenu() { return *png_; }
    void copyToClipboard();

  protected:
    // The zoom buttons follow the canvas's size: a chart laid out too small for axes cannot zoom.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void chooseTarget();
    double sliderValue(int position) const;
    void commitRange();
    void showWhatIf();
    void showLinked();
    void showExport();
    void showToolbar();
    void exportAs(ChartExportFormat format, double scale);
    // Side by side where the studio has room for the chart column's least width and the panel, else
    // the panel under the canvas.
    void fitBody();
    // The chart, or in its place the empty state while the chosen chart is gone or none is chosen.
    void showChartOrEmpty();

    static constexpr int chartMinimumWidth = 320, sidePanelWidth = 264, stackedCanvasMinimumHeight = 220;

    DiduzUI::WorkbookSession& session_;
    ChartCanvasWidget* canvas_ = nullptr;
    QLabel *name_ = nullptr, *kindIcon_ = nullptr, *zoomed_ = nullptr, *status_ = nullptr;
    QToolButton *zoomMode_ = nullptr, *panMode_ = nullptr, *zoomIn_ = nullptr, *zoomOut_ = nullptr;
    QPushButton* reset_ = nullptr;
    QWidget *series_ = nullptr, *chips_ = nullptr;
    QLayout* seriesLayout_ = nullptr;
    std::vector<std::string> chipNames_;  // the names the chips were built with, to follow edits of the name cells
    QLineEdit* cell_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel *value_ = nullptr, *target_ = nullptr, *message_ = nullptr, *hint_ = nullptr, *linked_ = nullptr;
    QLineEdit *min_ = nullptr, *max_ = nullptr, *step_ = nullptr;
    QPushButton *reveal_ = nullptr, *useLinked_ = nullptr;
    QWidget* controls_ = nullptr;
    QCheckBox* customSize_ = nullptr;
    QLineEdit *exportWidth_ = nullptr, *exportHeight_ = nullptr;
    QWidget* customRow_ = nullptr;
    QLabel* sizeText_ = nullptr;
    QToolButton* png_ = nullptr;
    QScrollArea *bodyScroll_ = nullptr, *sideScroll_ = nullptr;
    QWidget *bodyContent_ = nullptr, *side_ = nullptr, *chartBox_ = nullptr;
    QBoxLayout* body_ = nullptr;
    QFrame* rule_ = nullptr;
    QWidget *toolbar_ = nullptr, *hairline_ = nullptr, *empty_ = nullptr;
    bool stacked_ = false;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureCharts
