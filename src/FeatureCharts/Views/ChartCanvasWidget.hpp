#pragma once

// The viewer's chart canvas: the frame of the session's viewer model at the widget's size and pixel
// ratio, with zoom (wheel, pinch, + and -, a rectangle dragged in zoom mode), pan (a drag in pan mode or
// with Alt held), 0 or a double click to reset, arrow keys that move a focus ring between data points
// (Escape drops it), a click (or Return on the focused point) that links the mark's source cell, and the
// inspection overlay: guide lines through the point under the pointer or the focus, rings round it and
// the marks aligned with it, and its tooltip. Its accessible value is the chart's description followed by
// the tooltip of the point inspected, if any.

#include <optional>

#include <QWidget>

#include "FeatureCharts/Viewer/ChartViewerModel.hpp"

namespace FeatureCharts {

class ChartCanvasWidget : public QWidget {
    Q_OBJECT
  public:
    ChartCanvasWidget(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    ~ChartCanvasWidget() override;
    // The tooltip shown now (empty without one) and the description read to assistive technology.
    QString tooltipText() const;
    QString description() const;
    ChartViewerModel& model() { return model_; }
    // What a click does: a series' legend entry shows or hides it; otherwise the cell of the mark the
    // tooltip finds within 16 points is linked (true when one was).
    bool linkAt(QPointF at);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    DiduzCharts::Size size() const { return {double(width()), double(height())}; }
    // The pointer, else the point the grid's chart preview hovers; the tooltip that point (or the focus) shows.
    std::optional<DiduzCharts::Point> inspectPoint() const;
    std::optional<ChartTooltip> tooltip(const ChartViewerModel::Frame& frame) const;
    void updateHover(QPointF at);
    // Tells assistive technology that the accessible value changed.
    void announceValue();

    DiduzUI::WorkbookSession& session_;
    ChartViewerModel& model_;
    std::vector<DiduzUI::Subscription> watches_;
    std::optional<QPointF> dragFrom_, pressAt_, dragCurrent_;
    bool dragIsPan_ = false, dragMoved_ = false;
    QString tooltip_;
};

}  // namespace FeatureCharts
