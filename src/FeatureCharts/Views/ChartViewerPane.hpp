#pragma once

// The chart viewer studio pane: a bar (back to the sheet, the chart's name, zoom, export, copy), the
// canvas, and a side panel with the chart's series (each can be hidden), the cell the last clicked mark was
// drawn from (revealed in the grid or taken as the what-if cell), and the what-if panel: an input cell typed
// or taken from the sheet, a slider that drives it while the chart follows, its range and step, and
// one-step buttons.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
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
    // Exports the chart at its object's size to the file, by its extension (png, pdf or svg).
    bool exportTo(const QString& path);
    void copyToClipboard();

  private:
    void refresh();
    void chooseTarget();
    double sliderValue(int position) const;
    void commitRange();
    void showWhatIf();
    void showLinked();

    DiduzUI::WorkbookSession& session_;
    ChartCanvasWidget* canvas_ = nullptr;
    QLabel* name_ = nullptr;
    QWidget* series_ = nullptr;
    QVBoxLayout* seriesLayout_ = nullptr;
    QLineEdit* cell_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel *value_ = nullptr, *target_ = nullptr, *message_ = nullptr, *hint_ = nullptr, *linked_ = nullptr;
    QLineEdit *min_ = nullptr, *max_ = nullptr, *step_ = nullptr;
    QPushButton *reveal_ = nullptr, *useLinked_ = nullptr;
    QWidget* controls_ = nullptr;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureCharts
