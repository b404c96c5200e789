#pragma once

// The grid canvas on the desktop: a QWidget that keeps a backing image, lets the shared cairo painter
// draw the dirty region of the grid into it, and shows it, with a scroll bar on each axis over the
// model's scroll range. A scroll by a few rows moves the image's pixels and paints only the strip
// that came into view. Mouse, wheel and keys go to the Qt-free models
// (GridInteraction, GridCommands), which change the session; the session's invalidation comes back as
// a dirty region.
//
// Main thread only. Accessibility: the widget is the "grid" element, named by its accessible name.

#include <memory>

#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "DiduzUI/Design/Color.hpp"
#include "DiduzUI/Grid/GridAccessibilityChanges.hpp"
#include "DiduzUI/Grid/GridCommands.hpp"
#include "DiduzUI/Grid/GridRenderer.hpp"
#include "DiduzUI/Grid/InCellEditor.hpp"
#include "DiduzUI/Views/FrameCoalescer.hpp"

namespace DiduzUI {

// The in-cell editor's text field: its editing keys go to the editor model. Tab and Shift+Tab commit
// the entry instead of moving the keyboard to the next control.
class CellEditorField : public QLineEdit {
    Q_OBJECT
  public:
    CellEditorField(InCellEditor& editor, QWidget* parent) : QLineEdit(parent), editor_(editor) {}
    std::function<void()> onFocusGrid;
    // Asked first for every key (the window's completion list): true when it used the key.
    std::function<bool(QKeyEvent*)> completionKeys;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

  private:
    InCellEditor& editor_;
};

class GridWidget : public QWidget {
    Q_OBJECT
  public:
    explicit GridWidget(std::shared_ptr<WorkbookSession> session, QWidget* parent = nullptr);
    ~GridWidget() override;

    GridModel& model() { return *model_; }
    GridRenderer& renderer() { return *renderer_; }
    GridCommands& commands() { return *commands_; }
    GridInteraction& interaction() { return *interaction_; }
    CellEditorField& editorField() { return *editor_; }
    GridAccessibilityChanges& accessibilityChanges() { return axChanges_; }
    // Opens the active cell's context menu below the cell, without waiting for it (assistive
    // technologies ask for it); false while a cell is edited (no menu then) or the cell is off screen.
    bool showActiveCellMenu();
    // Painted pixels since the last full repaint (for tests of partial repaints).
    std::int64_t paintedPixels() const { return paintedPixels_; }
    // The last painted image, in device pixels: `pixelRatio()` pixels a side for each of the widget's.
    const QImage& backing() const { return backing_; }
    int pixelRatio() const { return ratio_; }
    // The scroll bars along the bottom and the trailing edge, with the model's scroll ranges.
    QScrollBar& horizontalBar() { return *hbar_; }
    QScrollBar& verticalBar() { return *vbar_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    // Tab and Shift+Tab move the cell cursor: the grid keeps the keyboard.
    bool focusNextPrevChild(bool) override { return false; }

  private:
    void installLinkOpener();
    void installTextPrompt();
    QMenu* cellMenu(double x, double y);
    // Pops up the values of the active cell's list validation below its button and waits for a choice;
    // false when the cell offers no list (or a cell is being edited).
    bool openDropdown(bool fromKeyboard);
    // The cursor of the place under the pointer with these modifiers (Ctrl over a link: a pointing hand).
    void updateCursor(Qt::KeyboardModifiers modifiers);
    void onDirty(const Rect& region);
    void ensureBacking();
    void renderInto(const QRect& region);
    void syncEditor();
    // Takes the display scale of the screen the widget is on.
    void followScreen();
    void positionEditor();
    void updateScrollBars();
    void placeScrollBars();

    std::unique_ptr<GridModel> model_;
    std::unique_ptr<GridRenderer> renderer_;
    std::unique_ptr<GridInteraction> interaction_;
    std::unique_ptr<GridCommands> commands_;
    std::unique_ptr<InCellEditor> editorModel_;
    CellEditorField* editor_ = nullptr;  // a child widget, owned by Qt
    QScrollBar* hbar_ = nullptr;         // children too
    QScrollBar* vbar_ = nullptr;
    bool syncingBars_ = false;           // the bars follow the model: no scroll back
    Subscription sessionListener_;
    GridAccessibilityChanges axChanges_;
    QImage backing_;
    int ratio_ = 1;    // device pixels per widget pixel in `backing_`
    Appearance backingAppearance_{};  // the appearance `backing_` was drawn in
    QRegion pending_;  // dirty in the backing image, not yet rendered (widget pixels)
    // A command's changes (an API client's writes) are shown once a frame: the dirty region grows
    // meanwhile, and the editor and the accessibility notices follow with the same run.
    QRegion deferred_;
    FrameCoalescer* commandFrames_ = nullptr;  // a child
    bool deferredListener_ = false;
    void showDeferred();
    QTimer autoscroll_;
    std::int64_t paintedPixels_ = 0;
};

}  // namespace DiduzUI
