#pragma once

// A result chart on screen: the spec drawn by the chart renderer through cairo into the widget's image,
// with literal data only (no workbook), in the result theme of the window's appearance. Redraws when the
// spec changes by value. Also the theme rule and an off-screen PNG of a spec (screenshots, tests).

#include <optional>
#include <vector>

#include <QWidget>

#include "DiduzCharts/Model/ChartSpec.hpp"

namespace AnalysisKit {

namespace ResultChartTheme {
DiduzCharts::ChartTheme theme(bool dark, const DiduzCharts::ChartTheme& base);
}

class ChartHostView : public QWidget {
    Q_OBJECT
  public:
    explicit ChartHostView(QWidget* parent = nullptr);
    void setSpec(std::optional<DiduzCharts::ChartSpec> spec);
    const std::optional<DiduzCharts::ChartSpec>& spec() const { return spec_; }
    std::int64_t drawCount() const { return draws_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    std::optional<DiduzCharts::ChartSpec> spec_;
    std::int64_t draws_ = 0;
};

}  // namespace AnalysisKit
