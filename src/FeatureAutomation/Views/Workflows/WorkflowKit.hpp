#pragma once

// What the workflow editor's widgets share: colours of the design tokens, texts as Qt strings, the
// small capsule label, section headings, hairlines, and the commit field, a one-line editor that hands
// its text over on Return and when it loses focus (and never while the user types). Main thread.

#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include <QColor>

#include "DiduzAutomation/Model/StepKind.hpp"
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QString>
#include <QTextLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleElement.hpp"

class QAction;
class QMenu;

namespace FeatureAutomation::WorkflowKit {

QColor color(const DiduzUI::ZELK::Token& token, double opacity = 1);
// The colour of a step category, on the cards and in the inspector.
QColor categoryTint(DiduzAutomation::StepCategory category);
QString qs(const std::string& text);
std::string str(const QString& text);
// A title as a menu, a menu item or a button shows it: an "&" stays itself and marks no shortcut key.
QString menuText(const std::string& text);
// Adds a section heading to the menu. The heading shows its title as written, and assistive technologies
// read it so: an "&" in it is no shortcut mark there either.
QAction* addHeading(QMenu* menu, const std::string& title);
// A colour as a style-sheet value: "rgba(r, g, b, a)".
QString css(const DiduzUI::ZELK::Token& token, double opacity = 1);

// A group of controls that a screen reader meets as one element named by its accessible name, its
// controls reachable inside it (the schedule's kind picker, a parameter's card).
class AccessibleGroup final : public DiduzUI::AccessibleElement {
  public:
    explicit AccessibleGroup(QWidget* parent = nullptr);
    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    bool accessibleContainer() const override { return true; }
    bool accessibleSelectable() const override { return false; }
    QStringList accessibleActions() const override { return {}; }
};

QLabel* chip(const std::string& text, const DiduzUI::ZELK::Token& tint, bool filled, QWidget* parent = nullptr);
QLabel* heading(const std::string& text, QWidget* parent = nullptr);
// A symbol in the tint at `points` size: a step kind's own picture, else the chrome's where it draws that
// symbol, else the icon theme's; a null pixmap when none has it.
QPixmap symbolPixmap(std::string_view symbol, const DiduzUI::ZELK::Token& tint, int points);
// The square tile of the sheets' headers: the symbol in the tint at 0.46 of the size, on the tint at
// 14 % opacity with corners of 0.27 of the size.
QLabel* iconTile(std::string_view symbol, const DiduzUI::ZELK::Token& tint, int size, QWidget* parent = nullptr);
// The same tile painted into `box` (a square) in any colour, the symbol in medium weight; false when no
// picture of the symbol was found (the tile is painted all the same).
bool paintIconTile(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& tint);
QFrame* hairline(bool vertical, QWidget* parent = nullptr);
QLabel* label(const std::string& text, double points, const DiduzUI::ZELK::Token& tint, bool bold = false,
              QWidget* parent = nullptr);

// A chip whose symbol is drawn before its text; the text stays the label's own, for assistive
// technologies and for the style sheet that colours it (which leaves room for the symbol at its left).
class SymbolChip : public QLabel {
  public:
    using QLabel::QLabel;
    void setSymbol(QPixmap symbol);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap symbol_;
};

// The sizes of a word-wrapped label's plain text in one font, as a QLabel without margins, indent or
// frame answers them, measured once for each text, font and width: QLabel lays its text out again for its
// size hint, its minimum size and every height asked of it. A width at which the text fits on its lines
// (with room to spare) is answered from the one layout that measures those lines; any other width is laid
// out once. An empty text measures as a label that was never given one: one average character by one line.
// With `breakWords`, a word wider than the line is broken inside where the label lets it run past the
// edge (draw's fallback to drawText does not).
class WrappedText {
  public:
    explicit WrappedText(bool breakWords = false);
    // False when the text and font are the ones measured already.
    bool set(const QString& text, const QFont& font);
    const QString& text() const { return text_; }
    QSize sizeHint() const;
    QSize minimumSizeHint() const;
    int heightForWidth(int width) const;
    // The flags the text is drawn with (QPainter::drawText into a rectangle of the measured size).
    static constexpr int drawFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    // Draws the text into `box` in the painter's pen as drawText(box, drawFlags, text()) draws it in the
    // measured font, from the text as shaped to be measured (drawText shapes it again on every call). A
    // painter that lays out right to left, a right-to-left text, tabs, or a box too low for the text are
    // left to drawText.
    void draw(QPainter& painter, const QRect& box) const;

  private:
    void forget(bool newFont);  // drops what was measured of the text (and of the font)
    QSize sizeForWidth(int width) const;
    QSize measured(int width) const;  // the text's bounding size at this line width
    QSize layOut(int width, int* lines = nullptr) const;
    QString text_;
    QFont font_;
    bool breakWords_ = false;
    int averageChar_ = 0, lineSpacing_ = 0, spare_ = 0, hardLines_ = 1;
    qreal leading_ = 0;
    mutable QSize hint_;  // invalid: not measured
    mutable std::unique_ptr<QTextLayout> layout_;  // kept for the font, laid out at each width measured
    mutable bool layoutText_ = false;              // whether the layout holds the text yet
    mutable int widestPiece_ = 0;  // the widest part of the text a line cannot break, from the last layout
    mutable int laidOutAt_ = -1;   // the width of the last layout, its text's height and its widest line
    mutable qreal laidOutHeight_ = 0, laidOutWidest_ = 0;
    mutable QSize unwrapped_;  // the size with no line wider than the text needs; empty: not measured
    mutable std::vector<std::pair<int, QSize>> widths_;
};

// The text without the spaces and tabs at its ends (line breaks stay).
std::string trimmedSpacesAndTabs(std::string_view text);
// "3.2" for the zero-based index path [2, 1].
std::string pathLabel(const std::vector<std::int64_t>& path);
// The path with the user's home folder written "~".
std::string homeShortened(const std::string& path);
// Sets the style sheet unless the widget has that one already (setting one styles the widget again,
// which costs far more than the comparison).
void restyle(QWidget* widget, const QString& sheet);
// Removes a widget's layout and (later) the widgets in it, so that a new layout can be built.
void clearLayout(QWidget* widget);

class CommitField : public QLineEdit {
  public:
    CommitField(const std::string& value, const std::string& placeholder, std::function<void(const std::string&)> commit,
                QWidget* parent = nullptr);
    // Shows a new value unless the user is editing this field.
    void setValue(const std::string& value);

  protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void commitNow();
    std::function<void(const std::string&)> commit_;
    std::string shown_;
};

// The several-line form: commits on focus loss and on Ctrl+Return.
class CommitText : public QPlainTextEdit {
  public:
    // The placeholder shows while the field is empty and is the field's accessible description, as a
    // line field's is.
    CommitText(const std::string& value, const std::string& placeholder, std::function<void(const std::string&)> commit,
               QWidget* parent = nullptr);
    // Shows a new value unless the user is editing this field.
    void setValue(const std::string& value);
    // Hands the text to the commit action when it differs from the value shown.
    void commitNow();

  protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::function<void(const std::string&)> commit_;
    std::string shown_;
};

}  // namespace FeatureAutomation::WorkflowKit
