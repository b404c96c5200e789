#pragma once

// The dependency-graph pane: the precedents and dependents of one cell as a zoomable, scrollable diagram
// drawn by the shared cairo renderer, walked with the pointer and the keyboard. Main thread.
//
// The wheel filter is a child of the pane, installed on the application only while the pane is shown and
// removed in hideEvent and with the pane, so a pane destroyed without being hidden leaves nothing behind.

#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Formula/DependencyModel.hpp"

class QLabel;
class QVBoxLayout;

namespace FeatureAudit {

class DependencyCanvas;

class DependencyPane : public QWidget {
    Q_OBJECT
  public:
    explicit DependencyPane(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    ~DependencyPane() override;

    DependencyModel& model() { return model_; }
    DependencyCanvas* canvas() const { return canvas_; }
    bool wheelFilterInstalled() const { return wheelInstalled_; }
    // Re-reads the session (root, trace) and rebuilds the pane.
    void refresh();

    void select(const Audit::DependencyNode& node);
    void reroot(const Audit::DependencyNode& node);
    void showInSheet(const Audit::DependencyNode& node);
    void useActiveCell();
    // Handles a wheel event over the canvas (the filter calls this); true when consumed.
    bool wheel(class QWheelEvent* event);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void rebuild();
    QWidget* toolbar();
    QWidget* detailStrip();
    QWidget* legend();
    std::string rootLabel() const;
    bool activeIsRoot() const;
    // Shows the model's scale in the toolbar's zoom percentage; called after every change of the scale.
    void showScale();

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    DependencyModel model_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> body_;
    QPointer<DependencyCanvas> canvas_;
    QPointer<QLabel> zoom_;
    QObject* wheelFilter_ = nullptr;
    bool wheelInstalled_ = false;
    bool calculating_ = false;
    std::size_t shownNodes_ = 0;
    // The canvas's size as last laid out: a canvas made anew has no size of its own until it is laid out.
    Size viewSize_{};
    DiduzUI::Subscription sessionWatch_, modelWatch_;
    bool rebuildQueued_ = false;
    // Where the traced cell is, kept up by the engine's structural edits (rows and columns inserted, deleted
    // or moved before it) so that the trace follows its cell; the pane takes a move up at its next refresh.
    struct TracedCell {
        std::int64_t sheet = 0;
        DiduzCore::CellRef cell{0, 0};
        DiduzCore::CellRef traced{0, 0};  // the model's root when the pane last looked: a root chosen since wins
        bool moved = false;
    };
    std::shared_ptr<TracedCell> traced_ = std::make_shared<TracedCell>();
    std::string observerKey_;
    friend class DependencyCanvas;
};

class DependencyCanvas : public QWidget {
    Q_OBJECT
  public:
    DependencyCanvas(DependencyPane& pane, QWidget* parent);
    Size viewSize() const { return Size{static_cast<double>(width()), static_cast<double>(height())}; }
    bool hovering() const { return hovering_; }
    // The picture of the graph at the widget's size (tests, screenshots).
    QImage render() const;
    // The graph shown and where its nodes are drawn; selects a node as a click on it does.
    const DependencyModel& model() const;
    void choose(const Audit::DependencyNode& node);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    DependencyPane& pane_;
    std::optional<QPointF> press_;
    std::optional<Size> dragStart_;
    bool dragging_ = false;
    bool hovering_ = false;
};

}  // namespace FeatureAudit
