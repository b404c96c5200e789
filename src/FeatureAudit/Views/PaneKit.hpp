#pragma once

// The building blocks of the audit feature's panes and dialogs, so that they share one look: symbols,
// section captions, empty states, inline notes, pills, reference links, window-modal sheets and the
// dialog frame (rows that wrap use DiduzUI::FlowLayout). Texts handed in are shown as given (callers
// localise). Main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureAudit {

// The feature's symbol names and the icon-theme names behind them.
const std::vector<std::pair<std::string_view, std::string_view>>& symbolTable();
QIcon auditIcon(std::string_view symbol);
QColor qcolor(const DiduzUI::DynamicColor& color, double opacity = 1);
QString qs(const std::string& text);

enum class Tone { info, warning, error, success };

// A wrapping line of text in the secondary text colour.
QLabel* secondary(const std::string& text, QWidget* parent = nullptr);
// A section caption: upper case, small, tertiary; a heading to assistive technologies.
QLabel* paneHeader(const std::string& title, QWidget* parent = nullptr);
// A caption with an optional trailing accessory at the right end, then the content; inset 12 and 8.
QWidget* paneSection(const std::string& title, QWidget* trailing, QWidget* content, QWidget* parent = nullptr);
// A hairline as wide as its container less 12 on each side.
QWidget* paneDivider(QWidget* parent = nullptr);
// A full-width rule of one point between a pane's bars; a separator to assistive technologies.
QFrame* hairlineRule(QWidget* parent = nullptr);
// Gives a plain QFrame the role assistive technologies announce for it: a card that groups a row's
// controls is a group (Qt would call it a frame, which screen readers take for a window), a drawn rule a
// separator.
void setAccessibleRole(QFrame* frame, QAccessible::Role role);
// A label of exactly `width` points beside its content (the labels of one form line up).
QWidget* fieldRow(const std::string& label, int width, QWidget* content, QWidget* parent = nullptr);
QWidget* inlineNote(Tone tone, const std::string& text, QWidget* parent = nullptr);
QLabel* pill(const std::string& text, const DiduzUI::DynamicColor& color, QWidget* parent = nullptr);
// A link-styled button; tooltip `help`, or "Go to %@" with its text; accessible name "Go to %@".
QPushButton* refLink(const std::string& text, const std::string& help, std::function<void()> action,
                     QWidget* parent = nullptr);
// Symbol, title, message and an optional action button (only with both a title and an action).
QWidget* paneEmpty(std::string_view symbol, const std::string& title, const std::string& message, bool compact,
                   const std::string& actionTitle = {}, std::function<void()> action = {}, QWidget* parent = nullptr);

// A list-row button: accent background while selected, raised surface under the pointer, clear otherwise.
class RowButton : public QPushButton {
  public:
    explicit RowButton(const QString& text, bool selected = false, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }

  private:
    void restyle();
    bool selected_;
};

// A flat button whose face is the row its own layout holds (a name that wraps, pills): as wide and as tall
// as that row needs at the width it is given, so that a long name takes more lines instead of widening the
// pane. Its children let the clicks through to it; give it an accessible name, as it has no text.
class LayoutButton : public QPushButton {
  public:
    explicit LayoutButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void childEvent(QChildEvent* event) override;
};

// A row's text and the badge after it: the badge at the row's right end while the text, wrapping at its
// spaces, keeps room for its longest word beside it; under the text otherwise. Takes its two widgets in
// that order.
class TextAndBadgeLayout : public QLayout {
  public:
    explicit TextAndBadgeLayout(int spacing = 6);
    ~TextAndBadgeLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    bool oneLine(int width) const;
    std::vector<QLayoutItem*> items_;
    int gap_;
};

// A label of a row's text that wraps at its spaces and lets clicks through to the row.
QLabel* rowText(const std::string& text, QWidget* parent = nullptr);

// A wrapping label of at most `lines` lines: a longer text ends its last line with an ellipsis, and the
// label asks for no more height than those lines. Set the whole text with setText (break points and all)
// and then call clamp(); the accessible name is left as it was set.
class ClampedLabel : public QLabel {
  public:
    ClampedLabel(int lines, QWidget* parent = nullptr);
    // Takes the label's current text as the whole text and shows as much of it as fits.
    void clamp();
    const QString& fullText() const { return full_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    QString shownAt(int width) const;
    int lines_;
    QString full_;
};

// The borderless symbol button of the rule and validation rows: a 24 x 22 face with the symbol centred
// (greyed at half strength when disabled) over a hairline-coloured rounded background while the pointer
// is over an enabled button; a disabled button neither acts nor highlights. `label` is the tooltip and accessible name;
// `action` runs on the next turn of the event loop, so it may rebuild the row that holds the button.
class IconButton : public QAbstractButton {
  public:
    IconButton(std::string_view symbol, const std::string& label, std::function<void()> action,
               QWidget* parent = nullptr);
    bool hovered() const { return hover_; }
    QSize sizeHint() const override { return {24, 22}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

  private:
    QIcon icon_;
    bool hover_ = false;
};

// A checkbox titled `label` and a colour well: the box is on when the colour is set; switching it on
// stores the current colour or `fallback`, off stores nothing; while unset the well is disabled at 35%.
class ColorField : public QWidget {
  public:
    ColorField(const std::string& label, std::optional<DiduzCore::RGBA> color, DiduzCore::RGBA fallback,
               std::function<void(std::optional<DiduzCore::RGBA>)> changed, QWidget* parent = nullptr);
    std::optional<DiduzCore::RGBA> color() const { return color_; }
    // As if the user ticked or unticked the box, or picked a colour in the well.
    void setEnabledByUser(bool on);
    void pick(DiduzCore::RGBA color);

  private:
    void refresh();
    std::optional<DiduzCore::RGBA> color_;
    DiduzCore::RGBA fallback_;
    std::function<void(std::optional<DiduzCore::RGBA>)> changed_;
    QCheckBox* box_;
    QPushButton* well_;
};

// A colour well that always holds a colour.
class SolidColorField : public QPushButton {
  public:
    SolidColorField(const std::string& label, DiduzCore::RGBA color, std::function<void(DiduzCore::RGBA)> changed,
                    QWidget* parent = nullptr);
    DiduzCore::RGBA color() const { return color_; }
    void pick(DiduzCore::RGBA color);

  private:
    DiduzCore::RGBA color_;
    std::function<void(DiduzCore::RGBA)> changed_;
};
QColor qcolor(DiduzCore::RGBA rgba);
DiduzCore::RGBA rgba(const QColor& color);

// Window-modal sheets on the session's window.
// A widget's element whose children are the parts of it a screen reader can name: a swatch, icon or other
// decoration hidden from accessibility is left out, not listed as an empty element.
class NamedPartsAccessible : public QAccessibleWidget {
  public:
    using QAccessibleWidget::QAccessibleWidget;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

  private:
    std::vector<QAccessibleInterface*> parts() const;
};

namespace ModalSheet {
// The window a dialog of the session attaches to: the grid's window, else the active window, else the
// first visible top-level window; null when there is none.
QWidget* parentWindow(DiduzUI::WorkbookSession& session);
// A QDialog of exactly `size`, parented to that window and opened with open(); `content` receives the
// dismiss action (safe to call twice, or after the dialog is gone) and returns the dialog's content.
QDialog* present(DiduzUI::WorkbookSession& session, QSize size,
                 const std::function<QWidget*(std::function<void()> dismiss)>& content);
// Where a window registers the widget whose window dialogs attach to (the application, per session).
void setGridWidget(DiduzUI::WorkbookSession& session, QWidget* grid);
// Once a dialog or pop-up has closed: the window it belonged to (`window`, else the session's dialog
// window) active again and the keyboard in its grid, so that the window's shortcuts work at once, not
// only typing. Nothing when that window holds no visible grid.
void returnFocus(DiduzUI::WorkbookSession& session, QWidget* window = nullptr);
// Calls returnFocus with the window `w` belongs to, on the next turn of the event loop, once `w` is
// finished (a dialog) or destroyed (anything else).
void returnFocusAfter(DiduzUI::WorkbookSession& session, QWidget* w);
}  // namespace ModalSheet

// A line edit and a checkbox that write into a field of a model the caller keeps alive for the widget's life.
QLineEdit* boundTextField(std::string& field, const char* objectName, QWidget* parent);

// A text field whose text wraps and which grows downwards from one line to `maxLines` lines as it does,
// scrolling only beyond them. It stays one entry: Return and Enter break no line (they pass on, as a line
// edit passes them), Tab moves to the next control.
class GrowingTextField : public QPlainTextEdit {
  public:
    explicit GrowingTextField(int maxLines, QWidget* parent = nullptr);
    QString text() const { return toPlainText(); }
    // The lines the text takes at the field's width, at least one (may exceed maxLines).
    int textLines() const;
    int maxLines() const { return maxLines_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();
    int maxLines_;
};

// A growing text field bound like boundTextField.
GrowingTextField* boundGrowingTextField(std::string& field, const char* objectName, int maxLines,
                                        QWidget* parent);
QCheckBox* boundFlag(const std::string& title, bool& field, const char* objectName, QWidget* parent);

// A dialog frame: header with symbol and title, rules, content, and a row of buttons.
QWidget* dialogScaffold(std::string_view symbol, const std::string& title, QWidget* content, QWidget* buttons,
                        QWidget* parent = nullptr);

}  // namespace FeatureAudit
