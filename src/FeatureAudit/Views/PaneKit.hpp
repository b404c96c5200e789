#pragma once

// The building blocks of the audit feature's panes and dialogs, so that they share one look: symbols,
// section captions, empty states, inline notes, pills, reference links, the wrapping flow layout, window-
// modal sheets and the dialog frame. Texts handed in are shown as given (callers localise). Main thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureAudit {

// The feature's symbol names and the icon-theme names behind them.
const std::vector<std::pair<std::string_view, std::string_view>>& symbolTable();
QIcon auditIcon(std::string_view symbol);
QColor qcolor(const DiduzUI::DynamicColor& color, double opacity = 1);
QString qs(const std::string& text);

enum class Tone { info, warning, error, success };

QLabel* paneHeader(const std::string& title, QWidget* parent = nullptr);
QWidget* inlineNote(Tone tone, const std::string& text, QWidget* parent = nullptr);
QLabel* pill(const std::string& text, const DiduzUI::DynamicColor& color, QWidget* parent = nullptr);
// A link-styled button; tooltip `help`, or "Go to %@" with its text; accessible name "Go to %@".
QPushButton* refLink(const std::string& text, const std::string& help, std::function<void()> action,
                     QWidget* parent = nullptr);
// Symbol, title, message and an optional action button (only with both a title and an action).
QWidget* paneEmpty(std::string_view symbol, const std::string& title, const std::string& message, bool compact,
                   const std::string& actionTitle = {}, std::function<void()> action = {}, QWidget* parent = nullptr);

// Children left to right, wrapping when the width runs out; a child on an empty line never moves.
class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;
    struct Arrangement {
        std::vector<QPointF> points;
        double width = 0, height = 0;
    };
    // The arrangement of children of these ideal sizes within `width` (infinity: one line).
    static Arrangement arrange(double width, const std::vector<QSizeF>& sizes, double spacing);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QSizeF> sizes() const;
    double spacing_;
    QList<QLayoutItem*> items_;
};

// Window-modal sheets on the session's window.
namespace ModalDiduz {
// The window a dialog of the session attaches to: the grid's window, else the active window, else the
// first visible top-level window; null when there is none.
QWidget* parentWindow(DiduzUI::WorkbookSession& session);
// A QDialog of exactly `size`, parented to that window and opened with open(); `content` receives the
// dismiss action (safe to call twice, or after the dialog is gone) and returns the dialog's content.
QDialog* present(DiduzUI::WorkbookSession& session, QSize size,
                 const std::function<QWidget*(std::function<void()> dismiss)>& content);
// Where a window registers the widget whose window dialogs attach to (the application, per session).
void setGridWidget(DiduzUI::WorkbookSession& session, QWidget* grid);
}  // namespace ModalDiduz

// A dialog frame: header with symbol and title, rules, content, and a row of buttons.
QWidget* dialogScaffold(std::string_view symbol, const std::string& title, QWidget* content, QWidget* buttons,
                        QWidget* parent = nullptr);

}  // namespace FeatureAudit
