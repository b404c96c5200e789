#pragma once

// The command palette on the desktop: a widget laid over the whole window content that dims it, holds
// the search panel with its field, the ranked rows with their matched characters emphasised, and the
// footer. Keys of the field (Return, arrows, Escape), clicks on rows and on the backdrop go to the
// Qt-free CommandPaletteController; the widget only draws what CommandPaletteLayout measured.
//
// Main thread only. The owner removes the widget after `onClosed` (it is not deleted here).

#include <functional>
#include <memory>

#include <QLineEdit>
#include <QWidget>

#include "DiduzUI/Bars/CommandPaletteLayout.hpp"
#include "DiduzUI/Design/Color.hpp"

namespace DiduzUI {

class CommandPaletteView : public QWidget {
    Q_OBJECT
  public:
    // `host` must outlive the view. `onClosed` runs once, on every closing path, before an item runs.
    CommandPaletteView(WorkbookSession& session, PaletteHost& host, std::function<void()> onClosed,
                       double scale = 1.0, QWidget* parent = nullptr);
    ~CommandPaletteView() override;

    CommandPaletteController& controller() { return *controller_; }
    QLineEdit& field() { return *field_; }
    void setAppearance(Appearance appearance);
    // Rectangles in widget coordinates, for tests and for the accessible rows.
    QRectF panelRect() const;
    QRectF rowRect(std::int64_t index) const;
    QRectF listRect() const;
    // The header's "esc" key cap.
    QRectF escapeCapRect() const;
    double scrollOffset() const { return offset_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void relayout();
    void paintRows(class QPainter& p, const QRectF& list);
    QColor color(const DynamicColor& c) const;

    std::unique_ptr<CommandPaletteController> controller_;
    QLineEdit* field_ = nullptr;
    PaletteGeometry geometry_;
    double scale_ = 1.0;
    double offset_ = 0;
    Appearance appearance_ = Appearance::aqua;
    Subscription selectionWatch_, resultsWatch_;
};

}  // namespace DiduzUI
