#pragma once

// The shared controls of the window chrome on the desktop: colours and fonts from the design tokens,
// the symbols the chrome draws itself, the icon-only tool button, a tab strip of panes, the resize
// handle of a panel, and the hairline. They draw exactly the values of the Qt-free control models
// (ChromeButtonLook, PaneTabStrip, SplitHandle) and report the user's actions back to them.
//
// Fonts are the pinned Liberation faces, so that pictures of the window look alike on every machine.
//
// Main thread only.

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include "DiduzUI/Chrome/ChromeButtons.hpp"
#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Chrome/PaneTabs.hpp"
#include "DiduzUI/Chrome/SplitHandle.hpp"
#include "DiduzUI/Design/Color.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Tokens.hpp"

class QResizeEvent;
class QScrollArea;

namespace DiduzUI {

// A token's colour in `appearance`, by default the one the windows draw in now.
QColor chromeColor(const DynamicColor& color, Appearance appearance = drawingAppearance());
QColor chromeColor(const Color& color);
QFont chromeFont(const ZELK::FontSpec& spec);
QFont chromeFont(ZELK::TextStyle style, double scale);

// Draws a symbol of the chrome into `box`: the few that the window shell uses are drawn as strokes
// ("xmark", "checkmark", "chevron.up", "chevron.down", "function", "paintbrush", "exclamationmark.triangle.fill",
// "tablecells", "square.on.square", "tag"); then the icon theme's picture; a symbol the theme lacks is
// drawn in strokes as well, so every symbol name the views use draws. False when nothing was drawn.
bool paintSymbol(class QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight = 1.4);

// paintSymbol, with the further symbols that the window's bars and panels draw themselves (the activity
// and save states, the navigator's rows and sections, the bars' menus) in the given colour.
bool paintChromeSymbol(class QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight = 1.4);

// Fills a chrome button's rounded face in `r` with `look`'s fill and, where `look` has one, draws its
// outline inside that face.
void paintChromeButtonFace(class QPainter& p, const QRectF& r, const ChromeButtonLook& look);

// The symbol as an icon of `size` points for the toolkit's own buttons.
QIcon chromeIcon(std::string_view symbol, const QColor& color, int size = 14);

// An icon-only (or text) button in the chrome button style; its label is the tooltip and the
// accessible name, and a toggle reports "On" or "Off" as its accessible description.
class ChromeToolButton : public QAbstractButton {
    Q_OBJECT
  public:
    ChromeToolButton(ToolButton model, double scale, QWidget* parent = nullptr);
    void setModel(ToolButton model);
    const ToolButton& model() const { return model_; }
    // A text face in place of the symbol (the "fx" of the function browser button).
    void setFace(QString text, QFont font);
    void setButtonStyle(ChromeButtonStyle style) { style_ = style; updateGeometry(); update(); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    ToolButton model_;
    ChromeButtonStyle style_;
    ChromeEnvironment env_;
    QString face_;
    QFont faceFont_;
    bool hover_ = false;
};

// The tab strip of a panel header: one button per tab, identified "<prefix>-<id>", each at its own
// size in a row that scrolls sideways (without scroll bars) when the strip is narrower, kept scrolled to
// the selected tab, its ends fading out; an end beyond which tabs lie shows a chevron that scrolls one
// tab that way.
class PaneTabStripView : public QWidget {
    Q_OBJECT
  public:
    PaneTabStripView(double scale, QWidget* parent = nullptr);
    void setStrip(PaneTabStrip strip);
    const PaneTabStrip& strip() const { return strip_; }
    // The colour the ends fade into: the surface the strip lies on (the panel's, by default).
    void setSurface(DynamicColor surface);
    // The scrolled area, for tests: its horizontal scroll bar's value is the scroll position.
    QScrollArea& scrollArea() { return *scroll_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    void scrollToSelection();
    void fitTitles();
    // The chevrons at the ends: each shown while tabs lie beyond its end, a click scrolling one tab.
    void showChevrons();
    void stepTabs(int direction);
    int chevronWidth() const;
    PaneTabStrip strip_;
    double scale_;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QWidget* fade_ = nullptr;
    QAbstractButton* earlier_ = nullptr;
    QAbstractButton* later_ = nullptr;
};

// The resize handle between a panel and the grid: a 5-point strip with a hairline that thickens while
// hovered, focused or dragged. Drags, double-clicks and arrow keys go to the handle model.
class SplitHandleView : public QWidget {
    Q_OBJECT
  public:
    SplitHandleView(SplitHandle::Edge edge, std::string label, DynamicColor background, std::function<void(double)> set,
                    QWidget* parent = nullptr);
    void update(double value, ZELK::ClosedRange range, double ideal);
    SplitHandle& model() { return model_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    SplitHandle model_;
    DynamicColor background_;
    QPointF pressAt_;
    bool pressed_ = false;
};

// The keyboard focus ring of the controls inside `container` that ask for one (`setFocusRing`): while such
// a control has the keyboard focus (not when a click gave it), a ring 2 points wide in the focus-ring colour whose rounded rectangle
// lies 1 point outside the control. It is painted above the container's children, so that it may reach
// past the control's own edge, and never takes a click.
class FocusRingOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit FocusRingOverlay(QWidget& container);
    // The control's corner radius; the ring's is one point more.
    static void setFocusRing(QWidget& control, double radius);
    // The control whose ring is shown, or null.
    QWidget* ringed() const { return ringed_.data(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(QWidget* focused);
    QWidget& container_;
    QPointer<QWidget> ringed_;
};

// The focus ring around `control` (a rectangle in the painter's coordinates) of corner radius `radius`: 2
// points wide in the focus-ring colour, its outer edge 1 point outside the control, its corners one point
// rounder.
void paintFocusRing(class QPainter& p, const QRectF& control, double radius);

// A key name drawn as a keyboard key: the text in captionStrong at `scale` on a rounded key face. The
// face's size is the text's plus fixed insets; `keyCapSize` measures it, `paintKeyCap` draws it with its
// top left corner at `at`.
QSizeF keyCapSize(const QString& text, double scale);
void paintKeyCap(class QPainter& p, QPointF at, const QString& text, double scale);

// Fills the widget with a token colour (the panels' surfaces).
void fillBackground(QWidget& widget, const DynamicColor& color);

}  // namespace DiduzUI
