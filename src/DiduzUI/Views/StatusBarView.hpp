#pragma once

// The bottom row of a workbook window: from left to right the mode (or the calculation's progress) and
// the latest status message, the selection figures (or "Summarizing selection…" while they are being
// worked out), and the zoom control. Each part is its own element for assistive technologies inside
// the "Status bar" container. Clicking the figures opens a menu that copies one of them; the zoom
// buttons step through the presets and the zoom menu picks one, all through the grid's own zoom.
//
// What is shown is read from the session and the chrome's summary model on refresh(); the bar keeps no
// state of its own. Main thread only.

#include <functional>

#include <QWidget>

class QMenu;

namespace DiduzUI {

class ChromeToolButton;
class GridModel;
class WorkbookSession;

class StatusBarView : public QWidget {
    Q_OBJECT
  public:
    // `grid` gives the grid whose zoom the control sets, or null once the window is closing.
    StatusBarView(WorkbookSession& session, double scale, std::function<GridModel*()> grid, QWidget* parent = nullptr);

    // Reads the session again and lays the parts out.
    void refresh();
    // Steps the zoom to the next preset up (step > 0) or down; nothing without a preset or a grid.
    void stepZoom(int step);
    void setZoom(double zoom);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void relayout();
    int scaled(double points) const;

    WorkbookSession& session_;
    double scale_;
    std::function<GridModel*()> grid_;
    class ModePart* mode_ = nullptr;
    class MessagePart* message_ = nullptr;
    class PendingPart* pending_ = nullptr;
    class FiguresPart* figures_ = nullptr;
    ChromeToolButton* zoomOut_ = nullptr;
    class ZoomMenuPart* zoomMenu_ = nullptr;
    ChromeToolButton* zoomIn_ = nullptr;
};

}  // namespace DiduzUI
