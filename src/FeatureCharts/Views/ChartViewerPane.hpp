#pragma once

// The chart viewer studio pane: a bar (back to the sheet, the chart's name, zoom, export, copy), the
// canvas, and a side panel with the chart's series (each can be hidden) and the what-if panel, whose
// slider drives one input cell while the chart follows.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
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
    // Exports the chart at its object's size to the file, by its extension (png, pdf or svg).
    bool exportTo(const QString& path);
    void copyToClipboard();

  private:
    void refresh();
    void chooseTarget();
    double sliderValue(int position) const;

    DiduzUI::WorkbookSession& session_;
    ChartCanvasWidget* canvas_ = nullptr;
    QLabel* name_ = nullptr;
    QWidget* series_ = nullptr;
    QVBoxLayout* seriesLayout_ = nullptr;
    QLineEdit* cell_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* value_ = nullptr;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureCharts
